#pragma once
// The small window-bookkeeping commands.
#include "core/commands.hpp"

namespace quillora {

inline constexpr const char* kDocumentLabelPrefix = "markdown-file-";

CommandResult get_file_path_from_window_label_command(AppContext& ctx, const Invocation& inv);
CommandResult show_window_command(AppContext& ctx, const Invocation& inv);

// The document path a window label encodes, null for labels of other kinds, or an error text.
CommandResult file_path_from_label(const std::string& label);

}  // namespace quillora
