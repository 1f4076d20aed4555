/*
 * Serves two page commands: one tells a window which document it stands for, the other shows a
 * window by its label. The path is not looked up anywhere; it is decoded from the label itself, so
 * the answer depends on nothing but the label text.
 */
#include "core/window_registry.hpp"

#include "core/base64.hpp"
#include "core/text.hpp"

namespace quillora {

CommandResult file_path_from_label(const std::string& label) {
    const std::string prefix = kDocumentLabelPrefix;
    // A label of another kind is a normal case and answers null, not an error.
    if (label.size() < prefix.size() || label.compare(0, prefix.size(), prefix) != 0) return CommandResult::success(nullptr);
    std::string fault;
    auto bytes = base64::decode_url_safe(std::string_view(label).substr(prefix.size()), &fault);
    if (!bytes) return CommandResult::error("Failed to decode base64: " + fault);
    if (size_t bad = find_invalid_utf8(*bytes); bad != std::string::npos) {
        // The index counts bytes of the decoded path, not characters of the label.
        return CommandResult::error("Failed to decode UTF-8: invalid utf-8 sequence from index " + std::to_string(bad));
    }
    return CommandResult::success(*bytes);
}

CommandResult get_file_path_from_window_label_command(AppContext&, const Invocation& inv) {
    return file_path_from_label(inv.window_label);
}

CommandResult show_window_command(AppContext& ctx, const Invocation& inv) {
    const std::string& label = inv.text("windowLabel");
    if (!ctx.shell.has_window(label)) return CommandResult::success();
    if (auto err = ctx.shell.show_window(label)) return CommandResult::error("Failed to show window: " + *err);
    return CommandResult::success();
}

}  // namespace quillora
