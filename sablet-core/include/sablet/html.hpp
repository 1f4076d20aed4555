#pragma once
#include <string>
#include <string_view>

namespace sablet {

// Escapes & < > " ' as &amp; &lt; &gt; &quot; &#039; and leaves everything else as it is.
std::string escape_html(std::string_view text);

}  // namespace sablet
