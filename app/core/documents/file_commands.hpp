#pragma once
// Reading and writing documents for the pages, and the open dialog.
//
// Every read goes through read_document (document_file.hpp) and every write through
// write_file_replacing (fs_util.hpp), so no command here opens a pipe or device, reads without a
// bound or leaves a torn file behind.
//
// The editor works with versions (file_version.hpp): `read_file_for_editing` answers the text
// with the version it was read at, and `save_file` writes only while the file on disk still has
// the version the editor expects, so that a change made by another program in the meantime is
// never overwritten unseen; it answers the version of what it wrote. `edit_availability` tells
// the viewer whether its Edit button can open the file, and why not.
#include <vector>

#include "core/app/commands.hpp"

namespace quillora {

CommandResult read_file_command(AppContext& ctx, const Invocation& inv);
CommandResult read_file_bytes_b64_command(AppContext& ctx, const Invocation& inv);
// A PDF's bytes to be served to the page under the document's file name (see CommandResult).
CommandResult view_pdf_command(AppContext& ctx, const Invocation& inv);
CommandResult write_file_command(AppContext& ctx, const Invocation& inv);
CommandResult is_writable_command(AppContext& ctx, const Invocation& inv);
void open_file_dialog_command(AppContext& ctx, Invocation inv, Reply reply);

// {path} -> {"content", "version"}; "Cannot edit: " and the reason.
CommandResult read_file_for_editing_command(AppContext& ctx, const Invocation& inv);
// {path, content, expectedVersion} -> {"version"}; "File changed on disk" when the file's version
// is not the one expected (or it is gone), and nothing is written; "Failed to write file: " and
// the cause otherwise.
CommandResult save_file_command(AppContext& ctx, const Invocation& inv);
// What save_file does, for the program's own writes of an editor's text: the same answers.
CommandResult save_checked(AppContext& ctx, const std::string& path, const std::string& content, const std::string& expected);
// {path} -> the version of the file as on disk now; "Failed to read file: " and the cause.
CommandResult file_version_command(AppContext& ctx, const Invocation& inv);
// {path} -> {"editable", "reason"}: editable for a regular, readable, UTF-8 document within the
// size limit with a write permission bit; otherwise `reason` is a sentence for a tooltip.
CommandResult edit_availability_command(AppContext& ctx, const Invocation& inv);

inline constexpr const char* kFileChangedOnDisk = "File changed on disk";

// The open dialog's filters, in order.
const std::vector<FileFilter>& open_dialog_filters();

}  // namespace quillora
