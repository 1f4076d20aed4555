#pragma once
// Building and counting text in the Markdown tests: documents made of many copies of a piece,
// how often a piece of markup occurs in a rendering, and a viewer's rendering without the
// directions it gives every paragraph, heading and item.
#include <string>
#include <string_view>

namespace markdown_test {

inline std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

inline std::size_t count(std::string_view text, std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

inline std::string without_auto_direction(std::string html) {
    for (std::size_t at; (at = html.find(" dir=\"auto\"")) != std::string::npos;) html.erase(at, 11);
    return html;
}

}  // namespace markdown_test
