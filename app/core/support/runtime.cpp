/*
 * Posts tasks to the io_context and blocking work to the pool, each wrapped so that it counts as
 * busy from posting until its last copy is destroyed. Delayed tasks join that count only when due:
 * a steady_timer runs them in real time, while in manual time they wait in a map sorted by due
 * time that advance() works through. wait_idle() sleeps on the same count.
 */
#include "core/support/runtime.hpp"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

namespace quillora {

struct Runtime::Delayed : TaskHandle {
    explicit Delayed(std::function<void()> t) : task(std::move(t)) {}
    void cancel() override { cancelled.store(true); }
    std::atomic<bool> cancelled{false};
    std::function<void()> task;
};

namespace {

// Counts one unit of queued-or-running work for as long as any copy of the wrapper lives, so
// dropped work (at shutdown) is released too.
struct BusyToken {
    BusyToken(std::mutex& m, std::condition_variable& cv, size_t& busy) : m_(m), cv_(cv), busy_(busy) {
        std::lock_guard<std::mutex> l(m_);
        ++busy_;
    }
    ~BusyToken() {
        std::lock_guard<std::mutex> l(m_);
        if (--busy_ == 0) cv_.notify_all();
    }
    BusyToken(const BusyToken&) = delete;
    BusyToken& operator=(const BusyToken&) = delete;
    std::mutex& m_;
    std::condition_variable& cv_;
    size_t& busy_;
};

// An exception escaping a handler would leave io_.run() and end the process, as the worker threads
// catch nothing themselves.
void run_guarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (...) {
        // A failed task ends here; its callers learn of it through their own replies.
    }
}

}  // namespace

Runtime::Runtime(unsigned workers, unsigned blocking_threads, Time time)
    : time_(time),
      guard_(std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(io_.get_executor())),
      blocking_(blocking_threads) {
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() {
    if (stopper_.joinable()) {
        stopper_.join();
    } else {
        shutdown();
    }
}

bool Runtime::shutdown_within(Clock::duration limit) {
    if (stopper_.joinable()) return false;
    // Shared with the stopper thread, since this call may return at the limit before the promise
    // is set.
    auto stopped = std::make_shared<std::promise<void>>();
    std::future<void> done = stopped->get_future();
    stopper_ = std::thread([this, stopped] {
        shutdown();
        stopped->set_value();
    });
    if (done.wait_for(limit) != std::future_status::ready) return false;
    stopper_.join();
    return true;
}

void Runtime::shutdown() {
    // guard_ doubles as the mark of a runtime not yet shut down, which makes a second call a
    // no-op.
    if (!guard_) return;
    guard_.reset();
    io_.stop();
    for (auto& t : workers_) t.join();
    workers_.clear();
    blocking_.stop();
    blocking_.join();
    std::lock_guard<std::mutex> l(timers_mutex_);
    manual_timers_.clear();
}

std::function<void()> Runtime::tracked(std::function<void()> fn) {
    // Taken here and not inside the lambda, so that wait_idle() also sees work still queued;
    // shared because std::function needs a copyable callable.
    auto token = std::make_shared<BusyToken>(busy_mutex_, idle_, busy_);
    return [token, fn = std::move(fn)] { run_guarded(fn); };
}

void Runtime::spawn(std::function<void()> task) { asio::post(io_, tracked(std::move(task))); }

void Runtime::spawn_blocking(std::function<void()> work) { asio::post(blocking_, tracked(std::move(work))); }

std::shared_ptr<TaskHandle> Runtime::spawn_after(Clock::duration delay, std::function<void()> task) {
    auto d = std::make_shared<Delayed>(std::move(task));
    if (time_ == Time::Manual) {
        std::lock_guard<std::mutex> l(timers_mutex_);
        manual_timers_.emplace(manual_now_ + delay, d);
        return d;
    }
    auto timer = std::make_shared<asio::steady_timer>(io_, delay);
    // The handler holds the timer, whose destruction would cancel the wait.
    timer->async_wait([this, timer, d](const std::error_code& ec) {
        if (ec || d->cancelled.load()) return;
        BusyToken token(busy_mutex_, idle_, busy_);
        run_guarded(d->task);
    });
    return d;
}

void Runtime::fire(const std::shared_ptr<Delayed>& d) {
    if (d->cancelled.load()) return;
    spawn([d] {
        // Checked again because the handle may be cancelled between posting and running.
        if (!d->cancelled.load()) d->task();
    });
}

// Timers added by a fired task count within the same call: from 0 with `by` = 500 ms, a timer at
// 100 ms whose task asks for 250 ms more lands at 350 ms and fires too. This needs manual_now_ set
// to each due time before firing, and timers_mutex_ released, since spawn_after() takes it.
void Runtime::advance(Clock::duration by) {
    Clock::duration target;
    {
        std::lock_guard<std::mutex> l(timers_mutex_);
        target = manual_now_ + by;
    }
    for (;;) {
        std::shared_ptr<Delayed> due;
        {
            std::lock_guard<std::mutex> l(timers_mutex_);
            auto it = manual_timers_.begin();
            if (it == manual_timers_.end() || it->first > target) {
                manual_now_ = target;
                break;
            }
            manual_now_ = it->first;
            due = it->second;
            manual_timers_.erase(it);
        }
        fire(due);
        wait_idle();
    }
    wait_idle();
}

bool Runtime::wait_idle(Clock::duration timeout) {
    std::unique_lock<std::mutex> l(busy_mutex_);
    // A task calling this counts itself, so it would wait out the whole timeout.
    return idle_.wait_for(l, timeout, [this] { return busy_ == 0; });
}

}  // namespace quillora
