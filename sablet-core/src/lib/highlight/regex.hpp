#pragma once
// A grammar's regex as the tokenizer searches it: the pattern with \z rewritten for lines that end
// in "\n", compiled lazily once per anchor variant (a \A or \G that may not match reads as a
// character no text holds), and what its text says about where a match can be (regex facts), read
// once before its first search. A search is done natively where that is exact (a keyword list, a
// plain text), in parts for a pattern led by a long negative lookahead, and otherwise through the
// regex seam, trying only the start of the line where nothing else can match.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "highlight/prefilter/literal.hpp"
#include "highlight/prefilter/word_list.hpp"
#include "highlight/regex_seam.hpp"

namespace sablet::highlight::engine {

// Where a match or one of its groups lies in the line; -1 for a group that took no part.
struct CaptureIndex {
    int start;
    int end;
};

struct Regex {
    // What every search looks at comes first.
    mutable std::atomic<seam::Pattern*> compiled[4] = {nullptr, nullptr, nullptr, nullptr};
    int slot = -1;  // index into the per-thread match cache, -1 for uncached (dynamic) regexes
    bool has_anchor = false;
    bool has_backrefs = false;
    bool analysed = false;
    bool first_known = false;  // first_bytes holds every byte a match can start with
    bool line_start = false;   // first_known, and a match can only start at the beginning of the text
    bool native_words = false;  // `words` holds the pattern as a plain keyword list
    short first_only = -1;  // the one byte a match can start with, when there is just one
    std::array<std::uint64_t, 4> first_bytes{};  // as bits
    // Byte sets of which every match holds one at or after its start, packed: `required_count`
    // sets, set k holding required_sizes[k] bytes of required_bytes, one after the other.
    std::uint8_t required_count = 0;
    std::array<std::uint8_t, 8> required_sizes{};
    std::array<unsigned char, 64> required_bytes{};
    // Consecutive bytes that every match holds at or after its start, one from each set.
    std::uint8_t run_length = 0;
    short run_first_only = -1;  // the run's first byte, when its first set has just one
    std::array<std::array<std::uint64_t, 4>, 8> run{};
    std::optional<WordList> words;  // searched without Oniguruma on ASCII lines
    std::optional<Literal> literal;  // plain text, searched without Oniguruma where that is exact
    // A pattern led by a long negative lookahead, searched as its rest with the lookahead's body
    // tried only where the rest matches.
    std::unique_ptr<Regex> veto_rest, veto_body;
    std::string source;

    explicit Regex(std::string_view src);
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;
    ~Regex();

    // Reads the pattern for what lets a search be skipped, done natively or done in parts (first
    // and required bytes, keyword lists, plain text, a leading veto). Done once, before the regex
    // is first searched: a grammar has many patterns that a given text never needs. A grammar's
    // regexes are analysed under its lazy mutex before the scanner that holds them is published,
    // a thread's own regexes at creation.
    void analyse();

    bool may_start_with(unsigned char b) const { return (first_bytes[b >> 6] >> (b & 63)) & 1; }

    // How costly a search is likely to be, to order a scanner's searches: a keyword list or plain
    // text is searched without Oniguruma; otherwise longer patterns (long lookaheads, many
    // alternatives) backtrack more.
    std::size_t search_cost() const { return native_words || literal ? 0 : source.size(); }

    static int variant_index(bool allow_a, bool allow_g) { return (allow_a ? 2 : 0) | (allow_g ? 1 : 0); }

    // The compiled pattern for an anchor variant; nullptr when the pattern does not compile.
    const seam::Pattern* get(int v) const {
        if (!has_anchor) v = 0;
        seam::Pattern* r = compiled[v].load(std::memory_order_acquire);
        if (!r) r = compile_variant(v);
        return r == failed() ? nullptr : r;
    }

    // One search from `from` in a line (`ascii`: the line has no byte >= 0x80) for the leftmost
    // match, which only matters when it starts before `until`: when none does, a later one may or
    // may not be found, and `until` is left at where the search stopped looking (len when it
    // looked at the whole rest of the line). The match's groups go to `groups`. The match's
    // start, or a negative number.
    int search(int variant, const char* text, int len, int from, int& until, bool ascii, seam::Groups* groups,
               seam::Limits* limits) const {
        const bool native = (native_words && ascii) || (literal && literal->exact_for(ascii));
        if (until < len && !native && !line_start) {
            if (veto_rest) {
                const seam::Pattern* rest = veto_rest->get(0);
                const seam::Pattern* veto = veto_body->get(0);
                if (rest && veto) return search_before(rest, veto, text, len, from, until, groups, limits);
            } else if (const seam::Pattern* re = get(variant)) {
                return search_before(re, nullptr, text, len, from, until, groups, limits);
            }
        }
        until = len;
        if (native_words && ascii) {
            int end = 0;
            int start = words->search(text, from, len, end);
            if (start >= 0) {
                int count = words->groups() + 1;
                int *begins, *ends;
                seam::resize(groups, count, begins, ends);
                for (int g = 0; g < count; ++g) {
                    begins[g] = start;
                    ends[g] = end;
                }
            }
            return start;
        }
        if (literal && literal->exact_for(ascii)) {
            int end = 0;
            int start = literal->search(text, from, len, end);
            if (start >= 0) {
                int *begins, *ends;
                seam::resize(groups, literal->groups() + 1, begins, ends);
                begins[0] = start;
                ends[0] = end;
                if (literal->groups()) {
                    begins[1] = literal->text_start(end);
                    ends[1] = end;
                }
            }
            return start;
        }
        if (veto_rest) {
            const seam::Pattern* rest = veto_rest->get(0);
            const seam::Pattern* veto = veto_body->get(0);
            if (rest && veto) return seam::search_vetoed(rest, veto, text, len, from, groups, limits);
        }
        const seam::Pattern* re = get(variant);
        if (!re) return seam::kMismatch;
        if (line_start) {
            // Only a match at the very start is possible: one attempt there, no scan.
            if (from != 0) return -1;
            int r = seam::match_at(re, text, len, 0, groups, limits);
            return r >= 0 ? 0 : r;
        }
        return seam::search(re, text, len, from, groups, limits);
    }

private:
    // Match attempts a search bounded by `until` makes before it searches the rest of the line:
    // each attempt may backtrack as far as a whole search, so a few of them cost no more than one.
    static constexpr int kMaxAttempts = 8;

    // A search whose matches only matter when they start before `until`, as match attempts at the
    // positions whose byte can start a match (the library's search, bounded, would also cut the
    // text a match may read). With `veto`, a match of it at a position rules that position out.
    int search_before(const seam::Pattern* re, const seam::Pattern* veto, const char* text, int len, int from,
                      int& until, seam::Groups* groups, seam::Limits* limits) const {
        int attempts = 0;
        for (int at = from; at < until;) {
            const auto b = static_cast<unsigned char>(text[at]);
            if (!first_known || may_start_with(b)) {
                if (++attempts > kMaxAttempts) {
                    until = len;
                    return veto ? seam::search_vetoed(re, veto, text, len, at, groups, limits)
                                : seam::search(re, text, len, at, groups, limits);
                }
                int r = seam::match_at(re, text, len, at, groups, limits);
                if (r >= 0 && veto) {
                    r = seam::match_at(veto, text, len, at, nullptr, limits);
                    if (r == seam::kMismatch) return at;
                    if (r < 0) return r;
                    r = seam::kMismatch;
                }
                if (r >= 0) return at;
                if (r != seam::kMismatch) return r;
            }
            // On to the next character.
            for (++at; at < until && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;) ++at;
        }
        return seam::kMismatch;
    }

    // Stands for a pattern that does not compile.
    static seam::Pattern* failed() {
        static int dummy;
        return reinterpret_cast<seam::Pattern*>(&dummy);
    }
    std::string variant_source(int v) const;
    seam::Pattern* compile_variant(int v) const;
};

}  // namespace sablet::highlight::engine
