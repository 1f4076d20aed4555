/*
 * Turns a notifier's events for a path into messages to the windows subscribed to it. The first
 * start for a path builds a chain: the notifier's callback sends into a channel, a debounce loop
 * reads it, and a delayed task notifies the windows; later starts only add a label. Removals
 * bypass the channel and are sent at once. The maps in ctx.watchers share the path string as key,
 * and the code here locks them one at a time; stopping takes the chain apart once a path has no
 * subscribers left.
 */
#include "core/watching/file_watch.hpp"

#include <algorithm>

#include "core/documents/render_service.hpp"
#include "core/windows/window_registry.hpp"

namespace quillora {
namespace {

CommandResult poisoned() { return CommandResult::error(kPoisonedLock); }

// The debounce loop of one path: each change restarts the pending notification, so one
// notification follows the last change of a burst by the debounce delay.
class DebounceLoop final : public TaskHandle, public std::enable_shared_from_this<DebounceLoop> {
public:
    DebounceLoop(AppContext& ctx, std::string path, Channel<ChangeSignal>::Receiver rx)
        : ctx_(ctx), path_(std::move(path)), rx_(std::move(rx)) {}

    // Kept apart from the constructor because shared_from_this() works only once a shared_ptr owns
    // the loop.
    void start() { wait_next(); }

    // Ends the loop but not a notification already scheduled. The flag stops a continuation that
    // has left the channel and is queued as a task; close() drops one still waiting there, which
    // also breaks the cycle of loop, channel state and continuation owning each other.
    void cancel() override {
        cancelled_.store(true);
        rx_.close();
    }

private:
    void wait_next() {
        rx_.recv([self = shared_from_this()](std::optional<ChangeSignal> msg) { self->on_message(msg.has_value()); });
    }

    // Runs one at a time: the next continuation is only registered at the end.
    void on_message(bool changed) {
        if (cancelled_.load()) return;
        if (!changed) {
            pending_.reset();  // forgotten, not cancelled: it still fires
            return;
        }
        // With the 250 ms delay, changes at 0, 100 and 200 ms give one notification at 450 ms.
        // Cancelling one that has already run does nothing.
        if (pending_) pending_->cancel();
        AppContext* ctx = &ctx_;
        // Captures the path and context rather than the loop, so the notification can fire after
        // the loop is gone.
        pending_ = ctx_.runtime.spawn_after(kFileChangeDebounce, [ctx, path = path_] { notify_file_changed(*ctx, path); });
        wait_next();
    }

    AppContext& ctx_;
    std::string path_;
    Channel<ChangeSignal>::Receiver rx_;
    std::shared_ptr<TaskHandle> pending_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace

namespace {

void send_to_subscribers(AppContext& ctx, const std::string& path, const char* event) {
    auto subscribers = ctx.watchers.subscribers.lock();
    if (!subscribers) return;
    auto it = (*subscribers)->find(path);
    if (it == (*subscribers)->end() || it->second.empty()) return;
    Shell* shell = &ctx.shell;
    // The labels are copied because the closure runs later without the lock, and a window may have
    // closed by then, hence the check inside it. `event` is kept as a bare pointer, so callers
    // must pass a string literal or something that lives as long.
    shell->post_to_gui([shell, event, labels = it->second] {
        for (const auto& label : labels) {
            if (shell->has_window(label)) (void)shell->emit_to(label, event, nullptr);
        }
    });
}

}  // namespace

void notify_file_changed(AppContext& ctx, const std::string& path) {
    // Dropped before the event goes out, so that a window reloading in response does not get the
    // old rendering.
    invalidate_cache_for_path(ctx, path);
    send_to_subscribers(ctx, path, "file-changed");
}

// Called from the notifier's callback, so it runs on the notifier's thread.
void notify_file_removed(AppContext& ctx, const std::string& path) {
    invalidate_cache_for_path(ctx, path);
    send_to_subscribers(ctx, path, "file-removed");
}

CommandResult start_file_watcher(AppContext& ctx, const std::string& path, const std::string& label) {
    FileWatchers& fw = ctx.watchers;
    {
        auto subscribers = fw.subscribers.lock();
        if (!subscribers) return poisoned();
        auto& list = (**subscribers)[path];
        // A page may start the same watch repeatedly; its label is listed once, so it gets each
        // event once.
        if (std::find(list.begin(), list.end(), label) == list.end()) list.push_back(label);
    }
    {
        auto watchers = fw.watchers.lock();
        if (!watchers) return poisoned();
        if ((*watchers)->count(path)) return CommandResult::success();
    }

    auto [tx, rx] = Channel<ChangeSignal>::make(ctx.runtime);
    // The callback owns one sender and debounce_senders gets the other, so the channel ends only
    // when both are gone. Error texts and the remaining event kinds are ignored.
    NotifierOrError made = fw.make_notifier([tx = tx, ctx = &ctx, path](const std::variant<ChangeEvent, std::string>& event) {
        const auto* change = std::get_if<ChangeEvent>(&event);
        if (change && change->kind == ChangeEvent::Kind::Modified) tx.send(ChangeSignal{});
        // A deletion is not a change to refresh for, but a window that follows its file shows it.
        if (change && change->kind == ChangeEvent::Kind::Removed) notify_file_removed(*ctx, path);
    });
    if (auto* reason = std::get_if<std::string>(&made)) return CommandResult::error("Failed to create watcher: " + *reason);
    auto notifier = std::move(std::get<std::unique_ptr<FileNotifier>>(made));
    if (auto reason = notifier->watch(path)) return CommandResult::error("Failed to watch file: " + *reason);

    {
        auto watchers = fw.watchers.lock();
        if (!watchers) return poisoned();
        (**watchers)[path] = std::move(notifier);
    }
    {
        auto senders = fw.debounce_senders.lock();
        if (!senders) return poisoned();
        (**senders)[path] = std::move(tx);
    }
    // Signals sent since watch() succeeded wait in the channel's queue, so starting the loop last
    // loses none.
    auto loop = std::make_shared<DebounceLoop>(ctx, path, std::move(rx));
    loop->start();
    {
        auto tasks = fw.debounce_tasks.lock();
        if (!tasks) return poisoned();
        auto& slot = (**tasks)[path];
        if (slot) slot->cancel();  // a loop of a watch that was replaced meanwhile
        slot = loop;
    }
    return CommandResult::success();
}

void start_file_watcher_command(AppContext& ctx, Invocation inv, Reply reply) {
    ctx.runtime.spawn([&ctx, inv = std::move(inv), reply] {
        CommandResult result;
        // Without this catch the runtime would swallow the exception and the page would never get
        // its reply.
        try {
            // A page watches each document it comes to show (at start, opened in its place, shown
            // again): this is where the backend learns which document the window shows now.
            result = record_window_document(ctx, inv.text("windowLabel"), inv.text("filePath"));
            if (result.ok) result = start_file_watcher(ctx, inv.text("filePath"), inv.text("windowLabel"));
        } catch (const std::exception& e) {
            result = CommandResult::error(std::string("Command start_file_watcher failed: ") + e.what());
        }
        reply(std::move(result));
    });
}

// Unsubscribes the window from every path, but ends only the watches nobody else needs: if windows
// A and B show one file and A alone another, stopping A keeps the first watch and ends the second.
// A label with no subscription is a success too.
CommandResult stop_file_watcher(AppContext& ctx, const std::string& label) {
    FileWatchers& fw = ctx.watchers;
    std::vector<std::string> emptied;
    {
        auto subscribers = fw.subscribers.lock();
        if (!subscribers) return poisoned();
        for (auto it = (*subscribers)->begin(); it != (*subscribers)->end();) {
            auto& list = it->second;
            list.erase(std::remove(list.begin(), list.end(), label), list.end());
            if (list.empty()) {
                emptied.push_back(it->first);
                it = (*subscribers)->erase(it);
            } else {
                ++it;
            }
        }
    }
    // Done after the subscribers lock is released: the notifier's thread takes that lock to report
    // a removal, so joining the thread while holding it could deadlock. A map that cannot be
    // locked is skipped here, and the rest of the teardown goes on.
    for (const auto& path : emptied) {
        std::unique_ptr<FileNotifier> notifier;
        if (auto watchers = fw.watchers.lock()) {
            if (auto it = (*watchers)->find(path); it != (*watchers)->end()) {
                notifier = std::move(it->second);
                (*watchers)->erase(it);
            }
        }
        notifier.reset();  // ends the watch (outside the lock: it joins the notifier's thread)
        if (auto senders = fw.debounce_senders.lock()) (*senders)->erase(path);
        std::shared_ptr<TaskHandle> task;
        if (auto tasks = fw.debounce_tasks.lock()) {
            if (auto it = (*tasks)->find(path); it != (*tasks)->end()) {
                task = std::move(it->second);
                (*tasks)->erase(it);
            }
        }
        // A notification still pending fires later, but reaches no window unless one has
        // subscribed to the path again.
        if (task) task->cancel();
    }
    return CommandResult::success();
}

// Unlike the start command, this works on the caller's thread, which therefore waits for the
// notifier threads being joined.
CommandResult stop_file_watcher_command(AppContext& ctx, const Invocation& inv) {
    return stop_file_watcher(ctx, inv.text("windowLabel"));
}

}  // namespace quillora

