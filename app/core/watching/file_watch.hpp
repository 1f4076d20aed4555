#pragma once
// Watching documents for changes and telling the windows that show them.
#include "core/app/commands.hpp"

namespace quillora {

void start_file_watcher_command(AppContext& ctx, Invocation inv, Reply reply);
CommandResult stop_file_watcher_command(AppContext& ctx, const Invocation& inv);

// The operations behind the commands (start runs on the caller's thread).
CommandResult start_file_watcher(AppContext& ctx, const std::string& path, const std::string& label);
CommandResult stop_file_watcher(AppContext& ctx, const std::string& label);

// What a settled change does: drops the path's cached renderings, then sends "file-changed" to
// the subscribed windows that still exist.
void notify_file_changed(AppContext& ctx, const std::string& path);
// What a deletion does, at once: drops the path's cached renderings and sends "file-removed" to
// the subscribed windows that still exist (a window that follows its file shows the failure; the
// others leave their view and marker as they are).
void notify_file_removed(AppContext& ctx, const std::string& path);

}  // namespace quillora
