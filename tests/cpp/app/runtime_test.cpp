/*
 * Checks the runtime's channels, timers and shutdown using real worker threads. Timer order is
 * tested on a manual clock that the test moves itself; the other tests use real time, so their
 * waiting loops are bounded or their limits generous.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/support/runtime.hpp"

using namespace std::chrono_literals;
using quillora::Channel;
using quillora::Runtime;

TEST(Runtime, ChannelDeliversEverythingThenEnds) {
    Runtime rt(2, 1);
    auto [tx, rx] = Channel<int>::make(rt);
    std::atomic<long> sum{0};
    std::atomic<bool> ended{false};
    std::function<void(std::optional<int>)> next;  // a receiving loop, one message at a time
    // Each recv takes one callback for one message, so the callback passes itself on again until
    // an empty value marks the end. It refers to itself by reference and must outlive the
    // channel's last call.
    next = [&](std::optional<int> v) {
        if (!v) {
            ended = true;
            return;
        }
        sum += *v;
        rx.recv(next);
    };
    rx.recv(next);
    {
        std::vector<std::thread> producers;
        for (int t = 0; t < 4; ++t)
            producers.emplace_back([sender = tx] {
                for (int i = 1; i <= 1000; ++i) sender.send(i);
            });
        for (auto& p : producers) p.join();
    }
    { auto drop = std::move(tx); }  // the last sender goes: the channel ends after the queue
    for (int i = 0; i < 2000 && !ended; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(ended);
    // Each of the four producers sends 1 to 1000, which adds up to 500500.
    EXPECT_EQ(sum, 4 * 500500);
    rt.shutdown();
}

TEST(Runtime, DelayedTasksRunInOrderUnlessCancelled) {
    Runtime rt(2, 1, Runtime::Time::Manual);
    std::vector<int> ran;
    std::mutex m;
    auto record = [&](int v) {
        return [&, v] {
            std::lock_guard<std::mutex> l(m);
            ran.push_back(v);
        };
    };
    rt.spawn_after(300ms, record(3));
    auto cancelled = rt.spawn_after(200ms, record(2));
    rt.spawn_after(100ms, record(1));
    rt.spawn_after(100ms, [] { throw std::runtime_error("a failing task stays inside its worker"); });
    cancelled->cancel();
    // One millisecond short of the third task, so only the tasks due at 100 ms run. The one that
    // throws must not stop the later one.
    rt.advance(299ms);
    EXPECT_EQ(ran, (std::vector<int>{1}));
    rt.advance(1ms);
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
    rt.shutdown();
}

TEST(Runtime, RealTimersFireAndCancel) {
    Runtime rt(2, 1);
    std::atomic<int> fired{0};
    auto keep = rt.spawn_after(20ms, [&] { ++fired; });
    // Adds 100, so a cancelled timer that fired anyway could not be mistaken for the kept one.
    auto drop = rt.spawn_after(20ms, [&] { fired += 100; });
    drop->cancel();
    for (int i = 0; i < 500 && fired == 0; ++i) std::this_thread::sleep_for(2ms);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(fired, 1);
}

TEST(Runtime, QuittingDoesNotWaitForWorkStuckInTheKernel) {
    std::atomic<bool> release{false};
    {
        Runtime idle(1, 1);
        EXPECT_TRUE(idle.shutdown_within(2s));
    }
    auto stuck = std::make_unique<Runtime>(1, 1);
    stuck->spawn_blocking([&] {
        while (!release.load()) std::this_thread::sleep_for(5ms);
    });
    std::this_thread::sleep_for(20ms);  // the work is running
    auto started = std::chrono::steady_clock::now();
    // The stuck task outlasts the limit, so false is returned after about 100 ms.
    EXPECT_FALSE(stuck->shutdown_within(100ms));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    // Once the work ends the runtime can be destroyed; the program itself ends without that.
    release.store(true);
    stuck.reset();
}
