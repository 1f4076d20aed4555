/*
 * Prepares a pattern for searching in stages: construction settles the source text and notes
 * anchors and back-references, analyse() reads search shortcuts from that text, and
 * compile_variant() passes it to the regex seam on first use. analyse() writes plain fields
 * without a lock, so it has to finish before other threads see the object. The compiled slots are
 * atomic and may be filled by several threads at once; each holds null until tried, then a pattern
 * or the failed() marker.
 */
#include "highlight/regex.hpp"

#include <bit>

#include "highlight/prefilter/leading_veto.hpp"
#include "highlight/prefilter/regex_facts.hpp"

namespace sablet::highlight::engine {
namespace {

constexpr const char kNeverChar[] = "\xEF\xBF\xBF";  // U+FFFF: stands in for a disallowed \A or \G

// The one byte of a set, or -1 when it holds none or several.
short only_byte(const std::array<std::uint64_t, 4>& set) {
    int count = 0;
    for (std::uint64_t w : set) count += std::popcount(w);
    if (count != 1) return -1;
    for (std::size_t w = 0; w < 4; ++w) {
        // For a set holding just 'i' (105), word 1 has bit 41 set, which gives 64 + 41 = 105.
        if (set[w]) return static_cast<short>(w * 64 + static_cast<std::size_t>(std::countr_zero(set[w])));
    }
    return -1;
}

}  // namespace

Regex::Regex(std::string_view src) {
    // \z means the very end of the line, before the line break we add.
    std::string out;
    bool rewritten = false;
    std::size_t last = 0;
    for (std::size_t i = 0; i < src.size(); ++i) {
        if (src[i] == '\\' && i + 1 < src.size()) {
            char n = src[i + 1];
            if (n == 'z') {
                out.append(src.substr(last, i - last));
                out += "$(?!\\n)(?<!\\n)";
                last = i + 2;
                rewritten = true;
            } else if (n == 'A' || n == 'G') {
                has_anchor = true;
            }
            ++i;
        }
    }
    if (rewritten) {
        out.append(src.substr(last));
        source = std::move(out);
    } else {
        source = std::string(src);
    }
    for (std::size_t i = 0; i + 1 < source.size(); ++i) {
        if (source[i] == '\\') {
            if (source[i + 1] >= '0' && source[i + 1] <= '9') {
                has_backrefs = true;
                break;
            }
        }
    }
}

Regex::~Regex() {
    for (auto& c : compiled) {
        seam::Pattern* r = c.load();
        if (r && r != failed()) seam::release(r);
    }
}

void Regex::analyse() {
    if (analysed) return;
    analysed = true;
    RegexFacts first = read_regex_facts(source);
    first_known = first.usable;
    line_start = first.line_start;
    first_bytes = first.mask;
    // A disallowed \A or \G reads as the character U+FFFF, which starts with this byte.
    if (has_anchor) first_bytes[3] |= std::uint64_t{1} << (0xEF % 64);
    // Read after the extra bit is added: with an anchor, a set of just 'b' has become two bytes
    // and first_only stays -1.
    if (first_known) first_only = only_byte(first_bytes);
    // Ways to search without Oniguruma, or with less of it, tried in this order.
    if (!has_anchor && !has_backrefs) {
        words = WordList::parse(source);
        if (!words) literal = Literal::parse(source);
        if (!words && !literal) {
            if (auto split = split_leading_veto(source)) {
                // Both halves stay unanalysed: search() takes only their compiled variant 0, which
                // is enough because patterns with anchors never get here.
                veto_rest = std::make_unique<Regex>(split->rest);
                veto_body = std::make_unique<Regex>(split->veto);
            }
        }
    }
    native_words = words.has_value();
    for (const auto& at : first.run) {
        if (run_length == run.size()) break;
        run[run_length++] = at;
    }
    run_first_only = run_length ? only_byte(run[0]) : short{-1};
    std::size_t used = 0;
    for (const auto& set : first.required) {
        // Sets are kept whole or not at all, since a set missing some bytes would rule out lines
        // that do match. With sizes 40 and 30 the second would need 70 of the 64 bytes, so packing
        // ends with one set.
        if (required_count == required_sizes.size() || used + set.size() > required_bytes.size()) break;
        required_sizes[required_count++] = static_cast<std::uint8_t>(set.size());
        for (unsigned char b : set) required_bytes[used++] = b;
    }
}

std::string Regex::variant_source(int v) const {
    bool allow_a = v & 2, allow_g = v & 1;
    std::string out;
    out.reserve(source.size() + 8);
    for (std::size_t i = 0; i < source.size(); ++i) {
        char c = source[i];
        out += c;
        if (c == '\\' && i + 1 < source.size()) {
            char n = source[i + 1];
            if ((n == 'A' && !allow_a) || (n == 'G' && !allow_g)) {
                // The backslash is already in the output, so \Gx under variant 2 becomes a
                // backslash, U+FFFF and x.
                out += kNeverChar;
            } else {
                out += n;
            }
            ++i;
        }
    }
    return out;
}

seam::Pattern* Regex::compile_variant(int v) const {
    seam::Pattern* r = seam::compile(has_anchor ? variant_source(v) : source);
    if (!r) r = failed();
    seam::Pattern* expected = nullptr;
    // Threads may compile the same variant at the same time. The first to store its result wins; a
    // loser frees its own copy and returns the winner's, which the failed exchange left in
    // `expected`.
    if (!compiled[v].compare_exchange_strong(expected, r, std::memory_order_acq_rel)) {
        if (r != failed()) seam::release(r);
        r = expected;
    }
    return r;
}

}  // namespace sablet::highlight::engine
