// The scanner search: the thread's caches of search results and working lists, the facts of the
// current line, and the search itself.
#include "highlight/scanner_search.hpp"

#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "highlight/budget.hpp"
#include "highlight/regex_seam.hpp"

namespace sablet::highlight::engine {

// What the last search of a regex in a scan call (its serial) found: the leftmost match at or
// after `from`, or none (start -1) starting before `until`.
struct CacheEntry {
    std::uint64_t serial = 0;
    int from = 0;
    int start = -1;
    int until = 0;
    seam::Groups* region = nullptr;
    // Where the regex's run of bytes last starts in line `run_line` (kept in the slot's first entry).
    std::uint64_t run_line = 0;
    int run_last = -1;
};

// The entries of a scanner that may match in a scan call (its serial) from `pos` on: a search
// only moves forward, so what cannot match at the first look cannot match later either.
struct Live {
    std::uint64_t serial = 0;
    std::vector<std::uint32_t> entries;
};

namespace {

// The last occurrence of byte b in p[0, n), or nullptr.
const char* last_byte(const char* p, unsigned char b, std::size_t n) {
#if defined(__GLIBC__)
    return static_cast<const char*>(memrchr(p, b, n));
#else
    while (n > 0) {
        if (static_cast<unsigned char>(p[--n]) == b) return p + n;
    }
    return nullptr;
#endif
}

}  // namespace

struct SearchThreadState {
    seam::Limits* limits = nullptr;
    std::unordered_map<const CompiledGrammar*, std::vector<CacheEntry>> caches;
    seam::Groups* scratch = nullptr;
    std::uint64_t serial = 0;
    std::uint64_t lines = 0;  // lines searched by this thread, numbering them across calls
    // The working lists of a line's scans, kept from one text to the next: many texts (the code
    // blocks of a document) are a few lines long. A line is searched before the next one starts,
    // and a serial belongs to one grammar's search, so the texts of this thread share them.
    std::vector<Live> live;  // by scanner id
    std::vector<std::uint32_t> unknown;

    SearchThreadState() {
        limits = seam::new_limits(kRetryLimitInMatch, kRetryLimitInSearch);
        scratch = seam::new_groups();
    }
    ~SearchThreadState() {
        for (auto& [g, v] : caches) {
            for (auto& e : v) {
                seam::release(e.region);
            }
        }
        seam::release(scratch);
        seam::release(limits);
    }
};

namespace {

SearchThreadState& thread_state() {
    thread_local SearchThreadState state;
    return state;
}

}  // namespace

ScannerSearch::ScannerSearch(const CompiledGrammar& g) : ts_(thread_state()) {
    auto& cache = ts_.caches[&g];
    if (cache.size() < static_cast<std::size_t>(g.regex_count) * 4) cache.resize(static_cast<std::size_t>(g.regex_count) * 4);
    cache_ = cache.data();
}

void ScannerSearch::start_line(const char* text, int len) {
    // Only the bytes of the previous line have a position to forget.
    for (std::size_t w = 0; w < 4; ++w) {
        for (std::uint64_t bits = line_mask_[w]; bits; bits &= bits - 1)
            last_[w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits))] = -1;
    }
    line_mask_ = {0, 0, 0, 0};
    for (int i = 0; i < len; ++i) {
        auto b = static_cast<unsigned char>(text[i]);
        line_mask_[b / 64] |= std::uint64_t{1} << (b % 64);
        last_[b] = i;
    }
    line_ascii_ = (line_mask_[2] | line_mask_[3]) == 0;
    line_text_ = text;
    line_len_ = len;
    line_id_ = ++ts_.lines;
}

std::uint64_t ScannerSearch::new_scan() { return ++ts_.serial; }

const std::vector<std::uint32_t>& ScannerSearch::live_entries(const Scanner& sc, std::uint64_t serial, int pos) {
    if (static_cast<std::size_t>(sc.id) >= ts_.live.size()) ts_.live.resize(static_cast<std::size_t>(sc.id) + 16);
    Live& lv = ts_.live[static_cast<std::size_t>(sc.id)];
    if (lv.serial == serial) return lv.entries;
    lv.serial = serial;
    lv.entries.clear();
    for (std::uint32_t i : sc.by_cost) {
        // A frame's own end pattern is checked when used.
        if (static_cast<int>(i) != sc.dynamic_index && cannot_match(*sc.regexes[i], pos)) continue;
        lv.entries.push_back(i);
    }
    return lv.entries;
}

// True when the regex cannot match in this line from `pos` on: it matches only at the start,
// or no byte of the line can start a match, or a byte it needs is missing further on.
bool ScannerSearch::cannot_match(const Regex& rx, int pos) {
    if (rx.line_start && pos > 0) return true;
    const auto& f = rx.first_bytes;
    if (rx.first_known && !((f[0] & line_mask_[0]) | (f[1] & line_mask_[1]) | (f[2] & line_mask_[2]) |
                            (f[3] & line_mask_[3])))
        return true;
    return lacks_required(rx, pos);
}

// Where the regex's run of bytes last starts in the line, or -1; found once per line.
int ScannerSearch::last_run_start(const Regex& rx) {
    CacheEntry* seen = rx.slot >= 0 ? &cache_[static_cast<std::size_t>(rx.slot) * 4] : nullptr;
    if (seen && seen->run_line == line_id_) return seen->run_last;
    const int n = rx.run_length;
    auto in = [&](int k, char c) {
        auto b = static_cast<unsigned char>(c);
        return (rx.run[static_cast<std::size_t>(k)][b >> 6] >> (b & 63)) & 1;
    };
    auto rest_follows = [&](int i) {
        int k = 1;
        while (k < n && in(k, line_text_[i + k])) ++k;
        return k == n;
    };
    int last = -1;
    if (rx.run_first_only >= 0) {
        // Most runs start with one particular byte: look for it from the end.
        std::size_t span = line_len_ >= n ? static_cast<std::size_t>(line_len_ - n + 1) : 0;
        while (last < 0 && span > 0) {
            const char* at = last_byte(line_text_, static_cast<unsigned char>(rx.run_first_only), span);
            if (!at) break;
            int i = static_cast<int>(at - line_text_);
            if (rest_follows(i)) last = i;
            span = static_cast<std::size_t>(i);
        }
    } else {
        for (int i = line_len_ - n; i >= 0 && last < 0; --i) {
            if (in(0, line_text_[i]) && rest_follows(i)) last = i;
        }
    }
    if (seen) {
        seen->run_line = line_id_;
        seen->run_last = last;
    }
    return last;
}

// True when some byte set the regex needs has no byte at or after `from`: no match from there.
bool ScannerSearch::lacks_required(const Regex& rx, int from) {
    const unsigned char* b = rx.required_bytes.data();
    for (std::size_t k = 0; k < rx.required_count; ++k) {
        const unsigned char* end = b + rx.required_sizes[k];
        bool ahead = false;
        for (; b < end; ++b) {
            if (last_[*b] >= from) {
                ahead = true;
                b = end;
                break;
            }
        }
        if (!ahead) return true;
    }
    return rx.run_length != 0 && last_run_start(rx) < from;
}

bool ScannerSearch::find_next(const Scanner& sc, const Regex* dynamic_end, const char* text, int len, std::uint64_t serial,
                              int pos, bool allow_a, bool allow_g, int& matched_rule) {
    const int variant = Regex::variant_index(allow_a, allow_g);
    int best = -1;  // entry index; an earlier entry wins a tie
    int best_start = 0;
    seam::Groups* best_region = nullptr;  // nullptr once the best's groups are in caps_
    const std::vector<std::uint32_t>& entries = live_entries(sc, serial, pos);

    // The regex of an entry, or nullptr when it cannot match from pos on.
    auto regex_of = [&](std::size_t i) -> const Regex* {
        const Regex* rx = sc.regexes[i];
        if (static_cast<int>(i) != sc.dynamic_index) return rx;
        // The frame's own end pattern: not among the entries ruled out in advance.
        if (dynamic_end) rx = dynamic_end;
        return cannot_match(*rx, pos) ? nullptr : rx;
    };
    // Where a regex's earliest match from pos is remembered; nullptr when it must start at pos (\G).
    auto memory_of = [&](const Regex* rx) -> CacheEntry* {
        if (rx->slot < 0 || (rx->has_anchor && allow_g)) return nullptr;
        return &cache_[static_cast<std::size_t>(rx->slot) * 4 + static_cast<std::size_t>(rx->has_anchor ? variant : 0)];
    };
    auto known = [&](const CacheEntry& e) {
        return e.serial == serial && e.from <= pos && (e.start >= pos || (e.start == -1 && e.until >= len));
    };
    // Where a regex's next match may start, from what is known of it: none before this.
    auto clear_until = [&](const CacheEntry* e) {
        return e && e->serial == serial && e->from <= pos && e->start == -1 ? std::max(pos, e->until) : pos;
    };
    auto beats = [&](int start, int i) {
        return start >= 0 && (best == -1 || start < best_start || (start == best_start && i < best));
    };

    // First what is already known for this call: it bounds what the others have to beat.
    std::vector<std::uint32_t>& unknown = ts_.unknown;  // find_next never nests
    unknown.clear();
    for (std::uint32_t entry : entries) {
        const int i = static_cast<int>(entry);
        const Regex* rx = regex_of(entry);
        if (!rx) continue;
        CacheEntry* e = memory_of(rx);
        if (!e || !known(*e)) {
            unknown.push_back(entry);
        } else if (beats(e->start, i)) {
            best = i;
            best_start = e->start;
            best_region = e->region;
        }
    }
    // Then the others, cheapest first; one that cannot start before the best needs no search.
    for (std::uint32_t entry : unknown) {
        const int i = static_cast<int>(entry);
        if (best != -1 && best_start == pos && i > best) continue;  // it cannot win
        const Regex* rx = regex_of(entry);
        CacheEntry* e = memory_of(rx);
        if (e && known(*e)) {
            // The same regex, in another entry of this scanner, was searched in this scan: its
            // result stands (a search bounded by a new best would also overwrite its groups).
            if (beats(e->start, i)) {
                best = i;
                best_start = e->start;
                best_region = e->region;
            }
            continue;
        }
        // A match that starts after the best cannot win: the search stops there (the next scan
        // goes on from where this one stopped).
        int until = best == -1 || !e ? len : std::min(i < best ? best_start + 1 : best_start, len);
        // Positions whose byte cannot start a match are skipped without searching. (Going on to
        // the end of the line pays when there is no best yet: when no match is possible at
        // all, that is remembered.)
        int from = clear_until(e);
        if (rx->first_only >= 0) {
            const void* at = std::memchr(text + from, rx->first_only, static_cast<std::size_t>(len - from));
            from = at ? static_cast<int>(static_cast<const char*>(at) - text) : len;
        } else if (rx->first_known) {
            while (from < until && !rx->may_start_with(static_cast<unsigned char>(text[from]))) ++from;
            if (from == until && until < len) {
                // No place before the best can start a match.
                e->serial = serial;
                e->from = pos;
                e->start = -1;
                e->until = until;
                continue;
            }
        }
        bool possible = (from < len || !rx->first_known) && !lacks_required(*rx, from);
        if (possible && best != -1 && !(from < best_start || (from == best_start && i < best))) continue;
        int start = -1;
        seam::Groups* region = ts_.scratch;
        if (e) {
            if (!e->region) e->region = seam::new_groups();
            region = e->region;
        }
        if (possible) {
            // A \G pattern must be tried from pos itself.
            int r = rx->search(variant, text, len, e ? from : pos, until, line_ascii_, region, ts_.limits);
            start = r >= 0 ? r : -1;
            // A bound reached ends the search as if nothing matched in the rest of the line.
            if (r != seam::kMismatch) until = len;
        } else {
            until = len;
        }
        if (e) {
            e->serial = serial;
            e->from = pos;
            e->start = start;
            e->until = until;
        }
        if (beats(start, i)) {
            best = i;
            best_start = start;
            best_region = region;
            if (!e) {
                copy_region(region);  // the shared region is used again by the next search
                best_region = nullptr;
            }
        }
    }
    if (best == -1) return false;
    if (best_region) copy_region(best_region);
    matched_rule = sc.rule_ids[static_cast<std::size_t>(best)];
    return true;
}

void ScannerSearch::copy_region(const seam::Groups* r) {
    const int *begins, *ends;
    const int count = seam::read(r, begins, ends);
    caps_.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) caps_[static_cast<std::size_t>(i)] = CaptureIndex{begins[i], ends[i]};
}

}  // namespace sablet::highlight::engine
