#pragma once
// A backend context over the fake shell. The test's thread plays the GUI thread: while it waits
// for an answer it runs the work posted to the GUI.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "core/app/commands.hpp"
#include "fake_shell.hpp"

namespace quillora::testing {

// A fresh directory, removed with everything in it at the end.
struct TempDir {
    std::string path;
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "quillora-test-XXXXXX").string();
        path = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
    // Writes a file (binary) and returns its path.
    std::string write(const std::string& name, const std::string& content) const {
        std::ofstream(file(name), std::ios::binary | std::ios::trunc) << content;
        return file(name);
    }
};

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes a guarded value poisoned, as a holder that failed inside it would.
template <class G>
void poison(G& guarded) {
    try {
        auto held = guarded.lock();
        throw 1;
    } catch (int) {
    }
}

struct Harness {
    explicit Harness(Runtime::Time time = Runtime::Time::Real) : runtime(2, 2, time), ctx(shell, runtime, AppState{}, data.path) {}
    ~Harness() { runtime.shutdown(); }  // no task may outlive the context

    TempDir data;  // the preferences store's directory
    TempDir dir;   // documents
    FakeShell shell;
    Runtime runtime;
    AppContext ctx;

    // Dispatches a request and waits (bounded) for its answer, running GUI work meanwhile.
    CommandResult call(const std::string& command, const Json& args = Json::object(), const std::string& label = "markdown-test") {
        auto state = std::make_shared<std::pair<std::mutex, std::optional<CommandResult>>>();
        dispatch(ctx, label, command, args, [state](CommandResult r) {
            std::lock_guard<std::mutex> l(state->first);
            state->second = std::move(r);
        });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            shell.run_gui();
            {
                std::lock_guard<std::mutex> l(state->first);
                if (state->second) {
                    // A page receives shared text as the answer's value.
                    if (state->second->text) state->second->value = *state->second->text;
                    return *state->second;
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return CommandResult::error("test: no answer within 20 s");
    }

    // Lets every queued task and GUI job finish.
    void settle() {
        do runtime.wait_idle();
        while (shell.run_gui() > 0);
        runtime.wait_idle();
    }
};

}  // namespace quillora::testing
