/*
 * Checks what resizing, closing and quitting do to the saved window size, and what closing does to
 * a window's watches and its document record. A resize is held as pending and reaches the
 * preferences file once 450 ms pass without another. The manual clock steps up to and over that
 * limit, and the tests read the result back from the file.
 */
#include <gtest/gtest.h>

#include "core/watching/file_watch.hpp"
#include "core/windows/window_events.hpp"
#include "harness.hpp"

using namespace std::chrono_literals;
using quillora::Json;
using quillora::testing::Harness;
using quillora::testing::slurp;

namespace {

// Gives nullopt while no preferences file exists, which tells "not saved yet" from any saved size.
std::optional<Json> saved_size(Harness& h) {
    std::string file = h.data.file(".quillora.dat");
    if (!std::filesystem::exists(file)) return std::nullopt;
    Json p = Json::parse(slurp(file))["preferences"];
    return Json::array({p["window_width"], p["window_height"]});
}

}  // namespace

TEST(WindowEvents, OnlyTheLastResizeOfASeriesIsSaved) {
    Harness h(quillora::Runtime::Time::Manual);
    h.shell.display = quillora::Display{3840, 2160, 2.0};
    for (uint32_t w = 1000; w < 1040; w += 2) {
        quillora::on_window_resized(h.ctx, "w1", w, 1400);
        h.runtime.advance(100ms);
    }
    // The last resize was 1038 by 1400 and is 100 ms old; 349 ms more make 449, and one more
    // reaches 450. At scale 2 the saved size is 519 by 700.
    EXPECT_EQ(saved_size(h), std::nullopt);
    h.runtime.advance(349ms);
    EXPECT_EQ(saved_size(h), std::nullopt);
    h.runtime.advance(1ms);
    EXPECT_EQ(saved_size(h), Json::array({519, 700}));
    EXPECT_EQ((**h.ctx.state.pending_sizes->lock())["w1"], (quillora::LogicalSize{519, 700}));  // kept
}

TEST(WindowEvents, ClosingWithinTheDelayStillSavesAndQuittingDoesNot) {
    {
        Harness h(quillora::Runtime::Time::Manual);
        quillora::on_window_resized(h.ctx, "w1", 1000, 700);
        bool rebuilt = false;
        quillora::on_window_close_requested(h.ctx, "w1", [&] { rebuilt = true; });
        // The callback has run by the time the close request returns, while the pending size is
        // saved only later.
        EXPECT_TRUE(rebuilt);
        h.runtime.advance(450ms);
        EXPECT_EQ(saved_size(h), Json::array({1000, 700}));
    }
    {
        Harness h(quillora::Runtime::Time::Manual);
        quillora::on_window_resized(h.ctx, "w1", 1000, 700);
        h.runtime.advance(200ms);
        h.runtime.shutdown();  // the application ends: the waiting task is dropped
        quillora::on_application_exit(h.ctx);
        EXPECT_EQ(saved_size(h), std::nullopt);
    }
}

TEST(WindowEvents, PoisonedPendingSizesEndTheTaskQuietly) {
    Harness h(quillora::Runtime::Time::Manual);
    quillora::testing::poison(*h.ctx.state.pending_sizes);
    quillora::on_window_resized(h.ctx, "w1", 1000, 700);
    h.runtime.advance(500ms);
    EXPECT_EQ(saved_size(h), std::nullopt);
    // With the timers poisoned as well, the resize has to return without throwing.
    quillora::testing::poison(*h.ctx.state.resize_timers);
    quillora::on_window_resized(h.ctx, "w1", 1000, 700);  // nothing to do, no failure
}

TEST(WindowEvents, CloseStopsWatchesAndForgetsTheDocument) {
    Harness h;
    std::string doc = h.dir.write("a.md", "x");
    **h.ctx.state.open_windows->lock() = {{doc, "w1"}, {"/other", "w2"}};
    // The real notifier is in use here, so the document has to exist on disk.
    ASSERT_TRUE(h.call("start_file_watcher", {{"filePath", doc}, {"windowLabel", "w1"}}).ok);
    quillora::on_window_close_requested(h.ctx, "w1");
    EXPECT_EQ(h.ctx.watchers.watchers.lock().value()->size(), 0u);
    EXPECT_EQ(h.ctx.watchers.subscribers.lock().value()->size(), 0u);
    // Only the record of the closed window goes; the one for w2 stays.
    EXPECT_EQ(**h.ctx.state.open_windows->lock(), (std::map<std::string, std::string>{{"/other", "w2"}}));
}
