#pragma once
// File reading and writing with the operating system's error texts.
//
// Reading takes regular files only and never more than a bound: anything else (a folder, a
// named pipe, a socket, a device) is refused from its metadata before it is opened, so a read
// never blocks on a pipe nor wakes a device, and the bound counts the bytes actually read, so a
// file that lies about its size or grows while it is read cannot fill the memory.
//
// Saving never tears a file: the new content goes to a file beside it, is flushed, and is renamed
// over it, so whatever happens (a crash, a kill, a full disk) the file holds the old content or
// the new one, whole. A symbolic link is followed to the file it names, which receives the
// content, and the link stays as it was. Only a file that must stay the same node is written in
// place (below), with a copy of its old content kept until the write is complete.
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillora {

// Why a file's bytes were not read.
struct ReadFault {
    enum class Kind { Os, NotRegular, TooLarge, SystemFile };
    Kind kind = Kind::Os;
    int error = 0;     // the errno value for Os (EISDIR for a folder, which is also NotRegular)
    std::string text;  // the cause, as a message shows it
};

// Reads the whole regular file at `path` (symbolic links followed) when it holds at most
// `max_bytes` bytes. `opened`, when given, receives the metadata of the descriptor read.
std::optional<ReadFault> read_regular_file(const std::string& path, std::string& out, uint64_t max_bytes,
                                           struct stat* opened = nullptr);

// read_regular_file with a bound of 128 MB, answering the cause's text and its errno value
// (EISDIR for a folder, EINVAL for another file that is not regular, EFBIG when too large).
std::optional<std::string> read_whole_file(const std::string& path, std::string& out, int* error_number = nullptr);

// What a save may be asked to respect besides the content.
struct SaveConditions {
    // Called once the new content is complete and flushed, just before it takes the file's place;
    // answering false abandons the save and leaves the file untouched (the error text is then
    // kFileChangedWhileSaving).
    std::function<bool()> still_expected;
    // Where the copy of the old content goes when a file written in place has no room for it in
    // its own folder (created when missing); empty for nowhere else.
    std::string spare_folder;
};
inline constexpr const char* kFileChangedWhileSaving = "the file changed on disk while it was saved";

// Replaces the content of the file at `path` with `content`, creating it (0666 less the umask)
// when missing; the folder is not created. The file that receives the content is the end of
// `path`'s chain of symbolic links. An existing file keeps its permission bits and, where the
// process may give them, its owner and group; a file that is not writable (permission bits,
// immutable flag) is refused as writing it in place would be.
//
// The write goes through a new file in the same folder, flushed, renamed over the old one, and
// the folder flushed. Two kinds of file must stay the same node instead, and are written in
// place: a file with several hard links (a rename would part it from its other names) and a
// file whose folder takes no new file from us (a rename cannot happen there). For those a copy
// of the old content is made first, beside the file or else in `spare_folder`, and read back to
// check it; then the file is grown to the new length (so a full disk fails before any old byte
// is overwritten), written, cut to the new length and flushed; the copy is removed once that has
// succeeded. If the write fails part way the old content is put back from the copy; should even
// that fail, the copy stays and the error names it. Without any place for a checked copy the
// save is refused rather than risked.
//
// Every failure (no space, quota, I/O error, a short write, flush or close) is returned as the OS
// error text, leaves the file with its old content and leaves no new file behind.
std::optional<std::string> write_file_replacing(const std::string& path, std::string_view content,
                                                const SaveConditions& conditions = {});

// Creates a directory and its missing parents (0777 less the umask).
std::optional<std::string> create_directories(const std::string& dir);

}  // namespace quillora
