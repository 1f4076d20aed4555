#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace sablet {

// The highlight stylesheet for a theme key ("dark" and "drac" are dark, anything else light).
std::optional<std::string> get_syntax_theme_css(std::string_view theme_key);

}  // namespace sablet
