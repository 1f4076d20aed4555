#pragma once
// Choices a reader makes in a viewer window that outlive it, each a boolean under a key of its own
// in the preferences store, beside (never inside) the preferences record, so the record's six
// keys and their file format stay as they are. A missing or unreadable value reads as off.
#include <optional>
#include <string>

#include "core/app/commands.hpp"

namespace quillora {

// Store keys of "refresh by itself on every change of its file" and of "Always" show the local
// images a document refers to.
inline constexpr const char* kFollowChangesKey = "follow_changes";
// The event that tells every window the choice to follow changes, with its new value.
inline constexpr const char* kFollowChangesEvent = "follow-changes-changed";
inline constexpr const char* kShowLocalImagesKey = "show_local_images";

// The choice under `key`; the store's error text when it cannot be opened.
CommandResult read_viewer_choice(AppContext& ctx, const char* key);
// Sets the choice and writes the store at once.
CommandResult write_viewer_choice(AppContext& ctx, const char* key, bool on);

// Which JSON and YAML documents show their canonical form rather than the text as written: one
// object under its own key, {"json": bool, "yaml": bool}, a missing or unreadable member reading
// as false (as written).
inline constexpr const char* kCanonicalViewsKey = "canonical_views";

// Whether the reader chose the canonical form for the kind of `path`; false for every other kind
// and when the store cannot be read.
bool canonical_view_chosen(AppContext& ctx, const std::string& path);

// get_canonical_views -> {json, yaml}; set_canonical_view {kind: "json" | "yaml", canonical}.
CommandResult get_canonical_views_command(AppContext& ctx, const Invocation& inv);
CommandResult set_canonical_view_command(AppContext& ctx, const Invocation& inv);

// get_follow_changes / set_follow_changes {enabled}.
CommandResult get_follow_changes_command(AppContext& ctx, const Invocation& inv);
CommandResult set_follow_changes_command(AppContext& ctx, const Invocation& inv);

}  // namespace quillora
