#pragma once
// The library's one HTML escaper, for text in elements and in quoted attribute values.
#include <string>
#include <string_view>

namespace sablet {

// Escapes & < > " ' as &amp; &lt; &gt; &quot; &#039; and leaves everything else as it is.
std::string escape_html(std::string_view text);

// The same, appended to `out`.
void append_escaped_html(std::string& out, std::string_view text);

}  // namespace sablet
