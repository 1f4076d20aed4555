#pragma once
// Classed syntax highlighting shared by the Markdown renderer and the JSON/YAML views.
#include <string>
#include <string_view>

namespace sablet::highlight {

class Grammar;  // one grammar of the built-in set; owned by the set, lives until exit

// Looks a fence word up: file extensions first, then names, ASCII case-insensitive, whole word;
// the last matching grammar of the set wins. nullptr when nothing matches.
const Grammar* find_grammar(std::string_view word);

// Highlights text line by line into spans whose classes are the scopes' dot parts.
// Exactly one output line (ending in "\n") per source line; CR before LF is dropped.
std::string highlight_to_html(std::string_view text, const Grammar& grammar);

}  // namespace sablet::highlight
