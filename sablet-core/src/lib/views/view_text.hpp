#pragma once
// What the JSON, YAML and text views show, apart from how it is highlighted: a JSON document laid
// out with its tokens as written, the canonical text of a YAML document, and the markup around the
// body of each view.
#include <string>
#include <string_view>

#include "sablet/outcome.hpp"

namespace sablet::highlight {
class Grammar;
}

namespace sablet::views {

// The text into `text`; a failed outcome ("Invalid JSON: ...", "Invalid YAML: ...") when the
// document does not read. The JSON view shows laid_out_json_text, so that its lines are the lines
// the editor holds; canonical_json_text is format_json_pretty's.
Outcome laid_out_json_text(std::string_view json, std::string& text);
Outcome canonical_json_text(std::string_view json, std::string& text);
Outcome canonical_yaml_text(std::string_view yaml, std::string& text);
// The YAML's own text with "\r\n" and a lone "\r" made "\n"; `problem` is the reader's failure
// ("Invalid YAML: ...") when the text does not read, else empty.
void written_yaml_text(std::string_view yaml, std::string& text, std::string& problem);

// The grammars the views highlight with; a failed outcome names the missing one.
Outcome json_grammar(const highlight::Grammar*& grammar);
Outcome yaml_grammar(const highlight::Grammar*& grammar);

// A highlighted view is head + the highlighted text + tail. A `problem` goes into the outer
// element's `data-parse-error`.
std::string highlighted_head(std::string_view language, std::string_view problem = {});
inline constexpr std::string_view kHighlightedTail = "</code></pre></div>";

// The plain text view is head + the escaped text + tail.
inline constexpr std::string_view kPlainTextHead = "<div class=\"markdown-body\"><pre class=\"plain-text\">";
inline constexpr std::string_view kPlainTextTail = "</pre></div>";

}  // namespace sablet::views
