#pragma once
// Reading and writing documents for the pages, and the open dialog.
#include <vector>

#include "core/commands.hpp"

namespace quillora {

CommandResult read_file_command(AppContext& ctx, const Invocation& inv);
CommandResult read_file_bytes_b64_command(AppContext& ctx, const Invocation& inv);
CommandResult write_file_command(AppContext& ctx, const Invocation& inv);
CommandResult is_writable_command(AppContext& ctx, const Invocation& inv);
void open_file_dialog_command(AppContext& ctx, Invocation inv, Reply reply);

// The open dialog's filters, in order.
const std::vector<FileFilter>& open_dialog_filters();

}  // namespace quillora
