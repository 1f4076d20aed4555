/*
 * Keeps a list of document paths as one JSON array in the store, with no copy held here between
 * calls. Noting and pruning read the array, edit it and write it back whole, while clearing writes
 * an empty one. The page command rebuilds the menu after a successful write.
 */
#include "core/documents/recent_files.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "core/windows/menu.hpp"

namespace quillora {
namespace {

std::optional<std::string> store_list(AppContext& ctx, const std::vector<std::string>& files) {
    if (auto err = ctx.store.open()) return "Failed to access store: " + *err;
    if (auto err = ctx.store.set(kRecentFilesKey, Json(files))) return "Failed to access store: " + *err;
    return std::nullopt;
}

// Any stat failure counts as gone, a dangling symbolic link included, since stat follows links.
bool still_there(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::vector<std::string> stored_recent_files(AppContext& ctx) {
    std::vector<std::string> out;
    if (ctx.store.open()) return out;
    std::optional<Json> stored = ctx.store.get(kRecentFilesKey);
    if (!stored || !stored->is_array()) return out;
    for (const Json& entry : *stored) {
        if (!entry.is_string()) continue;
        std::string path = entry.get<std::string>();
        // Of two equal paths the first stays, keeping the more recent place.
        if (path.empty() || std::find(out.begin(), out.end(), path) != out.end()) continue;
        out.push_back(std::move(path));
        if (out.size() == kRecentFilesLimit) break;
    }
    return out;
}

std::vector<std::string> recent_files_for_showing(AppContext& ctx) {
    std::vector<std::string> files = stored_recent_files(ctx);
    const size_t before = files.size();
    std::erase_if(files, [](const std::string& path) { return !still_there(path); });
    // A failed write is ignored because the list returned is already pruned.
    if (files.size() != before) (void)store_list(ctx, files);
    return files;
}

std::optional<std::string> note_recent_file(AppContext& ctx, const std::string& path) {
    std::vector<std::string> files = stored_recent_files(ctx);
    std::erase(files, path);
    files.insert(files.begin(), path);
    // With ten stored, noting a listed path gives nine plus one and drops nothing; a new path
    // makes eleven, so the last, oldest entry goes.
    if (files.size() > kRecentFilesLimit) files.resize(kRecentFilesLimit);
    return store_list(ctx, files);
}

std::optional<std::string> clear_recent_files(AppContext& ctx) { return store_list(ctx, {}); }

CommandResult note_recent_file_command(AppContext& ctx, const Invocation& inv) {
    const std::string& path = inv.text("path");
    if (path.empty() || path.front() != '/') return CommandResult::success();  // only real files are listed
    if (auto err = note_recent_file(ctx, path)) return CommandResult::error(*err);
    (void)rebuild_app_menu(ctx);
    return CommandResult::success();
}

}  // namespace quillora
