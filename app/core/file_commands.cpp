#include "core/file_commands.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "core/base64.hpp"
#include "core/fs_util.hpp"
#include "core/os_error.hpp"
#include "core/render_service.hpp"
#include "core/text.hpp"

namespace quillora {

const std::vector<FileFilter>& open_dialog_filters() {
    static const std::vector<FileFilter> filters = {
        {"Supported", {"md", "markdown", "json", "yaml", "yml", "txt", "pdf"}},
        {"Markdown", {"md", "markdown"}},
        {"JSON", {"json"}},
        {"YAML", {"yaml", "yml"}},
        {"Text", {"txt"}},
        {"PDF", {"pdf"}},
    };
    return filters;
}

CommandResult read_file_command(AppContext&, const Invocation& inv) {
    std::string bytes;
    if (auto err = read_whole_file(inv.text("path"), bytes)) return CommandResult::error("Failed to read file: " + *err);
    if (!is_valid_utf8(bytes)) return CommandResult::error("Failed to read file: stream did not contain valid UTF-8");
    return CommandResult::success(std::move(bytes));
}

CommandResult read_file_bytes_b64_command(AppContext&, const Invocation& inv) {
    std::string bytes;
    if (auto err = read_whole_file(inv.text("path"), bytes)) return CommandResult::error("Failed to read file bytes: " + *err);
    return CommandResult::success(base64::encode_standard(bytes));
}

CommandResult write_file_command(AppContext& ctx, const Invocation& inv) {
    auto err = write_file_in_place(inv.text("path"), inv.text("content"));
    // The render cache tells renderings apart by the file's size and modification second, which a
    // same-length edit saved within the second leaves as they were: the preview the editor
    // refreshes next must not be the rendering from before the save.
    invalidate_cache_for_path(ctx, inv.text("path"));
    if (err) return CommandResult::error("Failed to write file: " + *err);
    return CommandResult::success();
}

CommandResult is_writable_command(AppContext&, const Invocation& inv) {
    struct stat st {};
    if (::stat(inv.text("path").c_str(), &st) != 0) return CommandResult::error("Failed to get metadata: " + os_error_text(errno));
    return CommandResult::success((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0);
}

void open_file_dialog_command(AppContext& ctx, Invocation, Reply reply) {
    // The dialog runs on the GUI thread; the task waits for its answer without holding a worker.
    ctx.runtime.spawn([&ctx, reply] {
        ctx.shell.post_to_gui([&ctx, reply] {
            std::optional<std::string> chosen;
            try {
                chosen = ctx.shell.open_file_dialog(open_dialog_filters());
            } catch (...) {
                chosen.reset();
            }
            reply(chosen ? CommandResult::success(*chosen) : CommandResult::success(nullptr));
        });
    });
}

}  // namespace quillora
