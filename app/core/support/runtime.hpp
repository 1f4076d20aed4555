#pragma once
// The asynchronous task runtime: worker threads for tasks and timers, and a separate pool for
// blocking work (file reads, rendering) so that tasks are never starved by it.
//
// Tasks are plain callables. A task that throws is stopped there; the exception never leaves the
// worker. Delayed tasks can be cancelled through their handle until they start. With manual time
// (for tests) timers fire only when advance() moves the clock past them.
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/support/task.hpp"

namespace quillora {

class Runtime {
public:
    using Clock = std::chrono::steady_clock;
    enum class Time { Real, Manual };

    explicit Runtime(unsigned workers = 2, unsigned blocking_threads = 4, Time time = Time::Real);
    ~Runtime();
    // Stops and joins every thread; queued work that has not started is dropped. Idempotent.
    void shutdown();
    // shutdown(), waiting at most `limit` for the running work to finish. False when some work
    // is still running then (a read stuck in the kernel, say): the runtime is stopping but its
    // threads still run, so the process must end without destroying it. Destroying it later
    // waits for that work.
    bool shutdown_within(Clock::duration limit);
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Runs a task on a worker thread.
    void spawn(std::function<void()> task);
    // Runs blocking work on the blocking pool.
    void spawn_blocking(std::function<void()> work);
    // Runs a task on a worker once `delay` has passed, unless it is cancelled before.
    std::shared_ptr<TaskHandle> spawn_after(Clock::duration delay, std::function<void()> task);

    // Manual time only: moves the clock forward by `by`, firing every timer that falls due, in
    // order of due time, and waiting for the runtime to be idle after each.
    void advance(Clock::duration by);
    // Waits until no task or blocking work is queued or running (timers not yet due do not
    // count). False when the timeout passes first.
    bool wait_idle(Clock::duration timeout = std::chrono::seconds(20));
    bool manual_time() const { return time_ == Time::Manual; }

    asio::io_context& io() { return io_; }

private:
    struct Delayed;
    std::function<void()> tracked(std::function<void()> fn);
    void fire(const std::shared_ptr<Delayed>& d);

    Time time_;
    // Declared before the executors: work they still hold is released when they are destroyed.
    std::mutex busy_mutex_;
    std::condition_variable idle_;
    size_t busy_ = 0;

    std::mutex timers_mutex_;
    Clock::duration manual_now_{0};
    std::multimap<Clock::duration, std::shared_ptr<Delayed>> manual_timers_;

    asio::io_context io_;
    std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
    asio::thread_pool blocking_;
    std::vector<std::thread> workers_;
    std::thread stopper_;  // runs shutdown() for shutdown_within()
};

// An unbounded multi-producer, single-consumer channel whose receiver waits without blocking a
// thread: the continuation given to recv() runs as a task once a message or the end arrives. The
// channel ends when every sender is gone and the queue is drained.
template <class T>
class Channel {
    struct State {
        explicit State(Runtime& r) : runtime(r) {}
        Runtime& runtime;
        std::mutex mutex;
        std::deque<T> queue;
        size_t senders = 0;
        std::function<void(std::optional<T>)> waiter;
    };

public:
    class Sender {
    public:
        Sender() = default;
        explicit Sender(std::shared_ptr<State> s) : state_(std::move(s)) { attach(); }
        Sender(const Sender& o) : state_(o.state_) { attach(); }
        Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
        Sender& operator=(Sender o) noexcept {
            std::swap(state_, o.state_);
            return *this;
        }
        ~Sender() { detach(); }

        // False when the receiver is gone.
        bool send(T value) const {
            if (!state_) return false;
            std::function<void(std::optional<T>)> waiter;
            {
                std::lock_guard<std::mutex> l(state_->mutex);
                if (state_->waiter) {
                    waiter = std::move(state_->waiter);
                    state_->waiter = nullptr;
                } else {
                    state_->queue.push_back(std::move(value));
                    return true;
                }
            }
            state_->runtime.spawn([waiter = std::move(waiter), v = std::move(value)]() mutable { waiter(std::move(v)); });
            return true;
        }

    private:
        void attach() {
            if (!state_) return;
            std::lock_guard<std::mutex> l(state_->mutex);
            ++state_->senders;
        }
        void detach() {
            if (!state_) return;
            std::function<void(std::optional<T>)> waiter;
            {
                std::lock_guard<std::mutex> l(state_->mutex);
                if (--state_->senders == 0 && state_->waiter) {
                    waiter = std::move(state_->waiter);
                    state_->waiter = nullptr;
                }
            }
            if (waiter) state_->runtime.spawn([waiter = std::move(waiter)] { waiter(std::nullopt); });
            state_.reset();
        }
        std::shared_ptr<State> state_;
    };

    class Receiver {
    public:
        Receiver() = default;
        explicit Receiver(std::shared_ptr<State> s) : state_(std::move(s)) {}

        // Arranges for `next` to run as a task with the next message, or with nullopt once the
        // channel has ended. One continuation at a time.
        void recv(std::function<void(std::optional<T>)> next) const {
            std::optional<T> value;
            {
                std::lock_guard<std::mutex> l(state_->mutex);
                if (!state_->queue.empty()) {
                    value = std::move(state_->queue.front());
                    state_->queue.pop_front();
                } else if (state_->senders > 0) {
                    state_->waiter = std::move(next);
                    return;
                }
            }
            state_->runtime.spawn([next = std::move(next), v = std::move(value)]() mutable { next(std::move(v)); });
        }

        // Drops a waiting continuation (used when the receiving task is cancelled).
        void close() const {
            std::function<void(std::optional<T>)> dropped;
            std::lock_guard<std::mutex> l(state_->mutex);
            dropped.swap(state_->waiter);
            state_->queue.clear();
            // `dropped` is destroyed after the lock is released (declared before it).
        }

    private:
        std::shared_ptr<State> state_;
    };

    static std::pair<Sender, Receiver> make(Runtime& runtime) {
        auto state = std::make_shared<State>(runtime);
        return {Sender(state), Receiver(state)};
    }
};

}  // namespace quillora
