/*
 * Makes a path absolute by putting the working directory before it, without resolving ".." or
 * checking that the target exists.
 */
#include "core/launch/working_directory.hpp"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace quillora {

std::optional<std::string> against_working_directory(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::vector<char> buf(4096);
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        // Only ERANGE means the buffer was too small; doubling stops after a try with 2 MiB.
        if (errno != ERANGE || buf.size() > (1u << 20)) return std::nullopt;
        buf.resize(buf.size() * 2);
    }
    std::string cwd(buf.data());
    // In the root directory the slash is already there, so "a" becomes "/a", not "//a".
    if (cwd.empty() || cwd.back() != '/') cwd += '/';
    return cwd + path;
}

}  // namespace quillora
