#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace sablet {

// What a caller may ask of the Markdown writer beyond its default output.
struct MarkdownOptions {
    // Also keeps the original target of each link or image that points into the reader's own
    // files (relative, fragment or file: targets) in a `data-target` attribute beside the
    // neutralised href="#" or src="", for a viewer that resolves such targets itself. No browser
    // acts on the attribute, so the output stays as inert as the default one.
    bool keep_targets = false;
    // GitHub's rendering of READMEs and docs on top of the default one: raw HTML kept through an
    // allowlist, front matter, alerts, emoji shortcodes, bare URLs linked and math marked for
    // typesetting, all under the same safety rules. Off, the output is the default one.
    bool github = false;
};

// What the viewer asks for: its own resolution of local targets and GitHub's rendering. One
// place, so the viewer's rendering and `sablet render --viewer` cannot differ.
constexpr MarkdownOptions viewer_markdown_options() { return MarkdownOptions{.keep_targets = true, .github = true}; }

// Markdown (CommonMark + tables, footnotes, strikethrough, task lists) to an HTML fragment.
// Raw HTML is removed and link/image targets are restricted to safe schemes. Never fails.
std::string parse_markdown(std::string_view markdown);
std::string parse_markdown(std::string_view markdown, const MarkdownOptions& options);

// Same as parse_markdown: the theme is accepted and changes nothing (colours come from the
// stylesheet of get_syntax_theme_css).
std::string parse_markdown_with_theme(std::string_view markdown, std::optional<std::string_view> theme);

}  // namespace sablet
