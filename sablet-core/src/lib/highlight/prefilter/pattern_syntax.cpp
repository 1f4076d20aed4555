#include "highlight/prefilter/pattern_syntax.hpp"

namespace sablet::highlight {

std::size_t skip_class(std::string_view p, std::size_t i) {
    int depth = 1;
    ++i;
    if (i < p.size() && p[i] == '^') ++i;
    if (i < p.size() && p[i] == ']') ++i;  // a leading ']' is a member
    while (i < p.size()) {
        char c = p[i];
        if (c == '\\') {
            i += 2;
            continue;
        }
        if (c == '[') ++depth;
        if (c == ']' && --depth == 0) return i + 1;
        ++i;
    }
    return std::string_view::npos;
}

std::size_t skip_group(std::string_view p, std::size_t i) {
    int depth = 0;
    std::size_t end = std::string_view::npos;
    walk(p, i, [&](std::size_t at, char c, bool escaped) {
        if (escaped) return true;
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) {
            end = at + 1;
            return false;
        }
        return true;
    });
    return end;
}

}  // namespace sablet::highlight
