#pragma once
#include <optional>
#include <string_view>

#include "sablet/outcome.hpp"

namespace sablet {

// Which text a JSON or YAML view shows: the document as its author wrote it (JSON laid out by
// layout_json; YAML its own text, comments, anchors, tags and quoting included) or its canonical
// form (format_json_pretty's text; the YAML value tree written again).
enum class DataForm { AsWritten, Canonical };

// JSON read exactly, laid out as layout_json does and highlighted. Errors start with "Invalid JSON: ".
Outcome parse_json_with_theme(std::string_view json, std::optional<std::string_view> theme);

// YAML read into a value tree, written in canonical layout and highlighted. Errors start with "Invalid YAML: ".
Outcome parse_yaml_with_theme(std::string_view yaml, std::optional<std::string_view> theme);

// The canonical JSON text (format_json_pretty's) highlighted. Errors start with "Invalid JSON: ".
Outcome parse_json_canonical(std::string_view json);

// YAML's own text highlighted, its line breaks made line feeds so that its lines are the lines an
// editor holds. A text that does not read as YAML is shown all the same, coloured as far as the
// grammar goes: the view's outer element then carries the reader's message ("Invalid YAML: ...
// at line L column C") in its `data-parse-error` attribute. Fails only without a YAML grammar.
Outcome show_yaml_as_written(std::string_view yaml);

// The canonical JSON text: two-space indentation, keys sorted with the last of a repeated key
// kept, numbers and strings rewritten in one form, no final line break.
Outcome format_json_pretty(std::string_view json);

// The JSON text with only its white space changed, which the JSON view shows and the editor
// saves: laid out as format_json_pretty's text is (two-space indentation, one element or member
// per line, `"key": value`, "[]" and "{}" for empty containers), with member order, repeated
// keys, every number's digits and every string's escapes exactly as written. White space before
// the value is dropped; the text ends with one line break when the white space after the value
// holds one (a line feed or a carriage return), and with none otherwise. Line breaks are line
// feeds. Laying out a laid-out text gives it back unchanged. Fails on the same texts and with the
// same messages as format_json_pretty ("Invalid JSON: ...", nesting 128 deep refused); one pass
// over the text, holding no value tree.
Outcome layout_json(std::string_view json);

}  // namespace sablet
