#pragma once
// The documents opened lately, most recent first, at most ten, kept in the preferences store
// under a key of their own (the preferences record stays as it is). Files that are no longer
// there leave the list when it is read for showing.
#include <optional>
#include <string>
#include <vector>

#include "core/app/commands.hpp"

namespace quillora {

inline constexpr const char* kRecentFilesKey = "recent_files";
inline constexpr size_t kRecentFilesLimit = 10;

// The list as stored (entries that are not text are skipped); empty when the store cannot be read.
std::vector<std::string> stored_recent_files(AppContext& ctx);
// The list without the files that no longer exist, which are dropped from the store too.
std::vector<std::string> recent_files_for_showing(AppContext& ctx);
// Puts a path first (moving it up if listed) and keeps the ten most recent; the error text on failure.
std::optional<std::string> note_recent_file(AppContext& ctx, const std::string& path);
std::optional<std::string> clear_recent_files(AppContext& ctx);

// Page command: a viewer has shown a document (`path`); the menu's Open Recent follows.
CommandResult note_recent_file_command(AppContext& ctx, const Invocation& inv);

}  // namespace quillora
