#pragma once
// File reading and writing with the operating system's error texts.
#include <optional>
#include <string>

namespace quillora {

// Reads a whole file (a directory is an error). nullopt on success, otherwise the OS error text.
std::optional<std::string> read_whole_file(const std::string& path, std::string& out, int* error_number = nullptr);

// Writes `content` over the file in place, creating it (mode 0666 less the umask) when missing:
// the file keeps its node, owner and permissions. A regular file is first grown to the new
// length, so running out of space or quota fails before any old byte is overwritten; the data is
// flushed to the device before success is reported. Every failure, short writes, flush and close
// included, is returned as the OS error text.
std::optional<std::string> write_file_in_place(const std::string& path, const std::string& content);

// Writes `content` to a new file in the same directory, flushes it and renames it over `path`,
// so `path` holds either the old or the new content whatever happens. An existing file's
// permission bits are kept; a new one gets 0666 less the umask.
std::optional<std::string> write_file_replacing(const std::string& path, const std::string& content);

// Creates a directory and its missing parents (0777 less the umask).
std::optional<std::string> create_directories(const std::string& dir);

}  // namespace quillora
