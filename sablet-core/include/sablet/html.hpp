#pragma once
// The library's one HTML escaper, for text in elements and in quoted attribute values.
#include <string>
#include <string_view>

namespace sablet {

// Escapes & < > " ' as &amp; &lt; &gt; &quot; &#039; and leaves everything else as it is.
std::string escape_html(std::string_view text);

// The same, appended to `out`. Inline: the highlighter calls it for every token.
inline void append_escaped_html(std::string& out, std::string_view text) {
    // Runs without special characters are copied whole.
    const char* p = text.data();
    const char* run = p;
    const char* end = p + text.size();
    for (; p < end; ++p) {
        const char* rep;
        switch (*p) {
            case '&': rep = "&amp;"; break;
            case '<': rep = "&lt;"; break;
            case '>': rep = "&gt;"; break;
            case '"': rep = "&quot;"; break;
            case '\'': rep = "&#039;"; break;
            default: continue;
        }
        out.append(run, static_cast<std::size_t>(p - run));
        out += rep;
        run = p + 1;
    }
    out.append(run, static_cast<std::size_t>(end - run));
}

}  // namespace sablet
