#pragma once
#include <cstring>
#include <string>

namespace quillora {

// The operating system's description of an errno value, e.g. "No such file or directory (os error 2)".
inline std::string os_error_text(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

}  // namespace quillora
