#pragma once
// What the backend does when a window is resized or asked to close, and at application exit.
// The shell's window-event handler calls these on the GUI thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "core/app/context.hpp"

namespace quillora {

inline constexpr std::chrono::milliseconds kWindowSizeSaveDelay{450};

// Remembers the window's new size (physical pixels in, logical stored) and restarts its
// size-saving task, which writes the size into the preferences 450 ms after the last resize.
void on_window_resized(AppContext& ctx, const std::string& label, uint32_t physical_width, uint32_t physical_height);

// Stops the window's file watches and forgets its document, then calls `rebuild_menu` (the
// menu is rebuilt while the closing window is still registered). Failures are ignored; the close
// is never prevented.
void on_window_close_requested(AppContext& ctx, const std::string& label, const std::function<void()>& rebuild_menu = {});

// The store's save on the way out; call after the event loop has ended.
void on_application_exit(AppContext& ctx);

}  // namespace quillora
