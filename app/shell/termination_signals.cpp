#include "termination_signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace quillora {
namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGHUP, SIGINT};

// The pipe's write end, for the handler; -1 when no instance is installed. Lock-free atomics,
// which a handler may use.
std::atomic<int> g_write_fd{-1};
// Signals received since installation; the handler ends the process itself from the third on.
std::atomic<int> g_received{0};
static_assert(std::atomic<int>::is_always_lock_free);
struct sigaction g_previous[kSignals.size()];
bool g_replaced[kSignals.size()] = {};

extern "C" void on_termination_signal(int signal) {
    // Asked a third time, the event loop has not managed to end the program: it is stuck.
    if (g_received.fetch_add(1) + 1 >= 3) ::_exit(128 + signal);
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // Non-blocking: with the pipe full the signal is dropped, the earlier ones are still unread.
    if (const int fd = g_write_fd.load(); fd >= 0) (void)!::write(fd, &byte, 1);
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> on_signal, QObject* parent)
    : QObject(parent), on_signal_(std::move(on_signal)) {
    int fds[2];
    if (g_write_fd >= 0 || ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    read_fd_ = fds[0];
    g_received = 0;
    g_write_fd = fds[1];
    notifier_ = new QSocketNotifier(read_fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::drain);
    for (size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction current {};
        if (::sigaction(kSignals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = on_termination_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        g_replaced[i] = ::sigaction(kSignals[i], &action, &g_previous[i]) == 0;
    }
}

TerminationSignals::~TerminationSignals() {
    if (!notifier_) return;
    for (size_t i = 0; i < kSignals.size(); ++i) {
        if (g_replaced[i]) ::sigaction(kSignals[i], &g_previous[i], nullptr);
        g_replaced[i] = false;
    }
    ::close(g_write_fd.exchange(-1));
    delete notifier_;
    ::close(read_fd_);
}

void TerminationSignals::drain() {
    unsigned char bytes[64];
    for (;;) {
        ssize_t n = ::read(read_fd_, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; ++i)
            if (on_signal_) on_signal_(bytes[i]);
    }
}

}  // namespace quillora
