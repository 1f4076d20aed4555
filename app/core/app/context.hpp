#pragma once
// Everything a command, handler or task reaches: the shell, the runtime and the shared state.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/app/app_state.hpp"
#include "core/watching/file_watchers.hpp"
#include "core/images/image_access.hpp"
#include "core/support/runtime.hpp"
#include "core/app/shell.hpp"
#include "core/preferences/store.hpp"
#include "sablet/outcome.hpp"

namespace quillora {

struct SavingBeforeQuit;  // core/quit_on_signal.hpp

struct AppContext {
    // `data_dir` fixes the preferences store's directory; by default it is found from the
    // environment when the store is first opened.
    AppContext(Shell& s, Runtime& r, AppState st = {}, std::optional<std::string> data_dir = std::nullopt)
        : shell(s), runtime(r), state(std::move(st)), store(r, std::move(data_dir)) {}
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    Shell& shell;
    Runtime& runtime;
    AppState state;
    FileWatchers watchers;
    KeyValueStore store;
    // Which local image files each window's page may load (see core/image_access.hpp).
    ImageGrants image_grants;
    // Reads and renders one document on the blocking pool; empty means the standard render job.
    // Tests substitute their own to observe or fail it.
    std::function<sablet::Outcome(const std::string& path, const std::string& theme)> render_job;
    // Renderings of at least this size are windowed; tests lower it to window small documents.
    size_t line_view_threshold = kLineViewThreshold;
    // Set once a signal has asked the application to end (GUI thread only).
    std::shared_ptr<SavingBeforeQuit> saving_before_quit;
};

}  // namespace quillora
