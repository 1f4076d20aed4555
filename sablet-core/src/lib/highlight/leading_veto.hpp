#pragma once
// Patterns led by a negative lookahead over a long alternation, like the call detection of C
// grammars, (?!(?:if|for|while|...)\s*\()(?=[A-Z_a-z]\w*\s*\(): Oniguruma tries the whole
// alternation at every position it scans. Such a pattern is searched as the rest of it, and the
// lookahead's body is tried only where the rest matches; where it matches too, that match is
// vetoed and the search goes on after it. The result is the pattern's own leftmost match.
#include <oniguruma.h>

#include <optional>
#include <string>
#include <string_view>

namespace sablet::highlight {

struct LeadingVeto {
    std::string rest;  // the pattern without the lookahead: the same groups, the same numbers
    std::string veto;  // the lookahead's body
};

// Splits a pattern that is one sequence (no '|' outside groups) starting with zero-width
// assertions, one of which is a negative lookahead with an alternation of at least a few
// branches, holding no capturing group, back-reference, anchor or option. nullopt otherwise.
std::optional<LeadingVeto> split_leading_veto(std::string_view pattern);

// The pattern's leftmost match in text[0, len) starting at or after `from`, found with its split
// parts compiled: the start (groups in `region`), ONIG_MISMATCH, or Oniguruma's error. Inline, so
// that code which renames Oniguruma's region type (beside the POSIX regex header) can use it.
inline int search_vetoed(OnigRegex rest, OnigRegex veto, const char* text, int len, int from, OnigRegion* region,
                         OnigMatchParam* mp) {
    const auto* s = reinterpret_cast<const OnigUChar*>(text);
    const auto* e = s + len;
    for (int at = from;;) {
        int r = onig_search_with_param(rest, s, e, s + at, e, region, ONIG_OPTION_NONE, mp);
        if (r < 0) return r;
        int v = onig_match_with_param(veto, s, e, s + r, nullptr, ONIG_OPTION_NONE, mp);
        if (v == ONIG_MISMATCH) return r;
        if (v < 0) return v;  // a retry limit ends the search as it would have ended the whole pattern's
        // Vetoed here: the next candidate starts at the following character.
        at = r + 1;
        while (at < len && (s[at] & 0xC0) == 0x80) ++at;
        if (at > len) return ONIG_MISMATCH;
    }
}

}  // namespace sablet::highlight
