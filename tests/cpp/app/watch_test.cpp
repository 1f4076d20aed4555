/*
 * Checks that a window which subscribes to a path is sent one "file-changed" once that path has
 * been quiet for 250 ms. Most tests put a fake notifier and a manual clock under the watching
 * code, so events and time move only when the test says so. A test starts a watch through the
 * command interface, reports an event through the callback that the code handed to the notifier,
 * advances the clock and counts what each window was sent. The tests at the end use real files and
 * real time instead.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "core/watching/file_watch.hpp"
#include "harness.hpp"

using namespace std::chrono_literals;
using quillora::ChangeEvent;
using quillora::Json;
using quillora::testing::Harness;

namespace {

// A notifier driven by the test: it records what is watched and lets the test report events.
struct FakeNotifiers {
    // Shared by the notifier and the `created` list, so the test can still see that a notifier is
    // gone after the watching code has destroyed it.
    struct Entry {
        quillora::ChangeCallback callback;
        std::string path;
        bool alive = true;
    };
    std::mutex mutex;
    std::vector<std::shared_ptr<Entry>> created;
    std::set<std::string> missing;  // paths that cannot be watched
    // Makes the factory itself fail, before an entry is recorded. A path in `missing` fails one
    // step later, in watch(), when the notifier already exists.
    bool fail_create = false;

    class Notifier : public quillora::FileNotifier {
    public:
        Notifier(FakeNotifiers& owner, std::shared_ptr<Entry> e) : owner_(owner), entry_(std::move(e)) {}
        // A watch ends when its notifier is destroyed, so this flag is how alive_for() and
        // report() know which watches still run.
        ~Notifier() override { entry_->alive = false; }
        std::optional<std::string> watch(const std::string& path) override {
            // On this path the entry keeps its empty path, so neither alive_for() nor report()
            // takes it for a watch of the file.
            if (owner_.missing.count(path)) return std::string("No such file or directory (os error 2)");
            entry_->path = path;
            return std::nullopt;
        }

    private:
        FakeNotifiers& owner_;
        std::shared_ptr<Entry> entry_;
    };

    // Has to run before the first start_file_watcher, since the factory is what creates the
    // notifiers. The lambda keeps a pointer to this object.
    void install(Harness& h) {
        h.ctx.watchers.make_notifier = [this](quillora::ChangeCallback cb) -> quillora::NotifierOrError {
            if (fail_create) return std::string("too many watches");
            auto e = std::make_shared<Entry>();
            e->callback = std::move(cb);
            std::lock_guard<std::mutex> l(mutex);
            created.push_back(e);
            return std::unique_ptr<quillora::FileNotifier>(std::make_unique<Notifier>(*this, e));
        };
    }

    size_t alive_for(const std::string& path) {
        size_t n = 0;
        // The condition adds 1 for a live entry with this path and 0 otherwise; ended watches stay
        // in the list but do not count.
        for (auto& e : created) n += e->alive && e->path == path;
        return n;
    }

    // Reports an event of `kind` from the live notifier of `path`.
    void report(const std::string& path, ChangeEvent::Kind kind = ChangeEvent::Kind::Modified) {
        // Runs the callback on the calling thread. A path with no live notifier reports nothing,
        // just as an ended watch would.
        for (auto& e : created)
            if (e->alive && e->path == path) e->callback(ChangeEvent{kind});
    }
};

struct WatchTest : ::testing::Test {
    // Members are destroyed in reverse order, so `notifiers` goes before the harness. Notifiers
    // the harness still holds then touch only their shared entry, not the owner.
    Harness h{quillora::Runtime::Time::Manual};
    FakeNotifiers notifiers;
    void SetUp() override {
        notifiers.install(h);
        // Only these three labels have a window. A test can use another label to stand for a
        // window that is closed.
        for (const char* label : {"w1", "w2", "w3"}) h.shell.create_window({label, "index.html", "", 1, 1, true, std::nullopt});
    }
    // A failed ASSERT leaves only this helper, not the test that called it.
    void start(const std::string& path, const std::string& label) {
        auto r = h.call("start_file_watcher", {{"filePath", path}, {"windowLabel", label}});
        ASSERT_TRUE(r.ok) << r.value;
    }
    // Settles before returning, so that a following advance() begins with the event already taken
    // in.
    void change(const std::string& path, ChangeEvent::Kind kind = ChangeEvent::Kind::Modified) {
        notifiers.report(path, kind);
        h.settle();
    }
    void advance(std::chrono::milliseconds ms) {
        h.runtime.advance(ms);
        h.settle();
    }
    // Counts from the start of the test, so the expected numbers are running totals.
    size_t changed(const std::string& label) { return h.shell.emitted_to(label, "file-changed").size(); }
};

}  // namespace

TEST_F(WatchTest, BurstGivesOneNotificationAfterTheLastChange) {
    start("/a.md", "w1");
    change("/a.md");
    advance(50ms);
    change("/a.md");
    advance(50ms);
    change("/a.md");
    // The changes came at 0, 50 and 100 ms, so the notification is due at 100 + 250 = 350 ms. This
    // step ends at 349 ms.
    advance(249ms);
    EXPECT_EQ(changed("w1"), 0u);
    advance(1ms);
    EXPECT_EQ(changed("w1"), 1u);
    EXPECT_EQ(h.shell.emitted_to("w1")[0].payload, nullptr);
    advance(1000ms);
    EXPECT_EQ(changed("w1"), 1u);

    // Changes more often than every 250 ms keep postponing it.
    for (int i = 0; i < 10; ++i) {
        change("/a.md");
        advance(200ms);
    }
    // The last change is 200 ms old here, so the 50 ms below complete its delay. Ten changes over
    // two seconds add one notification.
    EXPECT_EQ(changed("w1"), 1u);
    advance(50ms);
    EXPECT_EQ(changed("w1"), 2u);
}

TEST_F(WatchTest, OnlyModificationsCount) {
    start("/a.md", "w1");
    for (auto kind : {ChangeEvent::Kind::Created, ChangeEvent::Kind::Removed, ChangeEvent::Kind::Accessed, ChangeEvent::Kind::Other}) {
        change("/a.md", kind);
    }
    // The callback takes either an event or an error text. An error must not be counted as a
    // change.
    notifiers.created[0]->callback(std::string("notifier failure"));
    advance(1000ms);
    EXPECT_EQ(changed("w1"), 0u);
    // The deletion alone is told, at once and as what it is, for a window that follows its file.
    h.shell.run_gui();
    auto removed = h.shell.emitted_to("w1", "file-removed");
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].payload, nullptr);
}

TEST_F(WatchTest, OneWatchPerPathAndSubscribersPerPath) {
    start("/a.md", "w1");
    start("/a.md", "w2");
    start("/a.md", "w1");  // again: no change
    start("/b.md", "w1");  // w1 now watches two files
    start("/b.md", "w3");
    EXPECT_EQ(notifiers.alive_for("/a.md"), 1u);
    // Subscribers stand in the order of their first request, and the repeated request of w1 added
    // no second entry.
    EXPECT_EQ((**h.ctx.watchers.subscribers.lock())["/a.md"], (std::vector<std::string>{"w1", "w2"}));

    change("/a.md");
    advance(250ms);
    EXPECT_EQ(changed("w1"), 1u);
    EXPECT_EQ(changed("w2"), 1u);
    EXPECT_EQ(changed("w3"), 0u);  // watches only b
    change("/b.md");
    advance(250ms);
    EXPECT_EQ(changed("w1"), 2u);
    EXPECT_EQ(changed("w3"), 1u);

    // Closing one window keeps the watch for the other; closing both ends it.
    EXPECT_EQ(h.call("stop_file_watcher", {{"windowLabel", "w1"}}).value, nullptr);
    // Stopping w1 takes it off both paths. w2 still holds the first watch and w3 the second.
    EXPECT_EQ(notifiers.alive_for("/a.md"), 1u);
    EXPECT_EQ(notifiers.alive_for("/b.md"), 1u);
    EXPECT_TRUE(h.call("stop_file_watcher", {{"windowLabel", "w2"}}).ok);
    EXPECT_EQ(notifiers.alive_for("/a.md"), 0u);
    // The delay's task and sender are kept per path as well, and have to go together with the
    // watch.
    EXPECT_EQ(h.ctx.watchers.debounce_tasks.lock().value()->count("/a.md"), 0u);
    EXPECT_EQ(h.ctx.watchers.debounce_senders.lock().value()->count("/a.md"), 0u);
    // A label without subscriptions is no error and leaves the other watches alone.
    EXPECT_TRUE(h.call("stop_file_watcher", {{"windowLabel", "unknown"}}).ok);
    EXPECT_EQ(notifiers.alive_for("/b.md"), 1u);
}

TEST_F(WatchTest, NotificationInvalidatesTheCacheFirstAndSkipsClosedWindows) {
    start("/a.md", "w1");
    // Subscribing does not require an open window, so this label is found to have none only when
    // the notification is sent.
    start("/a.md", "gone");
    (*h.ctx.state.render_cache->lock())->put({"/a.md", "light", 1, 1}, {std::make_shared<const std::string>("<p>old</p>"), 1});
    (*h.ctx.state.render_cache->lock())->put({"/b.md", "light", 1, 1}, {std::make_shared<const std::string>("<p>b</p>"), 1});
    change("/a.md");
    advance(250ms);
    // Of the two entries only the one for the changed path is dropped. If it stayed, a page that
    // reloads on the notification could be given the old HTML.
    EXPECT_EQ((*h.ctx.state.render_cache->lock())->size(), 1u);
    EXPECT_EQ(changed("w1"), 1u);
    EXPECT_EQ(changed("gone"), 0u);
}

TEST_F(WatchTest, PendingNotificationSurvivesStop) {
    start("/a.md", "w1");
    (*h.ctx.state.render_cache->lock())->put({"/a.md", "light", 1, 1}, {std::make_shared<const std::string>("<p>old</p>"), 1});
    change("/a.md");
    // The stop falls inside the delay. It does not cancel the waiting task, which looks up the
    // subscribers only when the delay is over and then finds none.
    EXPECT_TRUE(h.call("stop_file_watcher", {{"windowLabel", "w1"}}).ok);
    advance(250ms);
    EXPECT_EQ((*h.ctx.state.render_cache->lock())->size(), 0u);  // still cleared
    EXPECT_EQ(changed("w1"), 0u);                                 // no longer a subscriber
}

TEST_F(WatchTest, Failures) {
    notifiers.missing.insert("/missing.md");
    auto r = h.call("start_file_watcher", {{"filePath", "/missing.md"}, {"windowLabel", "w1"}});
    EXPECT_EQ(r.value, "Failed to watch file: No such file or directory (os error 2)");
    EXPECT_EQ((**h.ctx.watchers.subscribers.lock())["/missing.md"], std::vector<std::string>{"w1"});  // kept
    // No watch is recorded after the failure, which is why the next request for the path creates a
    // new notifier instead of joining one.
    EXPECT_EQ(h.ctx.watchers.watchers.lock().value()->count("/missing.md"), 0u);
    notifiers.missing.clear();
    start("/missing.md", "w2");  // tried again
    EXPECT_EQ(notifiers.alive_for("/missing.md"), 1u);

    notifiers.fail_create = true;
    EXPECT_EQ(h.call("start_file_watcher", {{"filePath", "/c.md"}, {"windowLabel", "w1"}}).value,
              "Failed to create watcher: too many watches");
}

TEST_F(WatchTest, PoisonedLocks) {
    start("/a.md", "w1");
    quillora::testing::poison(h.ctx.watchers.watchers);
    // Removing the watch is skipped silently; the subscription is still ended.
    EXPECT_TRUE(h.call("stop_file_watcher", {{"windowLabel", "w1"}}).ok);
    EXPECT_EQ(h.call("start_file_watcher", {{"filePath", "/b.md"}, {"windowLabel", "w1"}}).value,
              "poisoned lock: another task failed inside");

    // Both locks are poisoned from here on. Without the subscribers, stopping has nothing to work
    // from and reports the error too.
    quillora::testing::poison(h.ctx.watchers.subscribers);
    EXPECT_EQ(h.call("stop_file_watcher", {{"windowLabel", "w1"}}).value, "poisoned lock: another task failed inside");
    EXPECT_EQ(h.call("start_file_watcher", {{"filePath", "/b.md"}, {"windowLabel", "w1"}}).value,
              "poisoned lock: another task failed inside");
}

// The real notifier on the real file system, in real time.
namespace {

// The harness is built without the manual clock and no fake is installed, so the 250 ms delay
// really passes.
struct RealWatch {
    Harness h;
    RealWatch() { h.shell.create_window({"w1", "index.html", "", 1, 1, true, std::nullopt}); }
    size_t changed() { return h.shell.emitted_to("w1", "file-changed").size(); }
    // Waits up to `limit` for the count to reach n, running GUI work meanwhile.
    size_t wait_for(size_t n, std::chrono::milliseconds limit) {
        // Returns as soon as n is reached, or whatever the count is at the limit. Asking for one
        // more than expected therefore waits the whole limit and shows that nothing came.
        auto end = std::chrono::steady_clock::now() + limit;
        while (changed() < n && std::chrono::steady_clock::now() < end) {
            h.shell.run_gui();
            std::this_thread::sleep_for(5ms);
        }
        return changed();
    }
};

}  // namespace

TEST(RealFileWatch, WritesAndAtomicSavesAreSeenDeletionsAreNot) {
    RealWatch w;
    std::string doc = w.h.dir.write("doc.md", "one");
    EXPECT_EQ(w.h.call("start_file_watcher", {{"filePath", w.h.dir.file("nothing.md")}, {"windowLabel", "w1"}}).value,
              "Failed to watch file: No such file or directory (os error 2)");
    ASSERT_TRUE(w.h.call("start_file_watcher", {{"filePath", doc}, {"windowLabel", "w1"}}).ok);

    w.h.dir.write("doc.md", "two");
    EXPECT_EQ(w.wait_for(1, 3000ms), 1u);

    // An editor's atomic save: a new file renamed over the document, twice.
    for (size_t round = 2; round <= 3; ++round) {
        // The temporary file lies in the same folder, so rename() replaces the document in one
        // step, and writing it is no change to the document's path.
        std::string tmp = w.h.dir.write(".doc.md.swp", "saved " + std::to_string(round));
        ASSERT_EQ(::rename(tmp.c_str(), doc.c_str()), 0);
        // Waiting here keeps the saves apart; two within 250 ms would be merged. The second round
        // shows that the watch survived the file being replaced.
        EXPECT_EQ(w.wait_for(round, 3000ms), round);
    }
    // Longer than the 250 ms delay, so a surplus notification from the last save would have
    // arrived before the count.
    std::this_thread::sleep_for(400ms);
    w.h.shell.run_gui();
    EXPECT_EQ(w.changed(), 3u);  // one per save

    // Reading sends nothing; neither does deleting.
    (void)quillora::testing::slurp(doc);
    ASSERT_EQ(::unlink(doc.c_str()), 0);
    EXPECT_EQ(w.wait_for(4, 700ms), 3u);
    // A file created again under the path is watched again.
    w.h.dir.write("doc.md", "back");
    EXPECT_EQ(w.wait_for(4, 3000ms), 4u);

    EXPECT_TRUE(w.h.call("stop_file_watcher", {{"windowLabel", "w1"}}).ok);
    w.h.dir.write("doc.md", "after stop");
    EXPECT_EQ(w.wait_for(5, 700ms), 4u);
}
