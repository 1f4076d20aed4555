/*
 * Finds where groups and character classes open and end by scanning indexes, without building a
 * tree. The two skippers count nesting depth up to the matching close; skip_group goes through
 * walk, which hands each class to skip_class, so parentheses inside brackets never count. A
 * construct that does not close gives npos, so test the result before indexing with it.
 */
#include "highlight/prefilter/pattern_syntax.hpp"

namespace sablet::highlight {

GroupOpening read_group_opening(std::string_view p, std::size_t at) {
    constexpr std::size_t npos = std::string_view::npos;
    std::size_t i = at + 1;
    if (i >= p.size() || p[i] != '?') return {GroupKind::Capturing, i};
    if (++i >= p.size()) return {GroupKind::Unknown, npos};
    switch (p[i]) {
        case ':': return {GroupKind::NonCapturing, i + 1};
        case '>': return {GroupKind::Atomic, i + 1};
        case '=': return {GroupKind::LookAhead, i + 1};
        case '!': return {GroupKind::NegativeLookAhead, i + 1};
        case '#': {
            std::size_t close = p.find(')', i);
            if (close == npos) return {GroupKind::Unknown, npos};
            return {GroupKind::Comment, close + 1};
        }
        case '<':
            // Lookbehinds are tested first, or their openings would be read as the start of a
            // name.
            if (i + 1 < p.size() && p[i + 1] == '=') return {GroupKind::LookBehind, i + 2};
            if (i + 1 < p.size() && p[i + 1] == '!') return {GroupKind::NegativeLookBehind, i + 2};
            [[fallthrough]];
        case '\'': {
            std::size_t close = p.find(p[i] == '<' ? '>' : '\'', i + 1);
            if (close == npos) return {GroupKind::Unknown, npos};
            return {GroupKind::Named, close + 1};
        }
        default: {
            // Stopping at 'y' makes (?y{g}) Unknown, while (?i-m:a) gives Options with end 6.
            std::size_t j = i;
            while (j < p.size() && is_option_char(p[j]) && p[j] != 'y') ++j;
            if (j >= p.size() || (p[j] != ':' && p[j] != ')')) return {GroupKind::Unknown, npos};
            return {p[j] == ')' ? GroupKind::OptionsToEnd : GroupKind::Options, j + 1};
        }
    }
}

std::size_t skip_class(std::string_view p, std::size_t i) {
    int depth = 1;
    ++i;
    if (i < p.size() && p[i] == '^') ++i;
    if (i < p.size() && p[i] == ']') ++i;  // a leading ']' is a member
    while (i < p.size()) {
        char c = p[i];
        if (c == '\\') {
            // A trailing backslash puts i past the size, which ends the loop with npos.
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
    // The walk visits the opening parenthesis too, taking depth from 0 to 1; (a[)]\)) from 0 gives
    // 8.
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
