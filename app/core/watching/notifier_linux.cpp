// inotify-based notifier. Each notifier watches its paths' files and their parent directories,
// so that a document replaced by rename (an editor's atomic save) or re-created after a deletion
// is watched again under its path.
#include "core/watching/notifier.hpp"

#ifdef __linux__

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include "core/support/os_error.hpp"

namespace quillora {
namespace {

constexpr uint32_t kFileMask = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;
// The directory also reports writes to the file by name, which covers a file created again
// under the path before its own watch is in place.
constexpr uint32_t kDirMask = IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_ONLYDIR;

struct Watched {
    std::string path;
    std::string name;  // last component, matched against directory events
    int file_wd = -1;
    int dir_wd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
};

class InotifyNotifier final : public FileNotifier {
public:
    InotifyNotifier(int ifd, int efd, ChangeCallback cb) : ifd_(ifd), efd_(efd), callback_(std::move(cb)) {
        thread_ = std::thread([this] { run(); });
    }
    ~InotifyNotifier() override {
        uint64_t one = 1;
        ssize_t r;
        do r = ::write(efd_, &one, sizeof one);
        while (r < 0 && errno == EINTR);
        thread_.join();
        ::close(ifd_);
        ::close(efd_);
    }

    std::optional<std::string> watch(const std::string& path) override {
        std::lock_guard<std::mutex> l(mutex_);
        Watched w;
        w.path = path;
        size_t slash = path.rfind('/');
        w.name = slash == std::string::npos ? path : path.substr(slash + 1);
        std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
        if (!attach_file(w)) return os_error_text(errno);
        w.dir_wd = ::inotify_add_watch(ifd_, dir.c_str(), kDirMask);  // best effort
        watched_.push_back(std::move(w));
        return std::nullopt;
    }

private:
    // Watches whatever file is at the path now; false with errno set when there is none.
    bool attach_file(Watched& w) {
        int wd = ::inotify_add_watch(ifd_, w.path.c_str(), kFileMask);
        if (wd < 0) return false;
        if (w.file_wd >= 0 && w.file_wd != wd) ::inotify_rm_watch(ifd_, w.file_wd);
        w.file_wd = wd;
        struct stat st {};
        if (::stat(w.path.c_str(), &st) == 0) {
            w.dev = st.st_dev;
            w.ino = st.st_ino;
        }
        return true;
    }

    void detach_file(Watched& w) {
        if (w.file_wd >= 0) ::inotify_rm_watch(ifd_, w.file_wd);
        w.file_wd = -1;
    }

    bool same_file_at_path(const Watched& w) {
        struct stat st {};
        return ::stat(w.path.c_str(), &st) == 0 && st.st_dev == w.dev && st.st_ino == w.ino;
    }

    ChangeEvent::Kind classify(const inotify_event& ev) {
        using K = ChangeEvent::Kind;
        for (Watched& w : watched_) {
            if (ev.wd == w.file_wd) {
                if (ev.mask & IN_IGNORED) {
                    w.file_wd = -1;
                    return K::Other;
                }
                if (ev.mask & IN_MODIFY) return K::Modified;
                if (ev.mask & IN_ATTRIB) {
                    // Also sent when the last link goes (a deletion, or the old file of a
                    // replacement, which the directory reports); only a change of the file that
                    // is still at the path counts.
                    return same_file_at_path(w) ? K::Modified : K::Other;
                }
                if (ev.mask & IN_MOVE_SELF) {
                    detach_file(w);
                    (void)attach_file(w);  // whatever now sits at the path, if anything
                    return K::Modified;
                }
                if (ev.mask & IN_DELETE_SELF) return K::Removed;
                return K::Other;
            }
            if (ev.wd == w.dir_wd) {
                if (ev.mask & IN_IGNORED) {
                    w.dir_wd = -1;
                    return K::Other;
                }
                if (ev.len == 0 || w.name != ev.name) continue;
                if (ev.mask & IN_MOVED_TO) {
                    (void)attach_file(w);
                    return K::Modified;
                }
                if (ev.mask & IN_CREATE) {
                    (void)attach_file(w);
                    return K::Created;
                }
                if (ev.mask & IN_MODIFY) return K::Modified;
                return K::Other;
            }
        }
        return K::Other;
    }

    void run() {
        alignas(inotify_event) char buf[16 * 1024];
        pollfd fds[2] = {{ifd_, POLLIN, 0}, {efd_, POLLIN, 0}};
        for (;;) {
            int n = ::poll(fds, 2, -1);
            if (n < 0) {
                if (errno == EINTR) continue;
                callback_(os_error_text(errno));
                return;
            }
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            ssize_t len = ::read(ifd_, buf, sizeof buf);
            if (len < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                callback_(os_error_text(errno));
                return;
            }
            std::vector<std::variant<ChangeEvent, std::string>> events;
            {
                std::lock_guard<std::mutex> l(mutex_);
                for (ssize_t off = 0; off < len;) {
                    const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
                    off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
                    if (ev->mask & IN_Q_OVERFLOW) {
                        events.emplace_back(std::string("event queue overflow"));
                        continue;
                    }
                    events.emplace_back(ChangeEvent{classify(*ev)});
                }
            }
            for (const auto& e : events) callback_(e);
        }
    }

    int ifd_;
    int efd_;
    ChangeCallback callback_;
    std::mutex mutex_;
    std::vector<Watched> watched_;
    std::thread thread_;
};

}  // namespace

NotifierOrError create_platform_notifier(ChangeCallback callback) {
    int ifd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (ifd < 0) return os_error_text(errno);
    int efd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (efd < 0) {
        int err = errno;
        ::close(ifd);
        return os_error_text(err);
    }
    return std::unique_ptr<FileNotifier>(std::make_unique<InotifyNotifier>(ifd, efd, std::move(callback)));
}

}  // namespace quillora

#else

namespace quillora {

NotifierOrError create_platform_notifier(ChangeCallback) {
    return std::string("file watching is not available on this platform");
}

}  // namespace quillora

#endif
