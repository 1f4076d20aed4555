#pragma once
// The bounds that keep any text and any grammar within a known cost: backtracking in one regex
// search, nesting of captures, scans per line, and the processor time a line and a whole text may
// take. Ordinary text stays far below every one of them; past a bound the rest of a line, or of
// the text, is written as it stands, so that the output keeps its lines.
#include <time.h>

#include <cstddef>

namespace sablet::highlight::engine {

// Oniguruma backtracking bounds: a single match attempt, and one whole search.
inline constexpr unsigned long kRetryLimitInMatch = 200000;
inline constexpr unsigned long kRetryLimitInSearch = 2000000;
// Nested capture retokenizing deeper than this is cut off.
inline constexpr int kMaxCaptureDepth = 24;
// Scans allowed per line before the rest of the line is emitted as it stands.
inline constexpr std::size_t kMaxScansPerLine = 50000;
// Processor time one line may take before the rest of it is left as it stands, and the time a
// whole text may take (a base plus an allowance per megabyte) before its remaining lines are
// written without highlighting.
inline constexpr double kLineBudgetSeconds = 0.25;
inline constexpr double kTextBudgetSeconds = 0.5;
inline constexpr double kTextBudgetSecondsPerMB = 8.0;

inline double clock_seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A budget of the thread's CPU time. Reading that clock is a system call, reading the wall clock
// is not, and a thread's CPU time never runs ahead of the wall clock: so the CPU clock is read
// again only once the wall clock says the budget may be spent.
class CpuBudget {
public:
    explicit CpuBudget(double seconds)
        : seconds_(seconds), wall_start_(clock_seconds(CLOCK_MONOTONIC)), cpu_start_(clock_seconds(CLOCK_THREAD_CPUTIME_ID)) {}

    bool spent() const {
        if (clock_seconds(CLOCK_MONOTONIC) - wall_start_ <= seconds_) return false;
        return clock_seconds(CLOCK_THREAD_CPUTIME_ID) - cpu_start_ > seconds_;
    }

private:
    double seconds_, wall_start_, cpu_start_;
};

// The budget of a whole text of `bytes` bytes.
inline CpuBudget text_budget(std::size_t bytes) {
    return CpuBudget(kTextBudgetSeconds + kTextBudgetSecondsPerMB * static_cast<double>(bytes) / 1e6);
}

}  // namespace sablet::highlight::engine
