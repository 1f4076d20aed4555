#include "core/preferences/viewer_choices.hpp"

namespace quillora {

CommandResult read_viewer_choice(AppContext& ctx, const char* key) {
    if (auto err = ctx.store.open()) return CommandResult::error("Failed to access store: " + *err);
    auto stored = ctx.store.get(key);
    return CommandResult::success(stored && stored->is_boolean() && stored->get<bool>());
}

CommandResult write_viewer_choice(AppContext& ctx, const char* key, bool on) {
    if (auto err = ctx.store.open()) return CommandResult::error("Failed to access store: " + *err);
    if (auto err = ctx.store.set(key, Json(on))) return CommandResult::error("Failed to access store: " + *err);
    if (auto err = ctx.store.save()) return CommandResult::error("Failed to save preferences: " + *err);
    return CommandResult::success();
}

CommandResult get_follow_changes_command(AppContext& ctx, const Invocation&) {
    return read_viewer_choice(ctx, kFollowChangesKey);
}

// The choice is one for every window: each open window is told, and follows or stops at once.
CommandResult set_follow_changes_command(AppContext& ctx, const Invocation& inv) {
    bool on = inv.boolean("enabled");
    CommandResult written = write_viewer_choice(ctx, kFollowChangesKey, on);
    if (written.ok) (void)ctx.shell.emit_all(kFollowChangesEvent, Json(on));
    return written;
}

}  // namespace quillora
