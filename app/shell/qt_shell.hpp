#pragma once
// The Qt implementation of the window shell: one top-level window with a web view per label.
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "core/app/context.hpp"
#include "core/app/shell.hpp"

class QWebEngineProfile;

namespace quillora {

class PageWindow;

class QtShell final : public Shell {
public:
    QtShell();
    ~QtShell() override;

    void attach(AppContext* ctx) { ctx_ = ctx; }
    // The backend is going away: calls from pages whose windows are still being torn down, and
    // window events, no longer reach it.
    void detach() {
        ctx_ = nullptr;
        on_close_requested = nullptr;
        on_resized = nullptr;
        on_menu_event = nullptr;
    }
    AppContext* context() const { return ctx_; }

    // Called by a window when it is asked to close; the handler never prevents the close.
    std::function<void(const std::string& label)> on_close_requested;
    // Called when a window's inner size changed, with the new size in physical pixels.
    std::function<void(const std::string& label, uint32_t width, uint32_t height)> on_resized;
    // Called with the id of a chosen menu item.
    std::function<void(const std::string& id)> on_menu_event;

    ShellError create_window(const WindowSpec& spec) override;
    bool has_window(const std::string& label) override;
    std::vector<std::string> window_labels() override;
    std::optional<std::string> window_title(const std::string& label) override;
    ShellError set_window_title(const std::string& label, const std::string& title) override;
    std::optional<bool> window_visible(const std::string& label) override;
    ShellError focus_window(const std::string& label) override;
    ShellError show_window(const std::string& label) override;
    ShellError close_window(const std::string& label) override;
    std::optional<Display> primary_display() override;
    ShellError emit_all(const std::string& event, const Json& payload) override;
    ShellError emit_to(const std::string& label, const std::string& event, const Json& payload) override;
    ShellError eval(const std::string& label, const std::string& script) override;
    void eval_answered(const std::string& label, const std::string& script, std::function<void(PageAnswer)> answer) override;
    ShellError set_menu(const Menu& menu) override;
    void quit(int status) override;
    void quit_now(int status) override;
    void post_to_gui(std::function<void()> fn) override;
    std::optional<std::string> open_file_dialog(const std::vector<FileFilter>& filters) override;
    ShellError open_url(const std::string& url) override;
    void print_window(const std::string& label) override;
    std::optional<std::string> active_window() override;
    void set_zoom(double factor, bool announce) override;
    ShellError toggle_full_screen(const std::string& label) override;
    std::optional<std::string> save_file_dialog(const std::string& title, const std::string& suggested,
                                                const std::vector<FileFilter>& filters) override;
    void print_to_pdf(const std::string& label, const std::string& path, std::function<void(ShellError)> done) override;

    ShellError open_find_bar(const std::string& label) override;

    double zoom() const { return zoom_; }

    // Window bookkeeping used by PageWindow.
    void window_close_requested(const std::string& label);
    void window_resized(const std::string& label, uint32_t physical_width, uint32_t physical_height);
    void window_destroyed(const std::string& label);
    // A user kept an editor open that could not save: a pending Quit does not go ahead.
    void cancel_quit() { quitting_ = false; }

private:
    PageWindow* find(const std::string& label);
    void install_menu(PageWindow* window);
    void log_window_menus();

    bool editors_open();

    Menu menu_;
    double zoom_ = 1.0;
    bool quitting_ = false;  // waiting for editor windows to close before ending
    int quit_status_ = 0;

    AppContext* ctx_ = nullptr;
    QWebEngineProfile* profile_ = nullptr;
    std::vector<std::pair<std::string, QPointer<PageWindow>>> windows_;  // registry order
    std::set<std::string> closing_;  // close accepted, not yet destroyed
};

}  // namespace quillora
