/*
 * Reads and writes viewer switches in the key-value store and answers the commands for them.
 * Callers open the store first, which loads the file once, and then work on the value in memory. A
 * write sets the key and saves straight away, so a failed write reaches the caller rather than
 * being left to the delayed save. The pair of canonical-form switches passes through one helper
 * that normalises it for reading, checking and changing alike.
 */
#include "core/preferences/viewer_choices.hpp"

#include "sablet/document.hpp"

namespace quillora {

CommandResult read_viewer_choice(AppContext& ctx, const char* key) {
    if (auto err = ctx.store.open()) return CommandResult::error("Failed to access store: " + *err);
    auto stored = ctx.store.get(key);
    // The type is tested before get<bool>(), which throws on another JSON type; a missing key,
    // null or the number 1 all answer false.
    return CommandResult::success(stored && stored->is_boolean() && stored->get<bool>());
}

CommandResult write_viewer_choice(AppContext& ctx, const char* key, bool on) {
    if (auto err = ctx.store.open()) return CommandResult::error("Failed to access store: " + *err);
    if (auto err = ctx.store.set(key, Json(on))) return CommandResult::error("Failed to access store: " + *err);
    if (auto err = ctx.store.save()) return CommandResult::error("Failed to save preferences: " + *err);
    return CommandResult::success();
}

namespace {

constexpr const char* kCanonicalKinds[] = {"json", "yaml"};

// Needs an open store. The result is built afresh, so both members are always booleans and stray
// ones are dropped: {"json": true, "yaml": 1, "x": true} becomes {"json": true, "yaml": false}.
Json canonical_views(AppContext& ctx) {
    Json views = Json::object();
    auto stored = ctx.store.get(kCanonicalViewsKey);
    for (const char* kind : kCanonicalKinds) {
        bool on = false;
        if (stored && stored->is_object()) {
            auto it = stored->find(kind);
            on = it != stored->end() && it->is_boolean() && it->get<bool>();
        }
        views[kind] = on;
    }
    return views;
}

}  // namespace

bool canonical_view_chosen(AppContext& ctx, const std::string& path) {
    const sablet::DocumentKind kind = sablet::document_kind(path);
    // Other kinds leave before the store is touched, which also lets the lookup below take
    // anything but Json as "yaml".
    if (kind != sablet::DocumentKind::Json && kind != sablet::DocumentKind::Yaml) return false;
    if (ctx.store.open()) return false;
    return canonical_views(ctx)[kind == sablet::DocumentKind::Json ? "json" : "yaml"].get<bool>();
}

CommandResult get_canonical_views_command(AppContext& ctx, const Invocation&) {
    if (auto err = ctx.store.open()) return CommandResult::error("Failed to access store: " + *err);
    return CommandResult::success(canonical_views(ctx));
}

CommandResult set_canonical_view_command(AppContext& ctx, const Invocation& inv) {
    const std::string& kind = inv.text("kind");
    if (kind != "json" && kind != "yaml") return CommandResult::error("Failed to save preferences: no canonical form for " + kind);
    if (auto err = ctx.store.open()) return CommandResult::error("Failed to access store: " + *err);
    // Both switches share one stored value, so the current pair is read first; writing only the
    // changed member would reset the other.
    Json views = canonical_views(ctx);
    views[kind] = inv.boolean("canonical");
    if (auto err = ctx.store.set(kCanonicalViewsKey, views)) return CommandResult::error("Failed to access store: " + *err);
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
    // Windows are told only once the choice is saved. A failed announcement is ignored, since the
    // saved choice still stands.
    if (written.ok) (void)ctx.shell.emit_all(kFollowChangesEvent, Json(on));
    return written;
}

}  // namespace quillora
