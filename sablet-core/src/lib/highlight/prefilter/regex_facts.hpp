#pragma once
// Facts read from an Oniguruma pattern's text, each conservative (true of every match): the bytes
// a match can start with, byte sets of which a match holds one, and runs of bytes it holds. A
// search can skip every position whose byte cannot start a match, and a line that lacks a byte a
// match needs has no match at all.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace sablet::highlight {

struct RegexFacts {
    std::array<bool, 256> allowed{};
    std::array<std::uint64_t, 4> mask{};  // the same set as bits
    bool usable = false;  // false: the pattern may match empty or is beyond this analysis
    bool line_start = false;  // usable, and a match can only start at the beginning of the text
    // Byte sets of which every match holds one at or after its start (lookaheads included), for
    // any pattern the analysis understands, empty or not. A text without such a byte ahead of a
    // position has no match from there on.
    std::vector<std::vector<unsigned char>> required;
    // Consecutive bytes, one from each set (as bits), that every match holds at or after its
    // start; empty when the analysis knows none of two bytes or more.
    std::vector<std::array<std::uint64_t, 4>> run;
};

RegexFacts read_regex_facts(std::string_view pattern);

}  // namespace sablet::highlight
