#pragma once
// One running program per user: a later start hands its document to the running one over a
// local socket that only this user can reach.
#include <optional>
#include <string>

namespace quillora::instance {

// The socket's path in $XDG_RUNTIME_DIR (or a private directory under /tmp); nullopt when no
// directory that only this user can use is available.
std::optional<std::string> socket_path();

// The text handed over for a command-line argument: a URL as given, a path as a file URL
// (relative paths joined to the working directory, bytes percent-encoded).
std::string to_url(const std::string& argument);

// Tries to hand the URL to a running program. True when it accepted it.
bool hand_over(const std::string& url);

}  // namespace quillora::instance
