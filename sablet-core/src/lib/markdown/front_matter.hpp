#pragma once
// YAML front matter of a Markdown document, as GitHub shows it: found at the very start of the
// text, between a line "---" and the next line "---" or "...", and written as a compact table of
// its keys and values (class "front-matter"; nested mappings as nested tables, sequences as lists,
// every text escaped). Front matter that is not valid YAML is shown as YAML code instead.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sablet::markdown {

struct FrontMatter {
    std::string_view yaml;   // the text between the two marker lines
    std::size_t length = 0;  // bytes of the document it takes, both marker lines included
    std::size_t lines = 0;   // lines it takes
};

// The front matter that opens `markdown` (after a byte order mark, if any), or nothing when the
// first line is not "---" or no closing line follows.
std::optional<FrontMatter> find_front_matter(std::string_view markdown);

// The table of valid YAML, or nothing when the text is not valid YAML. Empty front matter (or one
// holding only comments or a null) gives an empty string: nothing to show.
std::optional<std::string> front_matter_table(std::string_view yaml);

// The text the Markdown parser reads in place of `markdown`, whose front matter is `found`: valid
// YAML becomes as many empty lines as it took (so that later lines keep their numbers), invalid
// YAML a fenced YAML code block.
std::string without_front_matter(std::string_view markdown, const FrontMatter& found, bool valid);

}  // namespace sablet::markdown
