#pragma once
// The asynchronous task runtime: worker threads for tasks and timers, and a separate pool for
// blocking work (file reads, rendering) so that tasks are never starved by it.
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace quillora {

class Runtime {
public:
    explicit Runtime(unsigned workers = 2, unsigned blocking_threads = 4);
    ~Runtime();
    // Stops and joins every thread; queued work that has not started is dropped. Idempotent.
    void shutdown();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Runs a task on a worker thread.
    void spawn(std::function<void()> task);
    // Runs blocking work on the blocking pool.
    void spawn_blocking(std::function<void()> work);

    asio::io_context& io() { return io_; }

private:
    asio::io_context io_;
    std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
    asio::thread_pool blocking_;
    std::vector<std::thread> workers_;
};

}  // namespace quillora
