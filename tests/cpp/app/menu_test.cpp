/*
 * Checks the application menu from both ends: the tree that build_app_menu makes from the open
 * windows and a list of recent documents, and what handle_menu_event does with the id of a chosen
 * item. The ids tie the two together, since "window-" is followed by a window's label and
 * "open-recent:" by a path. The harness's shell records windows, events, scripts and zooms, and
 * the tests read their results from there. Menus are mostly addressed by position, so adding or
 * moving one shifts the indexes used here.
 */
#include <gtest/gtest.h>

#include "core/documents/recent_files.hpp"
#include "core/windows/menu.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include "core/windows/windows.hpp"
#include "harness.hpp"

using namespace quillora;
using quillora::testing::Harness;

namespace {
// Flattens one level into id:text:accelerator entries, so a whole menu can be compared as a
// string. Children are not descended into: a submenu without an id or accelerator shows as ":Open
// &Recent:|" and its content has to be described separately.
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
    // An editor on the same document adds a second window, so the Window menu must list both
    // although they share a path.
    ASSERT_TRUE(h.call("open_editor_window", {{"filePath", "/d/a.md"}, {"previewWindow", "x"}}).ok);
    Menu menu = build_app_menu(h.shell);
    ASSERT_EQ(menu.size(), 5u);
    EXPECT_EQ(menu[0].text, "&File");
    EXPECT_EQ(describe(menu[0].children),
              "new-window:&New Window:CmdOrCtrl+N|open:&Open:CmdOrCtrl+O|:Open &Recent:|---|"
              "export-html:E&xport as HTML\u2026:|export-pdf:Export as P&DF\u2026:|print:&Print:CmdOrCtrl+P|---|"
              "close:&Close Window:CmdOrCtrl+W|quit:&Quit:CmdOrCtrl+Q|");
    // With no documents there is no separator either, just the item that clears the list.
    EXPECT_EQ(describe(menu[0].children[2].children), "clear-recent:&Clear Menu:|") << "nothing opened yet";
    EXPECT_EQ(menu[1].text, "&Edit");
    EXPECT_EQ(describe(menu[1].children),
              "undo:&Undo:CmdOrCtrl+Z|redo:&Redo:Shift+CmdOrCtrl+Z|---|cut:Cu&t:CmdOrCtrl+X|copy:&Copy:CmdOrCtrl+C|"
              "paste:&Paste:CmdOrCtrl+V|select-all:Select &All:CmdOrCtrl+A|---|find:&Find...:CmdOrCtrl+F|");
    EXPECT_EQ(menu[2].text, "&View");
    EXPECT_EQ(describe(menu[2].children),
              "zoom-in:Zoom &In:CmdOrCtrl+=|zoom-out:Zoom &Out:CmdOrCtrl+-|zoom-reset:&Actual Size:CmdOrCtrl+0|---|"
              "full-screen:&Full Screen:F11|");
    // describe leaves the alternates out, so they need a check of their own.
    EXPECT_EQ(menu[2].children[0].alternate_accelerators, (std::vector<std::string>{"CmdOrCtrl++", "Shift+CmdOrCtrl++"}));
    // Removing View moves Window to index 2 and Help to 3. It has to happen before win is bound
    // below, since erasing moves the later elements.
    menu.erase(menu.begin() + 2);  // the rest as before
    EXPECT_EQ(menu[2].text, "&Window");
    const auto& win = menu[2].children;
    // New Window, a separator and one entry for each of the two windows, in the order they were
    // opened.
    ASSERT_EQ(win.size(), 4u);
    EXPECT_EQ(describe({win[0], win[1]}), "new-window:&New Window:CmdOrCtrl+N|---|");
    EXPECT_EQ(win[2].id, "window-" + h.shell.windows[0].first);
    EXPECT_EQ(win[2].text, "Quillora - a.md");
    EXPECT_EQ(win[3].text, "Quillora Editor - a.md");
    EXPECT_EQ(menu[3].text, "&Help");
    EXPECT_EQ(describe(menu[3].children), "shortcuts:&Keyboard Shortcuts:F1|about:&About Quillora:|");
}

// Every menu and every item of the program's own opens from the keyboard by a letter of its own
// within its menu; the Window menu's entries are the windows' titles, shown as they are.
TEST(AppMenu, EveryMenuAndItemHasItsOwnMnemonicAndTitlesShowTheirAmpersands) {
    Harness h;
    ASSERT_TRUE(create_window_with_file(h.ctx, std::string("/d/a&b.md")).ok);
    Menu menu = build_app_menu(h.shell);
    // Returns the lower-cased letter after the first single '&', or 0 when there is none. "Export
    // as P&DF" gives 'd'; in "a&&b" the pair stands for a visible ampersand and is stepped over.
    // The loop stops one short of the end, so text[i + 1] is always in range.
    auto mnemonic = [](const std::string& text) -> char {
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            if (text[i] != '&') continue;
            if (text[i + 1] == '&') { ++i; continue; }
            // tolower is undefined for negative values, which a plain char can hold for the bytes
            // of a non-ASCII character.
            return static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
        }
        return 0;
    };
    std::set<char> tops;
    for (const MenuItem& top : menu) {
        char letter = mnemonic(top.text);
        EXPECT_NE(letter, 0) << top.text;
        // insert reports false in second when the letter is already taken, which is how duplicates
        // show up.
        EXPECT_TRUE(tops.insert(letter).second) << top.text;
        // Starts afresh for each menu, because a letter needs to be unique only among its
        // neighbours.
        std::set<char> letters;
        for (const MenuItem& child : top.children) {
            // Window entries carry document titles, which could not promise a mnemonic or a unique
            // one.
            if (child.kind == MenuItem::Kind::Separator || child.id.rfind("window-", 0) == 0) continue;
            char own = mnemonic(child.text);
            EXPECT_NE(own, 0) << child.text;
            EXPECT_TRUE(letters.insert(own).second) << child.text;
        }
    }
    auto windows = std::find_if(menu.begin(), menu.end(), [](const MenuItem& top) { return top.text == "&Window"; });
    ASSERT_NE(windows, menu.end());
    EXPECT_EQ(windows->children.back().text, "Quillora - a&&b.md");
}

TEST(AppMenu, HandlerActionsAndEvents) {
    Harness h;
    handle_menu_event(h.ctx, "new-window");
    handle_menu_event(h.ctx, "open");
    // Both commands gave a window, so "open" does not reuse the one just made.
    ASSERT_EQ(h.shell.windows.size(), 2u);
    handle_menu_event(h.ctx, "select-all");
    handle_menu_event(h.ctx, "find");
    handle_menu_event(h.ctx, "print");
    handle_menu_event(h.ctx, "window-no-such-window");
    handle_menu_event(h.ctx, "close");
    handle_menu_event(h.ctx, "shortcuts");
    // Six items were chosen since the windows were counted. The unknown window and "close" emit
    // nothing, which leaves select-all, find, print and shortcuts.
    ASSERT_EQ(h.shell.emitted.size(), 4u);
    EXPECT_EQ(h.shell.emitted[0].event, "menu-edit");
    EXPECT_EQ(h.shell.emitted[0].payload, "select-all");
    EXPECT_EQ(h.shell.emitted[1].event, "menu-find");
    // Editing commands share one event and are told apart by the payload; find has an event to
    // itself and needs none.
    EXPECT_TRUE(h.shell.emitted[1].payload.is_null());
    EXPECT_EQ(h.shell.emitted[2].event, "menu-print");
    EXPECT_TRUE(h.shell.emitted[2].target.empty());
    EXPECT_EQ(h.shell.emitted[3].event, "menu-shortcuts");
    EXPECT_TRUE(h.shell.emitted[3].target.empty());

    handle_menu_event(h.ctx, "about");
    ASSERT_EQ(h.shell.evaluated.size(), 1u);
    EXPECT_EQ(h.shell.evaluated[0].first, h.shell.windows[0].first);
    // One alert whose argument is a string literal: the text, line by line.
    const std::string& script = h.shell.evaluated[0].second;
    ASSERT_EQ(script.rfind("alert(", 0), 0u) << script;
    ASSERT_EQ(script.back(), ')') << script;
    // Cuts the 6 characters of "alert(" and the closing bracket, 7 in all. Parsing the rest as
    // JSON proves that the text is one properly quoted literal, line breaks included.
    const Json shown = Json::parse(script.substr(6, script.size() - 7));
    ASSERT_TRUE(shown.is_string()) << script;
    const std::string text = shown.get<std::string>();
    EXPECT_EQ(text.rfind("Quillora v1.4.4\nA fast Markdown viewer and editor\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nLicence: MIT\n"), std::string::npos) << text;
    const std::string readme = "\nREADME: /";
    const std::string installed = "/share/doc/quillora/README.md";
    ASSERT_NE(text.find(readme), std::string::npos) << text;
    // Compares the end of the text, so the README path must be its last line with nothing after
    // it. The part before /share depends on the installation and is left open.
    EXPECT_EQ(text.compare(text.size() - installed.size(), installed.size(), installed), 0) << text;

    const std::string second = h.shell.windows[1].first;
    handle_menu_event(h.ctx, "window-" + second);
    EXPECT_TRUE(h.shell.find(second)->focused);
}

TEST(AppMenu, OpenRecentListsTheDocumentsMostRecentFirstWithTheirFolders) {
    Harness h;
    const std::string a = h.dir.write("a.md", "# a\n"), b = h.dir.write("R&D notes.md", "# b\n");
    // The list is passed in display order, newest first; the menu numbers it as given.
    Menu menu = build_app_menu(h.shell, {b, a});
    const auto& recent = menu[0].children[2].children;
    ASSERT_EQ(recent.size(), 4u);
    // The id holds the full path, so the handler can open the document without looking up its
    // position in the list.
    EXPECT_EQ(recent[0].id, "open-recent:" + b);
    // The digit is the mnemonic, which leaves the name free of one, and the folder tells apart
    // documents that share a name.
    EXPECT_EQ(recent[0].text, "&1  R&&D notes.md  (" + h.dir.path + ")") << "a '&' of the name is shown, not a mnemonic";
    EXPECT_EQ(recent[1].text, "&2  a.md  (" + h.dir.path + ")");
    EXPECT_EQ(describe({recent[2], recent[3]}), "---|clear-recent:&Clear Menu:|");
}

TEST(AppMenu, ChoosingARecentDocumentOpensItAsTheCommandLineWouldAndClearEmptiesTheList) {
    Harness h;
    const std::string doc = h.dir.write("a.md", "# a\n");
    ASSERT_TRUE(h.call("note_recent_file", {{"path", doc}}).ok);
    handle_menu_event(h.ctx, "open-recent:" + doc);
    ASSERT_EQ(h.shell.windows.size(), 1u);
    EXPECT_EQ(h.shell.windows[0].second.spec.title, "Quillora - a.md");
    handle_menu_event(h.ctx, "open-recent:" + doc);
    EXPECT_EQ(h.shell.windows.size(), 1u) << "the window showing it comes forward instead";
    EXPECT_TRUE(h.shell.windows[0].second.focused);

    handle_menu_event(h.ctx, "clear-recent");
    // Reads the list back from the store, so this shows that clearing reached the stored data and
    // not just a menu already built.
    EXPECT_EQ(describe(build_app_menu(h.shell, stored_recent_files(h.ctx))[0].children[2].children), "clear-recent:&Clear Menu:|");
}

TEST(AppMenu, ViewItemsZoomEveryWindowAndFullScreenTheFocusedOne) {
    Harness h;
    ASSERT_TRUE(create_window_with_file(h.ctx, std::string("/d/a.md")).ok);
    const std::string label = h.shell.windows[0].first;
    handle_menu_event(h.ctx, "full-screen");
    EXPECT_TRUE(h.shell.full_screen.empty()) << "no window has the focus";
    // Focus is set by hand here; until then the full-screen command had no window to act on and
    // did nothing.
    h.shell.active = label;
    handle_menu_event(h.ctx, "full-screen");
    EXPECT_EQ(h.shell.full_screen, std::vector<std::string>{label});

    handle_menu_event(h.ctx, "zoom-in");
    handle_menu_event(h.ctx, "zoom-in");
    handle_menu_event(h.ctx, "zoom-out");
    handle_menu_event(h.ctx, "zoom-reset");
    ASSERT_EQ(h.shell.zooms.size(), 4u);
    // Zoom moves in steps of 0.125 from 1.0: up to 1.125 and 1.25, back to 1.125, then reset to
    // 1.0. The second step shows that the factor is kept between commands.
    EXPECT_DOUBLE_EQ(h.shell.zooms[0].factor, 1.125);
    EXPECT_DOUBLE_EQ(h.shell.zooms[1].factor, 1.25);
    EXPECT_DOUBLE_EQ(h.shell.zooms[2].factor, 1.125);
    EXPECT_DOUBLE_EQ(h.shell.zooms[3].factor, 1.0);
    EXPECT_TRUE(h.shell.zooms[0].announce);
}
