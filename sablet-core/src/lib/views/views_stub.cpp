// Placeholder JSON/YAML views until the exact readers land.
#include "sablet/views.hpp"

namespace sablet {
Outcome parse_json_with_theme(std::string_view, std::optional<std::string_view>) {
    return Outcome::failure("Invalid JSON: not supported yet");
}
Outcome parse_yaml_with_theme(std::string_view, std::optional<std::string_view>) {
    return Outcome::failure("Invalid YAML: not supported yet");
}
Outcome format_json_pretty(std::string_view) { return Outcome::failure("Invalid JSON: not supported yet"); }
}  // namespace sablet
