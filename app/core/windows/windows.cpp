/*
 * Opens document and editor windows. Text from a command or a launch is first resolved to a path;
 * create_window_with_file then brings forward the window that already shows the document or makes
 * a new one. A new window is created in the shell, listed in the menu, entered in open_windows and
 * has its rendering started, in that order, so a failed creation leaves no trace in the record.
 * Editor windows take a separate way: they are created in a task on the GUI thread and kept in
 * editor_files.
 */
#include "core/windows/windows.hpp"

#include <unistd.h>

#include <cmath>
#include <limits>
#include <variant>
#include <vector>

#include "core/support/file_url.hpp"
#include "core/windows/menu.hpp"
#include "core/preferences/preferences.hpp"
#include "core/documents/render_service.hpp"
#include "core/support/text.hpp"
#include "core/windows/window_label.hpp"
#include "core/windows/window_registry.hpp"
#include "core/launch/working_directory.hpp"

namespace quillora {

// A file URL that gives no local path is not refused; its whole text is then resolved against the
// working directory like any other text.
std::optional<std::string> resolve_file_path(const std::string& text) {
    if (auto scheme = url_scheme(text); scheme && *scheme == "file") {
        size_t colon = text.find(':');
        if (auto path = file_url_to_path(text.substr(colon + 1))) return path;
    }
    return against_working_directory(text);
}

std::pair<uint32_t, uint32_t> convert_to_logical(Shell& shell, uint32_t width, uint32_t height) {
    auto display = shell.primary_display();
    // Without a display or a usable scale the size is returned as it came. Writing the test as
    // !(scale > 0) also catches a NaN, which would pass scale <= 0.
    if (!display || !(display->scale > 0)) return {width, height};
    auto convert = [&](uint32_t v) {
        // With a scale of 2, 1800 becomes 900, and 1001 becomes 501 from 500.5.
        double r = std::round(static_cast<double>(v) / display->scale);  // std::round: halves away from zero
        if (r < 0) return uint32_t{0};
        // A scale below 1 enlarges the value; converting a double beyond the range of uint32_t
        // would be undefined, so it is capped first.
        if (r > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
        return static_cast<uint32_t>(r);
    };
    return {convert(width), convert(height)};
}

// "/docs/a.md" gives "Quillora - a.md", and "/docs/notes/" gives "Quillora - notes". For "/" the
// loop keeps the last character, the name after the slash is empty, and the plain program name is
// used, as it is for ".." and for names that are not valid UTF-8.
std::string document_title(const std::string& path) {
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    if (name.empty() || name == "/" || name == ".." || !is_valid_utf8(name)) return "Quillora";
    return "Quillora - " + name;
}

// Returns the label of the window that shows the document, whether found or new, or the shell's
// error text. Callers that must tell the two successes apart pass focused_existing, which is set
// to false at once so that it holds a value on each way out.
CommandResult create_window_with_file(AppContext& ctx, const std::optional<std::string>& path,
                                      const std::optional<std::string>& init_script, bool* focused_existing) {
    if (focused_existing) *focused_existing = false;
    uint32_t pref_width = 900, pref_height = 800;  // the preferences' defaults when they cannot be read
    std::string theme = "system";                  // as the page takes it then
    if (auto prefs = get_preferences(ctx); std::holds_alternative<AppPreferences>(prefs)) {
        pref_width = std::get<AppPreferences>(prefs).window_width;
        pref_height = std::get<AppPreferences>(prefs).window_height;
        theme = std::get<AppPreferences>(prefs).theme;
    }
    std::string label, title, path_text;
    if (path) {
        // The valid UTF-8 form serves as the map key and goes into the label; the title is made
        // from the original path.
        path_text = utf8_lossy(*path);
        label = document_label(path_text);
        title = document_title(*path);
        if (auto windows = ctx.state.open_windows->lock()) {
            auto it = (*windows)->find(path_text);
            // An entry whose window no longer exists is passed over and gets replaced once the new
            // window is made.
            if (it != (*windows)->end() && ctx.shell.has_window(it->second)) {
                std::string existing = it->second;
                (void)ctx.shell.focus_window(existing);
                if (focused_existing) *focused_existing = true;
                return CommandResult::success(existing);
            }
        }
        // The window made for this document shows another one now: the new window takes a
        // label of its own, and the record tells its page what it shows.
        if (ctx.shell.has_window(label)) label = empty_window_label();
    } else {
        label = empty_window_label();
        title = "Quillora";
    }
    uint32_t width = pref_width, height = pref_height;
    // A side outside 201 to 4999 makes both sides fall back. The default 900 by 800 is treated the
    // same way and gets the display's height: a display 2160 high at scale 2 gives 900 by 1080.
    // Without a usable display it stays 900 by 800.
    if (pref_width < 201 || pref_width > 4999 || pref_height < 201 || pref_height > 4999 ||
        (pref_width == 900 && pref_height == 800)) {
        width = 900;
        height = 800;
        if (auto display = ctx.shell.primary_display(); display && display->scale > 0) {
            height = static_cast<uint32_t>(display->height / display->scale);
        }
    }
    WindowSpec spec{label, "index.html", title, width, height, !path.has_value(), init_script};
    // Returning here comes before the menu, the record and the rendering, so none of them names a
    // window that was not created.
    if (auto err = ctx.shell.create_window(spec)) return CommandResult::error(*err);
    (void)rebuild_app_menu(ctx);  // the Window submenu lists the new window; a failure is ignored
    if (path) {
        // From now on, opening the same path finds this window. If the lock fails, the window
        // still opens but is not recorded.
        if (auto windows = ctx.state.open_windows->lock()) (**windows)[path_text] = label;
        // The document is rendered while the page loads, which takes about as long.
        render_ahead(ctx, path_text, theme);
    }
    return CommandResult::success(label);
}

CommandResult create_new_window_command(AppContext& ctx, const Invocation& inv) {
    std::optional<std::string> path;
    // Without a path the call makes an empty window; with one it may answer with the label of a
    // window already open.
    if (auto text = inv.optional_text("filePath")) path = resolve_file_path(*text);
    CommandResult r = create_window_with_file(ctx, path);
    if (!r.ok) return CommandResult::error("Failed to create window: " + r.value.get<std::string>());
    return r;
}

std::string editor_startup_script(const std::string& file_path, const std::string& preview_window) {
    // A JSON string also serves as a script literal, so quotes and backslashes in a path cannot
    // end it early. The replace handler matters because dump would otherwise throw on invalid
    // UTF-8.
    auto json_string = [](const std::string& s) { return Json(s).dump(-1, ' ', false, Json::error_handler_t::replace); };
    return "window.__INITIAL_FILE_PATH__ = " + json_string(file_path) + "; window.__PREVIEW_WINDOW__ = " +
           json_string(preview_window) + ";";
}

// "/docs/a.md" gives "Quillora Editor - a.md"; text without a slash is used whole.
std::string editor_title(const std::string& file_path) {
    size_t slash = file_path.rfind('/');
    return "Quillora Editor - " + (slash == std::string::npos ? file_path : file_path.substr(slash + 1));
}

void open_editor_window_command(AppContext& ctx, Invocation inv, Reply reply) {
    // Windows are created on the GUI thread; the command answers once the shell has done it.
    std::string file_path = inv.text("filePath");
    std::string preview = inv.text("previewWindow");
    // The strings and the reply are copied into the task, since this function may return before
    // the task runs. The context is held by reference and must outlive it.
    ctx.shell.post_to_gui([&ctx, file_path, preview, reply] {
        WindowSpec spec{editor_label(), "editor.html", editor_title(file_path), 800, 600, true,
                        editor_startup_script(file_path, preview)};
        if (auto err = ctx.shell.create_window(spec)) {
            // Each way through the task replies once, so the page gets its answer on failure too.
            reply(CommandResult::error("Failed to create editor window: " + *err));
            return;
        }
        // Kept under the window's label, the key by which on_window_close_requested removes it
        // again.
        if (auto editors = ctx.state.editor_files->lock()) (**editors)[spec.label] = EditorFile{file_path, std::nullopt};
        reply(CommandResult::success());
    });
}

// Reports the opposite way to the commands: nullopt means the window is open, and a text is the
// failure.
std::optional<std::string> open_markdown_window(AppContext& ctx, const std::optional<std::string>& text) {
    std::optional<std::string> path;
    if (text) path = resolve_file_path(*text);
    CommandResult r = create_window_with_file(ctx, path);
    if (!r.ok) return "Failed to create window: " + r.value.get<std::string>();
    return std::nullopt;
}

}  // namespace quillora
