#include "core/windows/menu.hpp"

#include "core/launch/cli.hpp"
#include "core/windows/windows.hpp"

namespace quillora {
namespace {

MenuItem item(const char* id, const char* text, const char* accelerator = "") {
    return MenuItem{MenuItem::Kind::Action, id, text, accelerator, {}};
}
MenuItem separator() { return MenuItem{MenuItem::Kind::Separator, "", "", "", {}}; }
MenuItem submenu(const char* text, std::vector<MenuItem> children) {
    return MenuItem{MenuItem::Kind::Submenu, "", text, "", std::move(children)};
}

constexpr const char* kWindowItemPrefix = "window-";

}  // namespace

Menu build_app_menu(Shell& shell) {
    std::vector<MenuItem> window_items = {item("new-window", "New Window", "CmdOrCtrl+N"), separator()};
    for (const std::string& label : shell.window_labels()) {
        std::string title = shell.window_title(label).value_or("Untitled");
        window_items.push_back(MenuItem{MenuItem::Kind::Action, kWindowItemPrefix + label, title, "", {}});
    }
    return {
        submenu("File", {item("new-window", "New Window", "CmdOrCtrl+N"), item("open", "Open", "CmdOrCtrl+O"),
                         item("print", "Print", "CmdOrCtrl+P"), separator(), item("close", "Close Window", "CmdOrCtrl+W"),
                         item("quit", "Quit", "CmdOrCtrl+Q")}),
        submenu("Edit", {item("undo", "Undo", "CmdOrCtrl+Z"), item("redo", "Redo", "Shift+CmdOrCtrl+Z"), separator(),
                         item("cut", "Cut", "CmdOrCtrl+X"), item("copy", "Copy", "CmdOrCtrl+C"),
                         item("paste", "Paste", "CmdOrCtrl+V"), item("select-all", "Select All", "CmdOrCtrl+A"),
                         separator(), item("find", "Find...", "CmdOrCtrl+F")}),
        submenu("Window", std::move(window_items)),
        submenu("Help", {item("about", "About Quillora")}),
    };
}

ShellError rebuild_app_menu(AppContext& ctx) { return ctx.shell.set_menu(build_app_menu(ctx.shell)); }

void handle_menu_event(AppContext& ctx, const std::string& id) {
    Shell& shell = ctx.shell;
    if (id == "new-window" || id == "open") {
        (void)create_window_with_file(ctx, std::nullopt);
    } else if (id.rfind(kWindowItemPrefix, 0) == 0) {
        std::string label = id.substr(std::string(kWindowItemPrefix).size());
        if (shell.has_window(label)) {
            (void)shell.focus_window(label);
            (void)shell.show_window(label);
        }
    } else if (id == "undo" || id == "redo" || id == "cut" || id == "copy" || id == "paste" || id == "select-all") {
        (void)shell.emit_all("menu-edit", Json(id));
    } else if (id == "print") {
        (void)shell.emit_all("menu-print", nullptr);
    } else if (id == "find") {
        (void)shell.emit_all("menu-find", nullptr);
    } else if (id == "about") {
        auto labels = shell.window_labels();
        if (!labels.empty()) {
            (void)shell.eval(labels.front(), "alert(" + Json(about_text()).dump() + ")");
        }
    } else if (id == "quit") {
        shell.quit(0);
    }
}

}  // namespace quillora
