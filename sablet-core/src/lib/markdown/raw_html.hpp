#pragma once
// The author's raw HTML in GitHub's rendering: kept through GitHub's allowlist, and as harmless as
// the default rendering, which removes it. The written page (the library's own markup with the
// author's pieces at known places) is parsed once as the browser parses it inside the viewer's
// content element, so that what the allowlist sees is what the page will build, and written
// again from that tree: elements and attributes the allowlist keeps, text escaped, comments gone,
// every element closed, nothing past the fragment's own end. Elements the library wrote itself
// (their start tag outside the author's pieces) keep the markup listed in its own table
// (kOwnMarkup in raw_html.cpp); the author's keep GitHub's.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sablet::markdown {

// Where in a written page one piece of the author's raw HTML stands: [begin, end).
struct AuthoredRange {
    std::size_t begin;
    std::size_t end;
};

// The largest page whose raw HTML is kept: a larger one has it removed, as the default rendering
// does, so that the parse tree (some ten times the page) stays bounded.
inline constexpr std::size_t kMaxSanitizedPageBytes = 16u * 1024 * 1024;

// Whether the HTML parser's work on the page stays within its bound. Its scope checks walk the
// open elements, so its time grows with the number of tags times how deeply they nest; a page
// past the bound (thousands of elements nested thousands deep, never a real document) has its
// raw HTML removed instead. An estimate from the tags as written, linear in the page.
bool parse_within_bounds(std::string_view page);

// Where the code placeholders of a page go through the parse: each placeholder byte stands as an
// element of the library's own, written back as the byte; `present` gets the places (in the
// document's order of the placeholders) of those still in the page, which the author's HTML may
// have swallowed (an unclosed template, say).
struct CodePlaceholders {
    char byte;
    std::vector<std::size_t>* present;
};

// The page written again through the allowlist. `authored` is sorted and its ranges do not
// overlap. Link and image targets of the author's elements are kept only with the schemes the
// allowlist names (http, https and mailto links, http and https images, relative targets of
// both); relative and fragment targets are left for the attribute pass that keeps local targets.
// `id` and `name` get the "user-content-" prefix. Never fails; linear in the page apart from the
// HTML parser's own bounded work.
std::string sanitize_page(std::string_view page, const std::vector<AuthoredRange>& authored,
                          std::optional<CodePlaceholders> code = std::nullopt);

// A byte that marks where each raw HTML piece goes in the written page: one UTF-8 never uses that
// the document does not hold and that is not `taken` (the code placeholders' byte). None when the
// document holds them all.
std::optional<char> authored_marker_byte(std::string_view markdown, std::optional<char> taken);

// Gives every p, li and h1-h6 tag of a written page that has no dir attribute dir="auto", so that
// right-to-left paragraphs, items and headings are laid out so. Text of the page is escaped, so
// each "<" starts a tag.
std::string add_auto_direction(std::string_view page);

}  // namespace sablet::markdown
