#pragma once
// The application menu: built from scratch on each rebuild, and the handler for chosen items.
#include "core/app/context.hpp"

namespace quillora {

// The whole menu (File, Edit, View, Window, Help) for the windows the shell has now, with the
// recent documents (most recent first) in File > Open Recent.
Menu build_app_menu(Shell& shell, const std::vector<std::string>& recent = {});

// Builds and installs the menu; nullopt or the shell's error (the previous menu then stays).
ShellError rebuild_app_menu(AppContext& ctx);

// Turns a chosen menu item (by click or accelerator) into its action or page event.
void handle_menu_event(AppContext& ctx, const std::string& id);

}  // namespace quillora
