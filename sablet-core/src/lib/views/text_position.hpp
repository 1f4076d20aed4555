#pragma once
// Line and column of a byte offset, for reader messages.
#include <cstddef>
#include <string>
#include <string_view>

namespace sablet::views {

// " at line L column C": lines count from 1; the column is the 1-based byte column of the byte at
// `offset`, or, when `offset` is the end of the text, the number of bytes on the last line (so an
// empty text gives "line 1 column 0").
std::string position_suffix(std::string_view text, std::size_t offset);

}  // namespace sablet::views
