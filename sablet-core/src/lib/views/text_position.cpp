/*
 * Turns a byte offset into line and column text by one scan for line feeds.
 */
#include "views/text_position.hpp"

#include <algorithm>

namespace sablet::views {

std::string position_suffix(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    // In "ab\ncd", offset 4 gives line_start 3, so column 4 - 3 + 1 = 2.
    std::size_t column = offset - line_start + (offset < text.size() ? 1 : 0);
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace sablet::views
