/*
 * Brings the application up and opens documents the desktop hands over. The setup_complete flag
 * links the two: run_setup sets it at the end, and handle_opened_urls reads it to choose between
 * parking the URLs in opened_files and opening windows.
 */
#include "core/app/lifecycle.hpp"

#include <cstdio>

#include "core/preferences/zoom.hpp"
#include "core/windows/menu.hpp"
#include "core/windows/windows.hpp"

namespace quillora {

std::optional<std::string> run_setup(AppContext& ctx, const std::optional<std::string>& file_argument) {
    if (auto err = rebuild_app_menu(ctx)) return *err;
    apply_stored_zoom(ctx);
    if (auto err = open_markdown_window(ctx, file_argument)) return *err;
    // Set last, so that URLs arriving before the first window is open are parked; a failed step
    // above returns with the flag still false.
    if (auto done = ctx.state.setup_complete->lock()) **done = true;
    return std::nullopt;
}

std::string open_failure_line(const std::string& path, const std::string& error) {
    std::string quoted = "\"";
    for (char c : path) {
        // Escapes quotes and backslashes, so a quote inside the path cannot be taken for the
        // closing one.
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return "Failed to open window for " + quoted + ": " + error + "\n";
}

void handle_opened_urls(AppContext& ctx, const std::vector<std::string>& urls) {
    bool complete = false;
    {
        auto setup = ctx.state.setup_complete->try_lock();
        if (!setup) return;  // busy or failed holder: this hand-over is not recorded
        // Copied out so that the lock is released before any window is opened.
        complete = **setup;
    }
    if (!complete) {
        if (auto opened = ctx.state.opened_files->try_lock()) **opened = urls;
        return;
    }
    for (const std::string& url : urls) {
        auto path = resolve_file_path(url);
        if (!path) {
            std::fprintf(stderr, "Ignored non-file URL: %s\n", url.c_str());
            continue;
        }
        CommandResult r = create_window_with_file(ctx, path);
        if (!r.ok) std::fputs(open_failure_line(*path, r.value.get<std::string>()).c_str(), stderr);
    }
    (void)rebuild_app_menu(ctx);
}

}  // namespace quillora
