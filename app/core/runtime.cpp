/*
 * Runs an io_context on worker threads beside a separate pool for blocking work; the work guard
 * keeps idle workers from returning.
 */
#include "core/runtime.hpp"

#include <asio/post.hpp>

namespace quillora {

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : guard_(std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(io_.get_executor())),
      blocking_(blocking_threads) {
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
    // The guard doubles as the mark of a finished shutdown, so the destructor may follow an
    // explicit call.
    if (!guard_) return;
    guard_.reset();
    io_.stop();
    for (auto& t : workers_) t.join();
    workers_.clear();
    blocking_.stop();
    blocking_.join();
}

void Runtime::spawn(std::function<void()> task) { asio::post(io_, std::move(task)); }

void Runtime::spawn_blocking(std::function<void()> work) { asio::post(blocking_, std::move(work)); }

}  // namespace quillora
