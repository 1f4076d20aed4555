#pragma once
// Patterns led by a negative lookahead over a long alternation, like the call detection of C
// grammars, (?!(?:if|for|while|...)\s*\()(?=[A-Z_a-z]\w*\s*\(): Oniguruma tries the whole
// alternation at every position it scans. Such a pattern is searched as the rest of it, and the
// lookahead's body is tried only where the rest matches; where it matches too, that match is
// vetoed and the search goes on after it (seam::search_vetoed). The result is the pattern's own
// leftmost match.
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

}  // namespace sablet::highlight
