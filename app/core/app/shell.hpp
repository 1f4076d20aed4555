#pragma once
// What the backend needs from the window shell. The Qt implementation lives in app/shell/;
// tests use an in-memory fake. All calls are made on the GUI thread unless noted.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/support/json.hpp"

namespace quillora {

// Empty on success, otherwise the shell's error text.
using ShellError = std::optional<std::string>;

struct WindowSpec {
    std::string label;
    std::string page;   // stored page: "index.html" or "editor.html"
    std::string title;
    uint32_t width = 0;  // inner size in logical pixels
    uint32_t height = 0;
    bool visible = true;
    std::optional<std::string> init_script;  // runs before the page's own scripts
};

struct Display {
    uint32_t width = 0;   // physical pixels
    uint32_t height = 0;
    double scale = 1.0;
};

struct MenuItem {
    enum class Kind { Action, Separator, Submenu } kind = Kind::Action;
    std::string id;
    std::string text;         // "&" before the mnemonic letter, "&&" for an ampersand shown
    std::string accelerator;  // e.g. "CmdOrCtrl+O"; empty for none
    std::vector<MenuItem> children;
    std::vector<std::string> alternate_accelerators;  // further keys for the same item, not shown
};
using Menu = std::vector<MenuItem>;  // top-level submenus

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

// What a script run in a page settled to: when `ok`, its value as JSON (undefined as null);
// otherwise why there is none (the script threw, its promise was rejected, the page went away),
// as text in `value`.
struct PageAnswer {
    bool ok = false;
    Json value;
};

class Shell {
public:
    virtual ~Shell() = default;

    virtual ShellError create_window(const WindowSpec& spec) = 0;
    virtual bool has_window(const std::string& label) = 0;
    // Labels of all open windows, in the shell's registry order.
    virtual std::vector<std::string> window_labels() = 0;
    virtual std::optional<std::string> window_title(const std::string& label) = 0;
    virtual ShellError set_window_title(const std::string& label, const std::string& title) = 0;
    virtual std::optional<bool> window_visible(const std::string& label) = 0;
    virtual ShellError focus_window(const std::string& label) = 0;
    virtual ShellError show_window(const std::string& label) = 0;
    virtual ShellError close_window(const std::string& label) = 0;
    virtual std::optional<Display> primary_display() = 0;

    virtual ShellError emit_all(const std::string& event, const Json& payload) = 0;
    virtual ShellError emit_to(const std::string& label, const std::string& event, const Json& payload) = 0;
    virtual ShellError eval(const std::string& label, const std::string& script) = 0;
    // Runs a script in a window's page and calls `answer` on the GUI thread once with what its
    // value settles to, a promise being awaited. A window that is missing or goes away first
    // answers not ok; a page that does not settle answers late or never, so callers bound their
    // wait.
    virtual void eval_answered(const std::string& label, const std::string& script, std::function<void(PageAnswer)> answer) = 0;

    virtual ShellError set_menu(const Menu& menu) = 0;
    virtual void quit(int status) = 0;
    // Ends the event loop now with this status; unlike quit(), editor windows are not asked first.
    virtual void quit_now(int status) = 0;

    // Thread-safe: runs fn on the GUI thread.
    virtual void post_to_gui(std::function<void()> fn) = 0;

    // Native open dialog; nullopt when cancelled.
    virtual std::optional<std::string> open_file_dialog(const std::vector<FileFilter>& filters) = 0;
    virtual ShellError open_url(const std::string& url) = 0;
    virtual void print_window(const std::string& label) = 0;

    // The program's window that has the keyboard focus, if any.
    virtual std::optional<std::string> active_window() = 0;
    // Shows every window, and every window made later, at this zoom factor (1 is 100 %);
    // `announce` shows the level briefly in the window that has the focus.
    virtual void set_zoom(double factor, bool announce) = 0;
    // Puts the window in full screen, or back as it was.
    virtual ShellError toggle_full_screen(const std::string& label) = 0;
    // Native save dialog starting with the file `suggested`; nullopt when cancelled.
    virtual std::optional<std::string> save_file_dialog(const std::string& title, const std::string& suggested,
                                                         const std::vector<FileFilter>& filters) = 0;
    // Writes the window's page, laid out for print, as a PDF with its text into `path`; `done`
    // is called once on the GUI thread with nullopt or the error.
    virtual void print_to_pdf(const std::string& label, const std::string& path, std::function<void(ShellError)> done) = 0;
    // Opens the window's own find bar over its page: the web engine's find, which also searches
    // inside the PDF viewer (a page's find sees only its own text).
    virtual ShellError open_find_bar(const std::string& label) = 0;
};

}  // namespace quillora
