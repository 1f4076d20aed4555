#pragma once
// A conservative look at an Oniguruma pattern: the bytes a match can start with. A search can skip
// every position whose byte is not in the set, and a line holding none of them has no match.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace sablet::highlight {

struct FirstBytes {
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

FirstBytes analyse_first_bytes(std::string_view pattern);

}  // namespace sablet::highlight
