/*
 * Returns the escaped text as a new string, built by the appending escaper.
 */
#include "sablet/html.hpp"

namespace sablet {

std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_escaped_html(out, text);
    return out;
}

}  // namespace sablet
