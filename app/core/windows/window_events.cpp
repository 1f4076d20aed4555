/*
 * Keeps the per-window state in step with the life of a window. A resize stores the newest size
 * and restarts a delayed task for that label, and the task later reads the stored size and saves
 * it. A close request clears what is held for the label and then has the menu rebuilt.
 */
#include "core/windows/window_events.hpp"

#include "core/watching/file_watch.hpp"
#include "core/images/local_images.hpp"
#include "core/preferences/preferences.hpp"
#include "core/windows/window_registry.hpp"
#include "core/windows/windows.hpp"

namespace quillora {
namespace {

// Holds pending_sizes while it goes through the store, so a resize arriving meanwhile waits.
void save_pending_size(AppContext& ctx, const std::string& label) {
    // A lock that cannot be had, or a label without a stored size, means nothing is saved.
    auto sizes = ctx.state.pending_sizes->lock();
    if (!sizes) return;
    auto it = (*sizes)->find(label);
    if (it == (*sizes)->end()) return;
    (void)save_logical_window_size(ctx, it->second.width, it->second.height);
}

}  // namespace

void on_window_resized(AppContext& ctx, const std::string& label, uint32_t physical_width, uint32_t physical_height) {
    auto [width, height] = convert_to_logical(ctx.shell, physical_width, physical_height);
    // Stored before the task is restarted, so the task finds this size. The lock ends with this
    // statement and is not held while the timers are locked.
    if (auto sizes = ctx.state.pending_sizes->lock()) (**sizes)[label] = LogicalSize{width, height};
    auto timers = ctx.state.resize_timers->lock();
    if (!timers) return;
    auto& slot = (**timers)[label];
    // The slot is empty at a window's first resize. Resizes at 0, 200 and 400 ms cancel one
    // another's tasks and leave one save at about 850 ms.
    if (slot) slot->cancel();
    // The task runs after this function has returned, so the context must outlive it; the label is
    // copied into the task.
    AppContext* c = &ctx;
    slot = ctx.runtime.spawn_after(kWindowSizeSaveDelay, [c, label] { save_pending_size(*c, label); });
}

void on_window_close_requested(AppContext& ctx, const std::string& label, const std::function<void()>& rebuild_menu) {
    (void)stop_file_watcher(ctx, label);
    drop_image_grants(ctx, label);
    (void)remove_window_from_tracking(ctx, label);
    if (auto editors = ctx.state.editor_files->lock()) (*editors)->erase(label);
    // The callback may be empty, and calling an empty std::function would throw.
    if (rebuild_menu) {
        try {
            rebuild_menu();
        } catch (...) {
            // A failed rebuild keeps the old menu.
        }
    }
}

void on_application_exit(AppContext& ctx) { (void)ctx.store.save_at_exit(); }

}  // namespace quillora
