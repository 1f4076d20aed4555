#pragma once
// Finding where a rule's scanner matches next in a line. The scanner picks the earliest match, the
// first pattern winning ties. A search's result is kept per thread for the rest of the line (a
// regex that matched later than where the next scan starts gives that same match again), a search
// looks no further than the best match found so far and remembers how far it looked, and regexes
// that cannot match in the line are ruled out from their facts (the bytes the line holds, and
// where) before any search. What is kept belongs to the thread and the grammar: a ScannerSearch
// is used by one tokenizer on one thread, and all of that thread's searches with the grammar
// share what it keeps.
#include <array>
#include <cstdint>
#include <vector>

#include "highlight/compiled_grammar.hpp"
#include "highlight/regex.hpp"

namespace sablet::highlight::engine {

struct SearchThreadState;
struct CacheEntry;

class ScannerSearch {
public:
    explicit ScannerSearch(const CompiledGrammar& grammar);
    ScannerSearch(const ScannerSearch&) = delete;
    ScannerSearch& operator=(const ScannerSearch&) = delete;

    // Starts a line, which ends with "\n": the line searched until the next call.
    void start_line(const char* text, int len);

    // Starts a scan: a run of searches over the line (or the start of it) whose positions only
    // move forward. Gives the number find_next takes; what earlier scans found stands no longer.
    std::uint64_t new_scan();

    // The earliest match at or after `pos` of the scanner's regexes, `dynamic_end` (when not
    // nullptr) in place of its end pattern, in text[0, len), the current line or the start of it;
    // allow_a and allow_g: whether \A and \G may match at pos. On a match, its rule id goes to
    // `matched_rule` and its groups to groups().
    bool find_next(const Scanner& sc, const Regex* dynamic_end, const char* text, int len, std::uint64_t serial,
                   int pos, bool allow_a, bool allow_g, int& matched_rule);

    // The groups of the match last found.
    std::vector<CaptureIndex>& groups() { return caps_; }

private:
    const std::vector<std::uint32_t>& live_entries(const Scanner& sc, std::uint64_t serial, int pos);
    bool cannot_match(const Regex& rx, int pos);
    bool lacks_required(const Regex& rx, int from);
    int last_run_start(const Regex& rx);
    void copy_region(const seam::Groups* r);

    SearchThreadState& ts_;
    CacheEntry* cache_ = nullptr;
    std::vector<CaptureIndex> caps_;
    std::array<std::uint64_t, 4> line_mask_{};  // bytes present in the current line
    std::array<int, 256> last_ = [] {
        std::array<int, 256> a{};
        a.fill(-1);
        return a;
    }();  // the last position of each byte in the current line, or -1
    bool line_ascii_ = false;
    const char* line_text_ = nullptr;  // the current line, for the byte runs regexes need
    int line_len_ = 0;
    std::uint64_t line_id_ = 0;  // the current line's number in this thread
};

}  // namespace sablet::highlight::engine
