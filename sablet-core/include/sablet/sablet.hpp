#pragma once
// The rendering library: Markdown, JSON and YAML to HTML with class-annotated highlighting.
#include "sablet/document.hpp"
#include "sablet/html.hpp"
#include "sablet/line_ranges.hpp"
#include "sablet/utf8.hpp"
#include "sablet/markdown.hpp"
#include "sablet/outcome.hpp"
#include "sablet/themes.hpp"
#include "sablet/views.hpp"

namespace sablet {
inline constexpr const char* kVersion = "1.4.4";
}
