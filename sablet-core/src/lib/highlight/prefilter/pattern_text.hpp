#pragma once
// Small steps shared by the readers that recognise special shapes of pattern source text.

#include <string_view>

namespace sablet::highlight {

// Removes `prefix` from the front of `s` when it is there; says whether it was.
inline bool strip(std::string_view& s, std::string_view prefix) {
    if (!s.starts_with(prefix)) return false;
    s.remove_prefix(prefix.size());
    return true;
}

// Removes `suffix` from the end of `s` when it is there; says whether it was.
inline bool strip_suffix(std::string_view& s, std::string_view suffix) {
    if (!s.ends_with(suffix)) return false;
    s.remove_suffix(suffix.size());
    return true;
}

}  // namespace sablet::highlight
