/*
 * Turns two page commands into windows: one for a document, answered by the return value, and one
 * for an editor, answered through reply. The editor request passes from the caller to a background
 * task that builds the window's spec, then to the GUI thread that creates it.
 */
#include "core/window_commands.hpp"

#include "core/windows.hpp"

namespace quillora {

CommandResult create_new_window_command(AppContext& ctx, const Invocation& inv) {
    std::optional<std::string> path;
    if (auto text = inv.optional_text("filePath")) path = resolve_file_path(*text);
    CommandResult r = create_window_with_file(ctx, path);
    // On failure r.value holds the error text as a JSON string.
    if (!r.ok) return CommandResult::error("Failed to create window: " + r.value.get<std::string>());
    return r;
}

std::string editor_init_script(const std::string& file_path, const std::string& preview_window) {
    // A JSON string serves as a script literal, so a"b becomes "a\"b" and cannot end the literal
    // early.
    auto quote = [](const std::string& s) { return Json(s).dump(-1, ' ', false, Json::error_handler_t::replace); };
    return "window.__INITIAL_FILE_PATH__ = " + quote(file_path) + "; window.__PREVIEW_WINDOW__ = " + quote(preview_window) + ";";
}

void open_editor_window_command(AppContext& ctx, Invocation inv, Reply reply) {
    // ctx is captured by reference and must outlive both tasks.
    ctx.runtime.spawn([&ctx, inv = std::move(inv), reply] {
        const std::string& path = inv.text("filePath");
        size_t slash = path.rfind('/');
        WindowSpec spec;
        spec.label = "editor-" + new_uuid_v4();
        spec.page = "editor.html";
        spec.title = "Quillora Editor - " + (slash == std::string::npos ? path : path.substr(slash + 1));
        spec.width = 800;
        spec.height = 600;
        spec.visible = true;
        spec.init_script = editor_init_script(path, inv.text("previewWindow"));
        // Windows are created on the GUI thread.
        ctx.shell.post_to_gui([&ctx, spec, reply] {
            if (auto err = ctx.shell.create_window(spec)) {
                reply(CommandResult::error("Failed to create editor window: " + *err));
            } else {
                reply(CommandResult::success());
            }
        });
    });
}

}  // namespace quillora
