#pragma once
// The preferences commands over the key-value store.
#include <variant>

#include "core/app/commands.hpp"

namespace quillora {

// The stored record, or the default one when none is stored or it is not a valid record; the
// error text ("Failed to access store: ...") when the store cannot be opened.
std::variant<AppPreferences, std::string> get_preferences(AppContext& ctx);
// Replaces the record and saves the store now; the error text on failure.
std::optional<std::string> save_preferences(AppContext& ctx, const AppPreferences& prefs);
// Stores a window size in logical pixels into the record (read-modify-write).
std::optional<std::string> save_logical_window_size(AppContext& ctx, uint32_t width, uint32_t height);

CommandResult get_preferences_command(AppContext& ctx, const Invocation& inv);
CommandResult save_preferences_command(AppContext& ctx, const Invocation& inv);
CommandResult save_window_size_command(AppContext& ctx, const Invocation& inv);

}  // namespace quillora
