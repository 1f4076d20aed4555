#include <gtest/gtest.h>

#include "core/windows/menu.hpp"
#include "core/windows/windows.hpp"
#include "harness.hpp"

using namespace quillora;
using quillora::testing::Harness;

namespace {
std::string describe(const std::vector<MenuItem>& items) {
    std::string out;
    for (const auto& i : items) {
        if (i.kind == MenuItem::Kind::Separator) out += "---|";
        else out += i.id + ":" + i.text + ":" + i.accelerator + "|";
    }
    return out;
}
}  // namespace

TEST(AppMenu, FourSubmenusWithTheirItemsAndOneEntryPerWindow) {
    Harness h;
    ASSERT_TRUE(create_window_with_file(h.ctx, std::string("/d/a.md")).ok);
    ASSERT_TRUE(h.call("open_editor_window", {{"filePath", "/d/a.md"}, {"previewWindow", "x"}}).ok);
    Menu menu = build_app_menu(h.shell);
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[0].text, "File");
    EXPECT_EQ(describe(menu[0].children),
              "new-window:New Window:CmdOrCtrl+N|open:Open:CmdOrCtrl+O|print:Print:CmdOrCtrl+P|---|"
              "close:Close Window:CmdOrCtrl+W|quit:Quit:CmdOrCtrl+Q|");
    EXPECT_EQ(menu[1].text, "Edit");
    EXPECT_EQ(describe(menu[1].children),
              "undo:Undo:CmdOrCtrl+Z|redo:Redo:Shift+CmdOrCtrl+Z|---|cut:Cut:CmdOrCtrl+X|copy:Copy:CmdOrCtrl+C|"
              "paste:Paste:CmdOrCtrl+V|select-all:Select All:CmdOrCtrl+A|---|find:Find...:CmdOrCtrl+F|");
    EXPECT_EQ(menu[2].text, "Window");
    const auto& win = menu[2].children;
    ASSERT_EQ(win.size(), 4u);
    EXPECT_EQ(describe({win[0], win[1]}), "new-window:New Window:CmdOrCtrl+N|---|");
    EXPECT_EQ(win[2].id, "window-" + h.shell.windows[0].first);
    EXPECT_EQ(win[2].text, "Quillora - a.md");
    EXPECT_EQ(win[3].text, "Quillora Editor - a.md");
    EXPECT_EQ(menu[3].text, "Help");
    EXPECT_EQ(describe(menu[3].children), "about:About Quillora:|");
}

TEST(AppMenu, HandlerActionsAndEvents) {
    Harness h;
    handle_menu_event(h.ctx, "new-window");
    handle_menu_event(h.ctx, "open");
    ASSERT_EQ(h.shell.windows.size(), 2u);
    handle_menu_event(h.ctx, "select-all");
    handle_menu_event(h.ctx, "find");
    handle_menu_event(h.ctx, "print");
    handle_menu_event(h.ctx, "window-no-such-window");
    handle_menu_event(h.ctx, "close");
    ASSERT_EQ(h.shell.emitted.size(), 3u);
    EXPECT_EQ(h.shell.emitted[0].event, "menu-edit");
    EXPECT_EQ(h.shell.emitted[0].payload, "select-all");
    EXPECT_EQ(h.shell.emitted[1].event, "menu-find");
    EXPECT_TRUE(h.shell.emitted[1].payload.is_null());
    EXPECT_EQ(h.shell.emitted[2].event, "menu-print");
    EXPECT_TRUE(h.shell.emitted[2].target.empty());

    handle_menu_event(h.ctx, "about");
    ASSERT_EQ(h.shell.evaluated.size(), 1u);
    EXPECT_EQ(h.shell.evaluated[0].first, h.shell.windows[0].first);
    // One alert whose argument is a string literal: the text, line by line.
    const std::string& script = h.shell.evaluated[0].second;
    ASSERT_EQ(script.rfind("alert(", 0), 0u) << script;
    ASSERT_EQ(script.back(), ')') << script;
    const Json shown = Json::parse(script.substr(6, script.size() - 7));
    ASSERT_TRUE(shown.is_string()) << script;
    const std::string text = shown.get<std::string>();
    EXPECT_EQ(text.rfind("Quillora v1.4.4\nA fast Markdown viewer and editor\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nLicence: MIT\n"), std::string::npos) << text;
    const std::string readme = "\nREADME: /";
    const std::string installed = "/share/doc/quillora/README.md";
    ASSERT_NE(text.find(readme), std::string::npos) << text;
    EXPECT_EQ(text.compare(text.size() - installed.size(), installed.size(), installed), 0) << text;

    const std::string second = h.shell.windows[1].first;
    handle_menu_event(h.ctx, "window-" + second);
    EXPECT_TRUE(h.shell.find(second)->focused);
}
