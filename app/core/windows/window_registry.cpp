/*
 * Answers the commands about open windows and opened files. The central record is open_windows, a
 * map from document path to window label; recording a document, forgetting a window and asking
 * what a window shows all go through it. Each access takes the state's lock, and most commands
 * turn a failed lock into an error text. The label is the second source: its kind decides whether
 * a window is recorded, and the path it encodes answers when the record has none. Listing,
 * focusing and showing windows rely on the shell.
 */
#include "core/windows/window_registry.hpp"

#include <cstdio>

#include "core/support/text.hpp"
#include "core/windows/window_label.hpp"
#include "core/windows/windows.hpp"

namespace quillora {
namespace {

// Each prefix names the state that could not be locked; lock_error adds the common ending.
constexpr const char* kLockOpenedFiles = "Failed to lock opened files: ";
constexpr const char* kLockOpenWindows = "Failed to lock open windows: ";
constexpr const char* kLockSetupComplete = "Failed to lock setup_complete: ";

CommandResult lock_error(const char* prefix) { return CommandResult::error(std::string(prefix) + kPoisonedLock); }

bool has_file_scheme(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= 0x20) ++i;
    const char* scheme = "file:";
    for (size_t k = 0; scheme[k]; ++k, ++i) {
        if (i >= text.size()) return false;
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[k]) return false;
    }
    return true;
}

// A file URL as the path it denotes; any other text unchanged.
std::string opened_file_as_path(const std::string& entry) {
    if (!has_file_scheme(entry)) return entry;
    auto path = resolve_file_path(entry);
    // A file URL that names no local file falls back to a path relative to the working
    // directory, which ends in the URL text itself: keep the entry as it is then.
    if (!path || (path->size() >= entry.size() && path->compare(path->size() - entry.size(), entry.size(), entry) == 0)) {
        // The size test comes first because the subtraction of the two lengths would wrap around
        // for a path shorter than the entry.
        return entry;
    }
    return *path;
}

}  // namespace

std::string debug_quote(const std::string& s) {
    std::string out = "\"";
    // The switch runs on the unsigned value, so that bytes of non-ASCII characters do not pass the
    // test for control characters below.
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
    return out + "\"";
}

CommandResult get_opened_files_command(AppContext& ctx, const Invocation&) {
    auto files = ctx.state.opened_files->lock();
    if (!files) return lock_error(kLockOpenedFiles);
    Json list = Json::array();
    // File URLs are converted for the answer alone; the stored entries stay as they came. Reading
    // does not empty the list, which is what the clear command is for.
    for (const auto& entry : **files) list.push_back(opened_file_as_path(entry));
    return CommandResult::success(std::move(list));
}

CommandResult clear_opened_files_command(AppContext& ctx, const Invocation&) {
    auto files = ctx.state.opened_files->lock();
    if (!files) return lock_error(kLockOpenedFiles);
    (*files)->clear();
    return CommandResult::success();
}

CommandResult remove_window_from_tracking(AppContext& ctx, const std::string& label) {
    auto windows = ctx.state.open_windows->lock();
    if (!windows) return lock_error(kLockOpenWindows);
    // The map is keyed by path, so finding a label means a full walk, and the walk goes on after a
    // match because several paths may lead to one label. erase returns the next iterator;
    // advancing the erased one would be invalid. A label without entries is no error.
    for (auto it = (*windows)->begin(); it != (*windows)->end();) it = it->second == label ? (*windows)->erase(it) : std::next(it);
    return CommandResult::success();
}

// Old entries of the window go first and the new one is added under the same lock, so no other
// holder of the lock sees the window with no document or with two. A window going from a.md to
// b.md loses the entry for a.md; if b.md belonged to another window, its entry now names this one.
CommandResult record_window_document(AppContext& ctx, const std::string& label, const std::string& path) {
    WindowKind kind = window_kind(label);
    if (kind != WindowKind::Document && kind != WindowKind::Empty) return CommandResult::success();
    auto windows = ctx.state.open_windows->lock();
    if (!windows) return lock_error(kLockOpenWindows);
    for (auto it = (*windows)->begin(); it != (*windows)->end();) it = it->second == label ? (*windows)->erase(it) : std::next(it);
    (**windows)[utf8_lossy(path)] = label;
    return CommandResult::success();
}

CommandResult remove_window_from_tracking_command(AppContext& ctx, const Invocation& inv) {
    return remove_window_from_tracking(ctx, inv.text("windowLabel"));
}

CommandResult debug_dump_state_command(AppContext& ctx, const Invocation&) {
    // Always in this order: opened_files, open_windows, setup_complete.
    auto files = ctx.state.opened_files->lock();
    if (!files) return lock_error(kLockOpenedFiles);
    // The locks already taken are kept until the end, so the three parts of the dump show one
    // moment. Code that takes several of them must keep the order, or two threads could wait for
    // each other.
    auto windows = ctx.state.open_windows->lock();
    if (!windows) return lock_error(kLockOpenWindows);
    auto setup = ctx.state.setup_complete->lock();
    if (!setup) return lock_error(kLockSetupComplete);
    std::string text = "AppState Debug:\n- setup_complete: ";
    text += **setup ? "true" : "false";
    text += "\n- opened_files: [";
    bool first = true;
    for (const auto& f : **files) {
        if (!first) text += ", ";
        first = false;
        text += debug_quote(f);
    }
    text += "]\n- open_windows: {";
    first = true;
    // Entries read as "path": "label", separated by commas; an empty map gives {}.
    for (const auto& [path, label] : **windows) {
        if (!first) text += ", ";
        first = false;
        text += debug_quote(path) + ": " + debug_quote(label);
    }
    text += "}";
    return CommandResult::success(std::move(text));
}

// What the window shows now by the record, else what its label was made for.
CommandResult get_file_path_from_window_label_command(AppContext& ctx, const Invocation& inv) {
    // The record comes first because a window can show another document than the one its label was
    // made for. A failed lock is not reported here; the label then has to answer, and it gives
    // null for a window of another kind.
    if (auto windows = ctx.state.open_windows->lock()) {
        for (const auto& [path, label] : **windows)
            if (label == inv.window_label) return CommandResult::success(path);
    }
    return file_path_from_label(inv.window_label);
}

CommandResult get_all_windows_command(AppContext& ctx, const Invocation&) {
    Json list = Json::array();
    for (const auto& label : ctx.shell.window_labels()) {
        Json info = Json::object();
        info["label"] = label;
        info["title"] = ctx.shell.window_title(label).value_or("Untitled");
        // Holds one of two fixed texts chosen by the label's kind, not a path.
        info["file_path"] = window_kind(label) == WindowKind::Document ? "File window" : "Empty window";
        list.push_back(std::move(info));
    }
    return CommandResult::success(std::move(list));
}

CommandResult focus_window_command(AppContext& ctx, const Invocation& inv) {
    const std::string& label = inv.text("windowLabel");
    // A missing window is an error here, whereas show_window_command treats it as done.
    if (!ctx.shell.has_window(label)) return CommandResult::error("Window not found");
    // If focusing fails, showing is not tried, and the error names the step that failed.
    if (auto err = ctx.shell.focus_window(label)) return CommandResult::error("Failed to focus window: " + *err);
    if (auto err = ctx.shell.show_window(label)) return CommandResult::error("Failed to show window: " + *err);
    return CommandResult::success();
}

CommandResult show_window_command(AppContext& ctx, const Invocation& inv) {
    const std::string& label = inv.text("windowLabel");
    // The window may be gone before the call arrives; that counts as success.
    if (!ctx.shell.has_window(label)) return CommandResult::success();
    if (auto err = ctx.shell.show_window(label)) return CommandResult::error("Failed to show window: " + *err);
    return CommandResult::success();
}

}  // namespace quillora
