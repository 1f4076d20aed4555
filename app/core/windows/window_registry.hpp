#pragma once
// The small window-bookkeeping commands.
#include "core/app/commands.hpp"

namespace quillora {

CommandResult get_opened_files_command(AppContext& ctx, const Invocation& inv);
CommandResult clear_opened_files_command(AppContext& ctx, const Invocation& inv);
CommandResult remove_window_from_tracking_command(AppContext& ctx, const Invocation& inv);
CommandResult debug_dump_state_command(AppContext& ctx, const Invocation& inv);
CommandResult get_file_path_from_window_label_command(AppContext& ctx, const Invocation& inv);
CommandResult get_all_windows_command(AppContext& ctx, const Invocation& inv);
CommandResult focus_window_command(AppContext& ctx, const Invocation& inv);
CommandResult show_window_command(AppContext& ctx, const Invocation& inv);

// Forgets every document shown in the window with this label.
CommandResult remove_window_from_tracking(AppContext& ctx, const std::string& label);

// The document window with this label shows `path` now, and no other document: opening `path`
// brings it forward, and opening what it showed before makes a window for that. Other kinds of
// window (editors) are not recorded.
CommandResult record_window_document(AppContext& ctx, const std::string& label, const std::string& path);

// A string as written in the state dump: quoted, with quote, backslash and control characters
// escaped.
std::string debug_quote(const std::string& s);

}  // namespace quillora
