#pragma once
// Paths given relative to the process's working directory (a command-line argument, a page's
// path) made absolute, the same way for the program and for the launcher that hands a document
// over to a running program.
#include <optional>
#include <string>

namespace quillora {

// `path` itself when it starts with "/", else the working directory, "/" and `path`; nullopt when
// the working directory cannot be read (removed, or not reachable).
std::optional<std::string> against_working_directory(const std::string& path);

}  // namespace quillora
