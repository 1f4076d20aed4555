#pragma once
#include <optional>
#include <string_view>

#include "sablet/outcome.hpp"

namespace sablet {

// JSON read exactly, written in canonical layout and highlighted. Errors start with "Invalid JSON: ".
Outcome parse_json_with_theme(std::string_view json, std::optional<std::string_view> theme);

// YAML read into a value tree, written in canonical layout and highlighted. Errors start with "Invalid YAML: ".
Outcome parse_yaml_with_theme(std::string_view yaml, std::optional<std::string_view> theme);

// The canonical JSON text (two-space indentation, sorted keys) that the JSON view shows.
Outcome format_json_pretty(std::string_view json);

}  // namespace sablet
