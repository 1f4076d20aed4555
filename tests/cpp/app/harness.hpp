#pragma once
// A backend context over the fake shell, with a way to wait for async answers.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/commands.hpp"
#include "fake_shell.hpp"

namespace quillora::testing {

struct Harness {
    FakeShell shell;
    Runtime runtime{2, 2};
    AppContext ctx{shell, runtime, AppState{}};

    // Dispatches a request and waits (bounded) for its answer.
    CommandResult call(const std::string& command, const Json& args = Json::object(), const std::string& label = "markdown-test") {
        std::mutex m;
        std::condition_variable cv;
        std::optional<CommandResult> result;
        dispatch(ctx, label, command, args, [&](CommandResult r) {
            std::lock_guard<std::mutex> l(m);
            result = std::move(r);
            cv.notify_all();
        });
        std::unique_lock<std::mutex> l(m);
        cv.wait_for(l, std::chrono::seconds(20), [&] { return result.has_value(); });
        if (!result) return CommandResult::error("test: no answer within 20 s");
        return *result;
    }
};

}  // namespace quillora::testing
