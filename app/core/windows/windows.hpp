#pragma once
// Document, empty and editor windows: path resolution, titles and sizes (labels: window_label.hpp).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/app/commands.hpp"

namespace quillora {

// A command-line argument, a URL handed over by the desktop or a page argument, as a path.
std::optional<std::string> resolve_file_path(const std::string& text);

// Physical to logical pixels with the primary display's scale factor (halves away from zero).
std::pair<uint32_t, uint32_t> convert_to_logical(Shell& shell, uint32_t width, uint32_t height);

std::string document_title(const std::string& path);

// Opens (or focuses) the window for a path, or an empty window; the label or the shell's error.
// A new window runs `init_script` before its page's own scripts; `focused_existing` tells whether
// a window already showing the path was focused instead.
CommandResult create_window_with_file(AppContext& ctx, const std::optional<std::string>& path,
                                      const std::optional<std::string>& init_script = std::nullopt,
                                      bool* focused_existing = nullptr);

CommandResult create_new_window_command(AppContext& ctx, const Invocation& inv);
// Creates an editor window for `filePath` and records the document it edits in `editor_files`.
void open_editor_window_command(AppContext& ctx, Invocation inv, Reply reply);

// "window.__INITIAL_FILE_PATH__ = <path>; window.__PREVIEW_WINDOW__ = <label>;" with JSON strings.
std::string editor_startup_script(const std::string& file_path, const std::string& preview_window);
std::string editor_title(const std::string& file_path);

// Resolves then creates; nullopt on success, otherwise "Failed to create window: " + error.
std::optional<std::string> open_markdown_window(AppContext& ctx, const std::optional<std::string>& text);

}  // namespace quillora
