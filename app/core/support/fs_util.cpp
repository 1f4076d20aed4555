#include "core/support/fs_util.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <random>
#include <vector>

#include "core/support/os_error.hpp"

namespace quillora {
namespace {

// A call whose failure leaves nothing more to do (a step of putting things back). glibc's
// fortified headers mark such calls warn_unused_result, which GCC does not let a cast to void
// silence.
inline void best_effort(int) {}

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

constexpr uint64_t kWholeFileBytes = uint64_t{128} << 20;

std::string kind_of(mode_t mode) {
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a plain file";
}

ReadFault os_fault(int e) { return {ReadFault::Kind::Os, e, os_error_text(e)}; }

ReadFault not_regular(mode_t mode) {
    if (S_ISDIR(mode)) return {ReadFault::Kind::NotRegular, EISDIR, os_error_text(EISDIR)};
    return {ReadFault::Kind::NotRegular, EINVAL, "not a regular file (" + kind_of(mode) + ")"};
}

std::string size_text(uint64_t bytes) {
    if (bytes >= (uint64_t{1} << 20)) return std::to_string(bytes >> 20) + " MB";
    return std::to_string(bytes) + " bytes";
}

std::optional<std::string> write_all_at(int fd, std::string_view content, off_t at) {
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::pwrite(fd, content.data() + done, content.size() - done, at + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error_text(errno);
        }
        if (n == 0) return os_error_text(EIO);  // a device that accepts nothing
        done += static_cast<size_t>(n);
    }
    return std::nullopt;
}

// fsync, retried when interrupted.
int sync_fd(int fd) {
    int r;
    do r = ::fsync(fd);
    while (r != 0 && errno == EINTR);
    return r;
}

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void sync_folder(const std::string& dir) {
    // Makes a rename durable; a failure here leaves a complete file either way.
    if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        (void)sync_fd(dfd);
        ::close(dfd);
    }
}

// The end of `path`'s chain of symbolic links: the file that holds the content, existing or not.
// Relative links are taken from the folder of the link that holds them.
std::optional<std::string> follow_links(std::string path, std::string& out) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) return os_error_text(errno);
            out = path;
            return std::nullopt;
        }
        if (!S_ISLNK(st.st_mode)) {
            out = path;
            return std::nullopt;
        }
        std::vector<char> buf(4096);
        ssize_t n;
        while ((n = ::readlink(path.c_str(), buf.data(), buf.size())) >= static_cast<ssize_t>(buf.size())) buf.resize(buf.size() * 2);
        if (n < 0) return os_error_text(errno);
        std::string target(buf.data(), static_cast<size_t>(n));
        if (target.empty()) return os_error_text(ENOENT);
        path = target[0] == '/' ? target : folder_of(path) + "/" + target;
    }
    return os_error_text(ELOOP);
}

// A new, empty file beside `path` (in the folder `dir`), named after it and unique; its name goes
// to `made`. Fails with the errno of the folder's refusal.
int create_beside(const std::string& dir, const std::string& name, const char* purpose, mode_t mode, std::string& made) {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    for (int attempt = 0; attempt < 16; ++attempt) {
        made = (dir == "/" ? std::string("/") : dir + "/") + "." + name + "." + purpose + "-" + std::to_string(::getpid()) + "-" +
               std::to_string(counter++) + "-" + std::to_string(rd() & 0xffff);
        int fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -errno;
    }
    return -EEXIST;
}

// Copies `size` bytes of `from` to `to` at offset 0, both through pread/pwrite.
std::optional<std::string> copy_content(int from, int to, uint64_t size) {
    std::vector<char> buf(size_t{1} << 20);
    for (uint64_t at = 0; at < size;) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), size - at));
        ssize_t n = ::pread(from, buf.data(), want, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return os_error_text(errno);
        if (n == 0) return std::string("the file became shorter while it was copied");
        if (auto err = write_all_at(to, std::string_view(buf.data(), static_cast<size_t>(n)), static_cast<off_t>(at))) return err;
        at += static_cast<uint64_t>(n);
    }
    return std::nullopt;
}

// Whether the first `size` bytes of both descriptors are the same.
bool same_content(int a, int b, uint64_t size) {
    std::vector<char> x(size_t{1} << 20), y(size_t{1} << 20);
    for (uint64_t at = 0; at < size;) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(x.size(), size - at));
        for (auto* pair : {&x, &y}) {
            int fd = pair == &x ? a : b;
            size_t got = 0;
            while (got < want) {
                ssize_t n = ::pread(fd, pair->data() + got, want - got, static_cast<off_t>(at + got));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return false;
                got += static_cast<size_t>(n);
            }
        }
        if (!std::equal(x.begin(), x.begin() + static_cast<ptrdiff_t>(want), y.begin())) return false;
        at += want;
    }
    return true;
}

// A checked copy of the file's old content, beside it or in the spare folder; removed with the
// object unless kept.
struct OldCopy {
    std::string path;
    int fd = -1;
    bool keep = false;
    ~OldCopy() {
        if (fd >= 0) ::close(fd);
        if (!path.empty() && !keep) ::unlink(path.c_str());
    }
};

std::optional<std::string> make_old_copy(int file, uint64_t size, const std::string& target, const std::string& spare_folder,
                                         OldCopy& copy) {
    std::vector<std::string> places = {folder_of(target)};
    if (!spare_folder.empty()) places.push_back(spare_folder);
    std::string last_error = "no folder to keep it in";
    for (const std::string& dir : places) {
        if (dir == spare_folder) {
            if (auto err = create_directories(dir)) {
                last_error = *err;
                continue;
            }
        }
        std::string made;
        int fd = create_beside(dir, name_of(target), "old", 0600, made);
        if (fd < 0) {
            last_error = os_error_text(-fd);
            continue;
        }
        copy.path = made;
        copy.fd = fd;
        auto err = copy_content(file, fd, size);
        if (!err && sync_fd(fd) != 0) err = os_error_text(errno);
        if (!err && !same_content(file, fd, size)) err = "the copy does not read back as the original";
        if (!err) return std::nullopt;
        last_error = *err;
        ::close(copy.fd);
        ::unlink(copy.path.c_str());
        copy = {};
    }
    return "cannot keep a copy of the old text while saving in place: " + last_error;
}

// The in-place write of a file that must stay the same node (see the header).
std::optional<std::string> write_in_place(const std::string& target, std::string_view content, const SaveConditions& conditions) {
    Fd f(::open(target.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW));
    if (f.fd < 0) return os_error_text(errno);
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return os_error_text(errno);
    if (!S_ISREG(st.st_mode)) return not_regular(st.st_mode).text;
    const uint64_t old_size = static_cast<uint64_t>(st.st_size);
    OldCopy copy;
    if (auto err = make_old_copy(f.fd, old_size, target, conditions.spare_folder, copy)) return err;
    if (conditions.still_expected && !conditions.still_expected()) return std::string(kFileChangedWhileSaving);

    const uint64_t new_size = content.size();
    // Growing first: the blocks past the old end are claimed before any old byte is overwritten,
    // by fallocate where the file system has it and by writing the new tail otherwise.
    if (new_size > old_size) {
#ifdef __linux__
        int r;
        do r = ::fallocate(f.fd, 0, 0, static_cast<off_t>(new_size));
        while (r != 0 && errno == EINTR);
        if (r != 0 && errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) {
            int e = errno;
            best_effort(::ftruncate(f.fd, static_cast<off_t>(old_size)));
            return os_error_text(e);
        }
#endif
        if (auto err = write_all_at(f.fd, content.substr(old_size), static_cast<off_t>(old_size))) {
            best_effort(::ftruncate(f.fd, static_cast<off_t>(old_size)));
            (void)sync_fd(f.fd);
            return err;
        }
    }
    std::optional<std::string> err = write_all_at(f.fd, content.substr(0, std::min(old_size, new_size)), 0);
    if (!err && ::ftruncate(f.fd, static_cast<off_t>(new_size)) != 0) err = os_error_text(errno);
    if (!err && sync_fd(f.fd) != 0) err = os_error_text(errno);
    if (!err) return std::nullopt;

    // Putting the old content back: its blocks are still the file's, so this needs no new space.
    auto restored = copy_content(copy.fd, f.fd, old_size);
    if (!restored && ::ftruncate(f.fd, static_cast<off_t>(old_size)) != 0) restored = os_error_text(errno);
    if (!restored && sync_fd(f.fd) != 0) restored = os_error_text(errno);
    if (restored) {
        copy.keep = true;
        return *err + "; the old text could not be put back (" + *restored + ") and is kept in " + copy.path;
    }
    return err;
}

}  // namespace

std::optional<ReadFault> read_regular_file(const std::string& path, std::string& out, uint64_t max_bytes, struct stat* opened) {
    out.clear();
    // Looked at before opening, so that a pipe, socket or device is never opened at all.
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) return os_fault(errno);
    if (!S_ISREG(before.st_mode)) return not_regular(before.st_mode);
    // Non-blocking and without a controlling terminal, should the path have been swapped for
    // something else since; the descriptor itself is what is checked.
    Fd f(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (f.fd < 0) return os_fault(errno);
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return os_fault(errno);
    if (!S_ISREG(st.st_mode)) return not_regular(st.st_mode);
    const ReadFault too_large{ReadFault::Kind::TooLarge, EFBIG, "the file is larger than " + size_text(max_bytes)};
    if (static_cast<uint64_t>(st.st_size) > max_bytes) return too_large;
    // One byte more than the size claimed, so that the end is seen without growing the buffer.
    size_t len = 0;
    out.resize(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), max_bytes) + 1));
    for (;;) {
        if (len == out.size()) {
            if (len > max_bytes) {
                out.clear();
                out.shrink_to_fit();
                return too_large;
            }
            out.resize(static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(len * 2, 1 << 16), max_bytes + 1)));
        }
        ssize_t n = ::read(f.fd, out.data() + len, out.size() - len);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            out.clear();
            return os_fault(e);
        }
        if (n == 0) break;
        len += static_cast<size_t>(n);
    }
    if (len > max_bytes) {
        out.clear();
        return too_large;
    }
    out.resize(len);
    if (opened) *opened = st;
    return std::nullopt;
}

std::optional<std::string> read_whole_file(const std::string& path, std::string& out, int* error_number) {
    auto fault = read_regular_file(path, out, kWholeFileBytes);
    if (!fault) return std::nullopt;
    if (error_number) *error_number = fault->error;
    return fault->text;
}

std::optional<std::string> write_file_replacing(const std::string& path, std::string_view content, const SaveConditions& conditions) {
    std::string target;
    if (auto err = follow_links(path, target)) return err;
    struct stat st {};
    bool exists = ::lstat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return os_error_text(errno);
    if (exists) {
        if (!S_ISREG(st.st_mode)) return not_regular(st.st_mode).text;
        // Whoever may not write the file in place may not replace it either.
        Fd probe(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW));
        if (probe.fd < 0) return os_error_text(errno);
        if (st.st_nlink > 1) return write_in_place(target, content, conditions);
    }
    const std::string dir = folder_of(target);
    std::string tmp;
    int fd = create_beside(dir, name_of(target), "tmp", exists ? 0600 : 0666, tmp);
    if (fd < 0) {
        if (exists && (-fd == EACCES || -fd == EPERM)) return write_in_place(target, content, conditions);
        return os_error_text(-fd);
    }
    Fd f(fd);
    auto fail = [&](std::string text) {
        ::unlink(tmp.c_str());
        return std::optional<std::string>(std::move(text));
    };
    if (exists) {
        // Owner first: changing it clears set-user-ID bits, which the mode then puts back.
        struct stat made {};
        if (::fstat(f.fd, &made) == 0 && (made.st_uid != st.st_uid || made.st_gid != st.st_gid)) {
            if (::fchown(f.fd, st.st_uid, st.st_gid) != 0 && errno == EPERM) best_effort(::fchown(f.fd, static_cast<uid_t>(-1), st.st_gid));
        }
        if (::fchmod(f.fd, st.st_mode & 07777) != 0) return fail(os_error_text(errno));
    }
    if (auto err = write_all_at(f.fd, content, 0)) return fail(*err);
    if (sync_fd(f.fd) != 0) return fail(os_error_text(errno));
    if (f.close_checked() != 0) return fail(os_error_text(errno));
    if (conditions.still_expected && !conditions.still_expected()) return fail(kFileChangedWhileSaving);
    if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(os_error_text(errno));
    sync_folder(dir);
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
    if (slash != std::string::npos && slash > 0) {
        if (auto err = create_directories(dir.substr(0, slash))) return err;
    }
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return os_error_text(errno);
    return std::nullopt;
}

}  // namespace quillora
