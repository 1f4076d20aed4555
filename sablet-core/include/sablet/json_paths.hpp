#pragma once
// Where a line of a laid-out JSON text stands in its document, read from the layout alone: two
// spaces of indentation a level, one member or element a line, a container opened at the end of
// its first line and closed at the start of its last, as layout_json and format_json_pretty write
// it. The text is not read as JSON again: a query scans from its line up to the line's parents,
// or down to the end of its value, and holds nothing. Lines are 0-based and end at "\n".
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sablet {

// The path of the value that starts on `line`, or that `line` closes: "." for the top value, then
// `.key` for a key that is an identifier ([A-Za-z_$][A-Za-z0-9_$]*), `["key"]` for any other key
// (the key as written, escapes kept, so the path reads back as JSON), `[n]` for an element.
// nullopt for a line past the text's end.
std::optional<std::string> json_path_at(std::string_view text, std::size_t line);

// The text of that value: its lines as laid out, without the key before it or the comma after it,
// each line's indentation less the first line's. nullopt for a line past the text's end.
std::optional<std::string> json_value_at(std::string_view text, std::size_t line);

// A container that spans several lines: its first and last line, whether it is an array, and
// how many members or elements it holds.
struct JsonFold {
    std::size_t first = 0;
    std::size_t last = 0;
    bool array = false;
    std::size_t children = 0;
};

// Every container of the text that spans several lines, in the order of their first lines (an
// enclosing container before what it holds), read in one pass over the lines. A container left
// open at the text's end closes on its last line.
std::vector<JsonFold> json_folds(std::string_view text);

// The blocks of a YAML text as written, in the same form, read from its indentation: a key whose
// value is a block below it (a mapping, or a sequence), and a sequence entry whose content goes
// on below its first line (counted as a mapping). Comments and blank lines take no part; the
// lines of a block scalar begin no blocks.
std::vector<JsonFold> yaml_folds(std::string_view text);

}  // namespace sablet
