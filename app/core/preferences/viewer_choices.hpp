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

// get_follow_changes / set_follow_changes {enabled}.
CommandResult get_follow_changes_command(AppContext& ctx, const Invocation& inv);
CommandResult set_follow_changes_command(AppContext& ctx, const Invocation& inv);

}  // namespace quillora
