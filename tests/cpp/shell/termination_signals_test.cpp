// Signals that end the program reach the event loop as calls, in the order they came; a signal
// ignored before (nohup) stays ignored, the earlier handling comes back afterwards, and a third
// signal ends a program whose loop is stuck.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "termination_signals.hpp"

namespace {

// Runs the event loop until `n` signals have arrived or a second has passed.
void turn_until(const std::vector<int>& got, size_t n) {
    QElapsedTimer t;
    t.start();
    while (got.size() < n && t.elapsed() < 1000) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    QCoreApplication::processEvents();
}

volatile sig_atomic_t g_earlier_handler_ran = 0;
extern "C" void earlier_handler(int) { g_earlier_handler_ran = 1; }

TEST(TerminationSignals, EachSignalReachesTheLoopInOrder) {
    const std::pair<int, int> pairs[] = {{SIGTERM, SIGHUP}, {SIGINT, SIGTERM}};
    for (const auto& [first, second] : pairs) {
        std::vector<int> got;
        quillora::TerminationSignals signals_([&got](int s) { got.push_back(s); });
        ASSERT_TRUE(signals_.installed());
        std::raise(first);
        EXPECT_TRUE(got.empty()) << "never from inside the handler";
        std::raise(second);
        turn_until(got, 2);
        EXPECT_EQ(got, (std::vector<int>{first, second}));
    }
}

TEST(TerminationSignals, AnIgnoredSignalStaysIgnoredAndEarlierHandlersComeBack) {
    struct sigaction ignore {}, earlier {}, saved_hup {}, saved_term {};
    ignore.sa_handler = SIG_IGN;
    earlier.sa_handler = earlier_handler;
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &saved_hup), 0);
    ASSERT_EQ(::sigaction(SIGTERM, &earlier, &saved_term), 0);
    std::vector<int> got;
    {
        quillora::TerminationSignals signals_([&got](int s) { got.push_back(s); });
        std::raise(SIGHUP);  // ignored, as by nohup: nothing arrives, nothing ends
        std::raise(SIGTERM);
        turn_until(got, 1);
        EXPECT_EQ(got, std::vector<int>{SIGTERM});
        EXPECT_EQ(g_earlier_handler_ran, 0);
    }
    std::raise(SIGTERM);
    EXPECT_EQ(g_earlier_handler_ran, 1);
    ::sigaction(SIGHUP, &saved_hup, nullptr);
    ::sigaction(SIGTERM, &saved_term, nullptr);
    // A second set can be installed once the first is gone.
    quillora::TerminationSignals again([&got](int s) { got.push_back(s); });
    EXPECT_TRUE(again.installed());
}

// The loop never turns here, as when it is stuck.
TEST(TerminationSignalsDeathTest, AThirdSignalEndsAProgramWhoseLoopIsStuck) {
    EXPECT_EXIT(
        {
            quillora::TerminationSignals signals_([](int) {});
            std::raise(SIGTERM);
            std::raise(SIGHUP);
            std::raise(SIGINT);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(128 + SIGINT), ::testing::Eq(std::string()));
}

}  // namespace
