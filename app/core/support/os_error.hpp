#pragma once
#include <cerrno>
#include <cstring>
#include <string>

namespace quillora {

// The operating system's description of an errno value, e.g. "No such file or directory (os error 2)";
// a folder where a document was meant is said in plain words.
inline std::string os_error_text(int err) {
    if (err == EISDIR) return "This is a folder, not a document";
    return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

}  // namespace quillora
