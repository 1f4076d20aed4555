#pragma once
// In-memory window shell: records what the backend created, emitted and evaluated. Like the
// real shell, work posted to the GUI thread waits until the test (the GUI thread) runs it.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/app/shell.hpp"

namespace quillora::testing {

class FakeShell : public Shell {
public:
    // set_window_title changes the title inside `spec`, but show_window changes only `visible`, so
    // spec.visible keeps the value given at creation.
    struct Window {
        WindowSpec spec;
        bool visible = false;
        // Set by focus_window and not cleared when another window gets the focus, so several
        // windows can have it set.
        bool focused = false;
    };
    struct Emitted {
        std::string target;  // empty for all windows
        std::string event;
        Json payload;
    };

    std::vector<std::pair<std::string, Window>> windows;
    std::vector<Emitted> emitted;
    std::vector<std::pair<std::string, std::string>> evaluated;
    // Scripts whose answer is awaited, answered by the test (`answer`); a missing window answers
    // at once, not ok.
    struct Asked {
        std::string label;
        std::string script;
        std::function<void(PageAnswer)> answer;
    };
    std::vector<Asked> asked;
    // Windows whose page's process has ended: they answer at once, not ok, as the real shell does.
    std::vector<std::string> pages_gone;
    std::vector<int> quit_now_statuses;
    std::vector<std::string> opened_urls;
    std::vector<std::string> printed;
    std::optional<Display> display = Display{1920, 1080, 1.0};
    ShellError fail_create;
    ShellError fail_emit;
    ShellError fail_eval;
    bool throw_in_listing = false;  // window_labels() throws, as a failing shell call would
    // The open dialog's answer (nullopt: cancelled), the filters it was given and the thread it ran on.
    std::optional<std::string> dialog_answer;
    std::vector<FileFilter> dialog_filters;
    std::thread::id dialog_thread;
    // The window with the focus, as active_window() reports it.
    std::optional<std::string> active;
    struct Zoom {
        double factor;
        bool announce;
    };
    std::vector<Zoom> zooms;
    std::vector<std::string> full_screen;  // windows toggled, in order
    // The save dialog's answer (nullopt: cancelled) and the file it suggested.
    std::optional<std::string> save_answer;
    std::string save_suggested;
    // PDF prints asked for, finished by the test through `done`.
    struct PdfPrint {
        std::string label;
        std::string path;
        std::function<void(ShellError)> done;
    };
    std::vector<PdfPrint> pdf_prints;
    std::vector<std::string> find_bars;  // windows whose find bar was opened, in order

    // Runs the work posted to the GUI thread so far (and what that work posts); the number run.
    size_t run_gui() {
        // Takes one function at a time until the queue is empty, so work that keeps posting itself
        // would keep this from returning. Harness::settle repeats its wait until the count is 0.
        size_t n = 0;
        for (;;) {
            std::function<void()> fn;
            {
                // The lock ends with this block, before fn runs. fn may call post_to_gui, which
                // takes the same non-recursive mutex and would otherwise deadlock.
                std::lock_guard<std::mutex> l(gui_mutex_);
                if (gui_queue_.empty()) return n;
                fn = std::move(gui_queue_.front());
                gui_queue_.pop_front();
            }
            fn();
            ++n;
        }
    }

    // Events sent to one window (or to all when target is empty), in order.
    std::vector<Emitted> emitted_to(const std::string& target, const std::string& event = "") const {
        std::vector<Emitted> out;
        // The target must match exactly, so asking for one window leaves out events sent to all.
        // An empty event name matches any event.
        for (const auto& e : emitted)
            if (e.target == target && (event.empty() || e.event == event)) out.push_back(e);
        return out;
    }

    // The pointer leads into the `windows` vector, so creating or closing a window can invalidate
    // it; use it at once and do not keep it.
    Window* find(const std::string& label) {
        for (auto& [l, w] : windows)
            if (l == label) return &w;
        return nullptr;
    }

    ShellError create_window(const WindowSpec& spec) override {
        if (fail_create) return fail_create;
        if (find(spec.label)) return "a window with label `" + spec.label + "` already exists";
        windows.push_back({spec.label, Window{spec, spec.visible, false}});
        return std::nullopt;
    }
    bool has_window(const std::string& label) override { return find(label) != nullptr; }
    std::vector<std::string> window_labels() override {
        if (throw_in_listing) throw std::runtime_error("listing failed");
        std::vector<std::string> out;
        for (auto& [l, w] : windows) out.push_back(l);
        return out;
    }
    std::optional<std::string> window_title(const std::string& label) override {
        if (auto* w = find(label)) return w->spec.title;
        return std::nullopt;
    }
    ShellError set_window_title(const std::string& label, const std::string& title) override {
        if (auto* w = find(label)) {
            w->spec.title = title;
            return std::nullopt;
        }
        return std::string("window not found");
    }
    std::optional<bool> window_visible(const std::string& label) override {
        if (auto* w = find(label)) return w->visible;
        return std::nullopt;
    }
    ShellError focus_window(const std::string& label) override {
        if (auto* w = find(label)) {
            w->focused = true;
            return std::nullopt;
        }
        return std::string("window not found");
    }
    ShellError show_window(const std::string& label) override {
        if (auto* w = find(label)) {
            w->visible = true;
            return std::nullopt;
        }
        return std::string("window not found");
    }
    ShellError close_window(const std::string& label) override {
        for (auto it = windows.begin(); it != windows.end(); ++it)
            if (it->first == label) {
                windows.erase(it);
                return std::nullopt;
            }
        return std::string("window not found");
    }
    std::optional<Display> primary_display() override { return display; }
    ShellError emit_all(const std::string& event, const Json& payload) override {
        if (fail_emit) return fail_emit;
        emitted.push_back({"", event, payload});
        return std::nullopt;
    }
    ShellError emit_to(const std::string& label, const std::string& event, const Json& payload) override {
        if (fail_emit) return fail_emit;
        emitted.push_back({label, event, payload});
        return std::nullopt;
    }
    ShellError eval(const std::string& label, const std::string& script) override {
        if (fail_eval) return fail_eval;
        evaluated.emplace_back(label, script);
        return std::nullopt;
    }
    void eval_answered(const std::string& label, const std::string& script, std::function<void(PageAnswer)> answer) override {
        if (!find(label)) return answer(PageAnswer{false, "window not found"});
        if (std::find(pages_gone.begin(), pages_gone.end(), label) != pages_gone.end()) {
            return answer(PageAnswer{false, "the page's process ended"});
        }
        asked.push_back({label, script, std::move(answer)});
    }
    ShellError set_menu(const Menu&) override { return std::nullopt; }
    void quit(int) override {}
    void quit_now(int status) override { quit_now_statuses.push_back(status); }
    void post_to_gui(std::function<void()> fn) override {
        std::lock_guard<std::mutex> l(gui_mutex_);
        gui_queue_.push_back(std::move(fn));
    }
    std::optional<std::string> open_file_dialog(const std::vector<FileFilter>& filters) override {
        dialog_filters = filters;
        dialog_thread = std::this_thread::get_id();
        return dialog_answer;
    }
    ShellError open_url(const std::string& url) override {
        opened_urls.push_back(url);
        return std::nullopt;
    }
    void print_window(const std::string& label) override { printed.push_back(label); }
    std::optional<std::string> active_window() override { return active; }
    void set_zoom(double factor, bool announce) override { zooms.push_back({factor, announce}); }
    ShellError toggle_full_screen(const std::string& label) override {
        if (!find(label)) return std::string("window not found");
        full_screen.push_back(label);
        return std::nullopt;
    }
    std::optional<std::string> save_file_dialog(const std::string&, const std::string& suggested,
                                                const std::vector<FileFilter>& filters) override {
        save_suggested = suggested;
        dialog_filters = filters;
        return save_answer;
    }
    void print_to_pdf(const std::string& label, const std::string& path, std::function<void(ShellError)> done) override {
        pdf_prints.push_back({label, path, std::move(done)});
    }
    ShellError open_find_bar(const std::string& label) override {
        if (!find(label)) return std::string("window not found");
        find_bars.push_back(label);
        return std::nullopt;
    }

private:
    std::mutex gui_mutex_;
    std::deque<std::function<void()>> gui_queue_;
};

}  // namespace quillora::testing
