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

// The marker lines that open `markdown` (after a byte order mark, if any) and what lies between
// them, or nothing when the first line is not "---" or no closing line follows.
std::optional<FrontMatter> find_front_matter(std::string_view markdown);

// What the text between the markers is shown as.
struct FrontMatterView {
    enum class Shown {
        table,    // `table` holds it; empty for front matter of only comments or a null: nothing to show
        code,     // not valid YAML: shown as YAML code
        neither,  // a lone plain text or number, such as prose between two rules: no front matter
    };
    Shown shown = Shown::neither;
    std::string table;
};

// How GitHub shows the text between the markers: a mapping or a list as a table.
FrontMatterView front_matter_view(std::string_view yaml);

// The text the Markdown parser reads in place of `markdown`, whose front matter is `found`: valid
// YAML becomes as many empty lines as it took (so that later lines keep their numbers), invalid
// YAML a fenced YAML code block.
std::string without_front_matter(std::string_view markdown, const FrontMatter& found, bool valid);

}  // namespace sablet::markdown
