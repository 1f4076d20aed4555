/*
 * Builds the application menu as a tree of items and turns the id of a chosen item into its
 * effect. The ids are the link between the two halves: the builder writes them and the handler
 * compares the same strings, so both must change together. Window and recent-file items carry
 * their target inside the id, behind a prefix. An action is carried out here, through the shell or
 * a helper, or sent as an event to the pages. Changes to the windows or the recent list show up
 * after the next rebuild.
 */
#include "core/windows/menu.hpp"

#include <cstdio>

#include "core/documents/export.hpp"
#include "core/documents/recent_files.hpp"
#include "core/launch/cli.hpp"
#include "core/preferences/zoom.hpp"
#include "core/windows/windows.hpp"

namespace quillora {
namespace {

// The trailing braces leave the children empty; the id must be one that the menu handler compares
// against.
MenuItem item(const char* id, const char* text, const char* accelerator = "") {
    return MenuItem{MenuItem::Kind::Action, id, text, accelerator, {}};
}
MenuItem separator() { return MenuItem{MenuItem::Kind::Separator, "", "", "", {}}; }
MenuItem submenu(const char* text, std::vector<MenuItem> children) {
    return MenuItem{MenuItem::Kind::Submenu, "", text, "", std::move(children)};
}

// Ids that carry their target: the window label or the document path follows the prefix unchanged,
// and the handler cuts off exactly the prefix length to get it back. A fixed id must not begin
// with either prefix, or it would be taken for such an item.
constexpr const char* kWindowItemPrefix = "window-";
constexpr const char* kRecentItemPrefix = "open-recent:";

// "&1  name  (folder)": the first nine get their digit as mnemonic; a '&' of the path is shown as is.
std::string recent_item_text(size_t index, const std::string& path) {
    // Doubles each ampersand, since a single one would mark the next character as the mnemonic.
    // For index 0, "/docs/a&b.md" becomes "&1  a&&b.md  (/docs)".
    auto shown = [](const std::string& s) {
        std::string out;
        for (char c : s) {
            if (c == '&') out += '&';
            out += c;
        }
        return out;
    };
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A file directly under the root has its slash at position 0, where the cut would give an
    // empty folder, so "/" is shown instead. A path without a slash gets "/" too.
    std::string folder = slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
    // Index 8 gives "&9" and index 9 gives plain "10", because a mnemonic is a single character.
    std::string number = index < 9 ? "&" + std::to_string(index + 1) : std::to_string(index + 1);
    return number + "  " + shown(name) + "  (" + shown(folder) + ")";
}

// Keeps the order of the given list, so the numbers follow it. The whole path goes into the id,
// which lets the handler open the document without consulting the list again.
std::vector<MenuItem> recent_items(const std::vector<std::string>& recent) {
    std::vector<MenuItem> items;
    for (size_t i = 0; i < recent.size(); ++i)
        items.push_back(MenuItem{MenuItem::Kind::Action, kRecentItemPrefix + recent[i], recent_item_text(i, recent[i]), "", {}});
    // With no recent documents the separator is left out, and the submenu holds just the clear
    // item.
    if (!recent.empty()) items.push_back(separator());
    items.push_back(item("clear-recent", "&Clear Menu"));
    return items;
}

MenuItem zoom_in_item() {
    MenuItem zoom_in = item("zoom-in", "Zoom &In", "CmdOrCtrl+=");
    // Plus is Shift and '=' on many keyboards: the key comes back from the page with Shift held.
    zoom_in.alternate_accelerators = {"CmdOrCtrl++", "Shift+CmdOrCtrl++"};
    return zoom_in;
}

// A text shown as it is: an ampersand in it stays an ampersand rather than marking a mnemonic.
std::string menu_text(const std::string& shown) {
    std::string text;
    for (char c : shown) {
        if (c == '&') text += '&';
        text += c;
    }
    return text;
}

}  // namespace

// The window items follow the order of the shell's labels and cover each window it reports,
// whatever its kind. Their titles are read at this moment, so a later title change is not seen
// until the menu is rebuilt.
Menu build_app_menu(Shell& shell, const std::vector<std::string>& recent) {
    std::vector<MenuItem> window_items = {item("new-window", "&New Window", "CmdOrCtrl+N"), separator()};
    for (const std::string& label : shell.window_labels()) {
        // A title that cannot be had does not drop the window from the menu; it is listed as
        // "Untitled".
        std::string title = shell.window_title(label).value_or("Untitled");
        window_items.push_back(MenuItem{MenuItem::Kind::Action, kWindowItemPrefix + label, menu_text(title), "", {}});
    }
    return {
        submenu("&File", {item("new-window", "&New Window", "CmdOrCtrl+N"), item("open", "&Open", "CmdOrCtrl+O"),
                          submenu("Open &Recent", recent_items(recent)),
                          separator(),
                          item("export-html", "E&xport as HTML\u2026"),
                          item("export-pdf", "Export as P&DF\u2026"),
                          item("print", "&Print", "CmdOrCtrl+P"), separator(), item("close", "&Close Window", "CmdOrCtrl+W"),
                          item("quit", "&Quit", "CmdOrCtrl+Q")}),
        submenu("&Edit", {item("undo", "&Undo", "CmdOrCtrl+Z"), item("redo", "&Redo", "Shift+CmdOrCtrl+Z"), separator(),
                          item("cut", "Cu&t", "CmdOrCtrl+X"), item("copy", "&Copy", "CmdOrCtrl+C"),
                          item("paste", "&Paste", "CmdOrCtrl+V"), item("select-all", "Select &All", "CmdOrCtrl+A"),
                          separator(), item("find", "&Find...", "CmdOrCtrl+F")}),
        submenu("&View", {zoom_in_item(), item("zoom-out", "Zoom &Out", "CmdOrCtrl+-"),
                          item("zoom-reset", "&Actual Size", "CmdOrCtrl+0"), separator(),
                          item("full-screen", "&Full Screen", "F11")}),
        submenu("&Window", std::move(window_items)),
        submenu("&Help", {item("shortcuts", "&Keyboard Shortcuts", "F1"), item("about", "&About Quillora")}),
    };
}

// Takes the window list and the recent documents afresh on each call, so callers need to pass no
// changes along; they call this after the change has been made.
ShellError rebuild_app_menu(AppContext& ctx) {
    return ctx.shell.set_menu(build_app_menu(ctx.shell, recent_files_for_showing(ctx)));
}

// Exact ids and prefixed ids are told apart in one chain. The test rfind(prefix, 0) == 0 looks at
// position 0 alone, so it means "begins with": "new-window" contains "window" but is not taken for
// a window item. Results of the shell calls are dropped, as a menu choice has no caller to report
// to.
void handle_menu_event(AppContext& ctx, const std::string& id) {
    Shell& shell = ctx.shell;
    // Both ids make a window without a document.
    if (id == "new-window" || id == "open") {
        (void)create_window_with_file(ctx, std::nullopt);
    } else if (id.rfind(kWindowItemPrefix, 0) == 0) {
        std::string label = id.substr(std::string(kWindowItemPrefix).size());
        // The menu may be older than the window list, so the label is checked before use; a window
        // gone since then makes the choice do nothing.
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
    } else if (id == "shortcuts") {
        (void)shell.emit_all("menu-shortcuts", nullptr);
    } else if (id == "about") {
        auto labels = shell.window_labels();
        // The text is shown through one page, that of the first window listed; with no window
        // there is nowhere to show it. Writing it as JSON gives a quoted and escaped string that
        // the script can take as its argument.
        if (!labels.empty()) {
            (void)shell.eval(labels.front(), "alert(" + Json(about_text()).dump() + ")");
        }
    } else if (id.rfind(kRecentItemPrefix, 0) == 0) {
        // A document listed then and gone since opens as the command line would open it: its
        // window says what is wrong. The rebuild drops it from the list.
        CommandResult r = create_window_with_file(ctx, id.substr(std::string(kRecentItemPrefix).size()));
        // On failure the result's value is the error text, so it can be read as a string here.
        if (!r.ok) std::fprintf(stderr, "Failed to open recent file: %s\n", r.value.get<std::string>().c_str());
        (void)rebuild_app_menu(ctx);
    } else if (id == "clear-recent") {
        (void)clear_recent_files(ctx);
        (void)rebuild_app_menu(ctx);
    } else if (id == "export-html" || id == "export-pdf") {
        export_document(ctx, id == "export-html" ? ExportFormat::Html : ExportFormat::Pdf);
    } else if (id == "zoom-in" || id == "zoom-out" || id == "zoom-reset") {
        (void)change_zoom(ctx, id == "zoom-in" ? ZoomChange::In : id == "zoom-out" ? ZoomChange::Out : ZoomChange::Reset);
    } else if (id == "full-screen") {
        // With no active window there is nothing to toggle, and the choice is ignored.
        if (auto label = shell.active_window()) (void)shell.toggle_full_screen(*label);
    } else if (id == "quit") {
        shell.quit(0);
    }
}

}  // namespace quillora
