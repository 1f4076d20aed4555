#include "core/launch/instance.hpp"

#include "core/launch/working_directory.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace quillora::instance {
namespace {

bool private_dir(const std::string& dir) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

bool is_url(const std::string& s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    for (size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == ':') return i > 1;  // a one-letter scheme is a drive-like name, not a URL
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

bool write_all(int fd, const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        off += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<std::string> socket_path() {
    std::string dir;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        dir = runtime;
    } else {
        dir = "/tmp/quillora-" + std::to_string(::getuid());
        ::mkdir(dir.c_str(), 0700);
    }
    if (!private_dir(dir)) return std::nullopt;
    std::string path = dir + "/quillora.sock";
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return std::nullopt;
    return path;
}

std::string to_url(const std::string& argument) {
    // File URLs go as they are; everything else is a path here, resolved against our working
    // directory, exactly as the running program would resolve it for itself.
    if (is_url(argument) && strncasecmp(argument.c_str(), "file:", 5) == 0) return argument;
    // Without a working directory the path goes as written; the running program cannot place it either.
    std::string path = against_working_directory(argument).value_or(argument);
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

bool hand_over(const std::string& url) {
    auto path = socket_path();
    if (!path || url.find('\n') != std::string::npos) return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path->c_str(), path->size() + 1);
    bool accepted = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && write_all(fd, "open " + url + "\n")) {
        // Wait (bounded) for the running program to take it.
        pollfd p{fd, POLLIN, 0};
        char reply[8] = {};
        if (::poll(&p, 1, 5000) == 1 && ::recv(fd, reply, sizeof reply - 1, 0) > 0) accepted = std::strncmp(reply, "ok", 2) == 0;
    }
    ::close(fd);
    return accepted;
}

}  // namespace quillora::instance
