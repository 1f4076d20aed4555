#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace sablet {

// Markdown (CommonMark + tables, footnotes, strikethrough, task lists) to an HTML fragment.
// Raw HTML is removed and link/image targets are restricted to safe schemes. Never fails.
std::string parse_markdown(std::string_view markdown);

// Same as parse_markdown: the theme is accepted and changes nothing (colours come from the
// stylesheet of get_syntax_theme_css).
std::string parse_markdown_with_theme(std::string_view markdown, std::optional<std::string_view> theme);

}  // namespace sablet
