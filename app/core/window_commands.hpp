#pragma once
// The page commands that open windows, over the window functions.
#include "core/commands.hpp"

namespace quillora {

CommandResult create_new_window_command(AppContext& ctx, const Invocation& inv);
void open_editor_window_command(AppContext& ctx, Invocation inv, Reply reply);

// The editor window's start-up script naming its document and its preview.
std::string editor_init_script(const std::string& file_path, const std::string& preview_window);

}  // namespace quillora
