/*
 * Reads and writes whole files through POSIX calls and returns the system's error text, or nothing
 * on success. Both writers share a loop that copes with short and interrupted writes. One
 * overwrites the existing file after reserving room, the other fills a temporary neighbour and
 * renames it over the target. Descriptors close on scope exit, except where a close error must
 * count as a failed write.
 */
#include "core/fs_util.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>

#include "core/os_error.hpp"

namespace quillora {
namespace {

// Closes on scope exit unless released; close errors of the happy path are checked explicitly.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    // close() with its error reported; the descriptor is gone either way.
    int close_checked() {
        int r = ::close(fd);
        fd = -1;
        return r;
    }
};

// Positional mode passes the offset explicitly, which pipes do not support, so those use plain
// write(). After a short write the loop goes on with the rest: 10 bytes of which 4 were taken
// continue at offset 4 with 6 left.
std::optional<std::string> write_all(int fd, const std::string& content, bool positional) {
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = positional ? ::pwrite(fd, content.data() + done, content.size() - done, static_cast<off_t>(done))
                               : ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error_text(errno);
        }
        if (n == 0) return os_error_text(EIO);  // a device that accepts nothing
        done += static_cast<size_t>(n);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> read_whole_file(const std::string& path, std::string& out, int* error_number) {
    // The error number is taken by value, so later calls that change errno cannot alter what is
    // reported.
    auto fail = [&](int e) {
        if (error_number) *error_number = e;
        return std::optional<std::string>(os_error_text(e));
    };
    Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (f.fd < 0) return fail(errno);
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return fail(errno);
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    // Until this point a failure leaves the caller's string untouched; a later read error leaves
    // the part read so far in it.
    out.clear();
    // The reported size only sets the initial capacity. The loop below reads to the end, so a file
    // that grows meanwhile or reports size 0 is still read.
    if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return std::nullopt;
}

std::optional<std::string> write_file_in_place(const std::string& path, const std::string& content) {
    // O_TRUNC is left out on purpose: the old content has to survive until room for the new one is
    // reserved.
    Fd f(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (f.fd < 0) return os_error_text(errno);
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return os_error_text(errno);
    if (!S_ISREG(st.st_mode)) {
        // A device or pipe: just write to it.
        if (auto err = write_all(f.fd, content, false)) return err;
        if (f.close_checked() != 0) return os_error_text(errno);
        return std::nullopt;
    }
    auto len = static_cast<off_t>(content.size());
#ifdef __linux__
    // Growing is needed only for longer content: 100 old and 250 new bytes reserve 250 first. File
    // systems without this call fall through to the ordinary write.
    if (len > st.st_size) {
        int r;
        do r = ::fallocate(f.fd, 0, 0, len);
        while (r != 0 && errno == EINTR);
        if (r != 0 && errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) return os_error_text(errno);
    }
#endif
    if (auto err = write_all(f.fd, content, true)) return err;
    // Cuts off the old tail when the content got shorter: 40 bytes written over 100 leave 60 to
    // remove.
    if (::ftruncate(f.fd, len) != 0) return os_error_text(errno);
    if (::fsync(f.fd) != 0) return os_error_text(errno);
    if (f.close_checked() != 0) return os_error_text(errno);
    return std::nullopt;
}

std::optional<std::string> write_file_replacing(const std::string& path, const std::string& content) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);

    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        // The temporary file sits beside the target because rename() does not work across file
        // systems. For "docs/a.md" the name starts with "docs/.a.md.tmp-".
        tmp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "." + base + ".tmp-" +
              std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(rd() & 0xffff);
        // O_EXCL refuses a name already in use, and the loop then tries another, up to 16 times.
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return os_error_text(errno);
    }
    if (fd < 0) return os_error_text(EEXIST);
    Fd f(fd);
    auto fail = [&](int err) {
        ::unlink(tmp.c_str());
        return os_error_text(err);
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && ::fchmod(f.fd, st.st_mode & 07777) != 0) return fail(errno);
    if (auto err = write_all(f.fd, content, false)) {
        ::unlink(tmp.c_str());
        return err;
    }
    // The data must reach the device before the rename, or a crash could leave the new name on
    // incomplete content.
    if (::fsync(f.fd) != 0) return fail(errno);
    if (f.close_checked() != 0) return fail(errno);
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno);
    // Make the rename itself durable; a failure here leaves a complete file either way.
    if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
    return std::nullopt;
}

std::optional<std::string> create_directories(const std::string& dir) {
    if (dir.empty()) return std::nullopt;
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return std::nullopt;
        return os_error_text(ENOTDIR);
    }
    size_t slash = dir.find_last_of('/');
    // Parents are made first: "a/b" creates "a" and then "a/b". A slash at index 0 is the root and
    // ends the recursion.
    if (slash != std::string::npos && slash > 0) {
        if (auto err = create_directories(dir.substr(0, slash))) return err;
    }
    // EEXIST is accepted because someone else may create the directory after the check, and
    // because "a/b/" has already made "a/b" through the recursion.
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return os_error_text(errno);
    return std::nullopt;
}

}  // namespace quillora
