#include "core/images/local_images.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "core/watching/file_watch.hpp"
#include "core/documents/render_service.hpp"
#include "core/preferences/viewer_choices.hpp"

namespace quillora {
namespace {

// Takes the document's rendering as the viewer has it and grants the window what its images name. Each
// address carries the file's version, so that an unchanged image keeps its address across new
// renderings (the page shows it again at once) and a changed one is read again.
CommandResult allow_local_images(AppContext& ctx, const std::string& label, const std::string& document,
                                 const std::string& theme) {
    auto root = image_root_for(document);
    if (!root) return CommandResult::error("Failed to resolve the document's folder");
    auto rendered = viewer_rendering(ctx, document, theme);
    if (auto* error = std::get_if<std::string>(&rendered)) return CommandResult::error(*error);
    const std::string& html = *std::get<std::shared_ptr<const std::string>>(rendered);
    const std::string dir = document.rfind('/') == std::string::npos ? "." : document.substr(0, document.rfind('/'));

    // Each distinct target once: its resolved file, or none when missing or refused.
    std::map<std::string, std::optional<std::string>> resolved;
    std::map<std::string, std::string> versions;
    ImageGrants::Grant grant{label, document, *root, {}};
    for (const std::string& target : image_targets_in(html)) {
        if (resolved.contains(target)) continue;
        std::optional<std::string> file;
        if (auto path = target_to_path(target, dir)) {
            auto real = real_path(*path);
            struct stat st;
            if (real && below(*root, *real) && ::stat(real->c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                file = real;
                versions[*real] = std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "-" +
                                  std::to_string(st.st_size);
            }
        }
        if (file) grant.paths.insert(*file);
        resolved.emplace(target, file);
    }
    std::set<std::string> watched = grant.paths;
    const std::string token = ctx.image_grants.grant(std::move(grant));

    Json images = Json::object();
    for (const auto& [target, file] : resolved)
        images[target] = file ? Json(image_url_path(token, *root, *file) + "?v=" + versions[*file]) : Json(nullptr);
    // An allowed image that changes on disk marks the window for refresh, as its text does.
    for (const auto& path : watched) (void)start_file_watcher(ctx, path, label);
    return CommandResult::success(Json{{"token", token}, {"images", std::move(images)}});
}

}  // namespace

void allow_local_images_command(AppContext& ctx, Invocation inv, Reply reply) {
    ctx.runtime.spawn_blocking([&ctx, inv = std::move(inv), reply] {
        CommandResult result;
        try {
            // The viewer's rendering is cached under its theme; Markdown renders alike in any.
            result = allow_local_images(ctx, inv.window_label, inv.text("path"), inv.optional_text("theme").value_or("light"));
        } catch (const std::exception& e) {
            result = CommandResult::error(std::string("Command allow_local_images failed: ") + e.what());
        }
        reply(std::move(result));
    });
}

CommandResult get_local_images_always_command(AppContext& ctx, const Invocation&) {
    return read_viewer_choice(ctx, kShowLocalImagesKey);
}

CommandResult set_local_images_always_command(AppContext& ctx, const Invocation& inv) {
    return write_viewer_choice(ctx, kShowLocalImagesKey, inv.boolean("always"));
}

void drop_image_grants(AppContext& ctx, const std::string& label) { ctx.image_grants.drop_window(label); }

}  // namespace quillora
