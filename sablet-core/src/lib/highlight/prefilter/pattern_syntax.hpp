#pragma once
// The reading of Oniguruma pattern syntax that the prefilter's readers share: stripping known
// spellings off the ends of a pattern, and walking its characters outside character classes
// (an escape one step, a class skipped whole) to find where a group or a class ends. Each reader
// (regex_facts, literal, word_list, leading_veto) recognises its own shapes with these.
#include <cstddef>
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

// The index just past the character class opening at p[i] ('['), or npos when it does not close.
std::size_t skip_class(std::string_view p, std::size_t i);

// Calls visit(i, c, escaped) for each character of p from `from` on outside character classes,
// an escape being one step with c the escaped character. False when visit returns false (which
// stops the walk) or the pattern ends inside an escape or a class.
template <class Visit>
bool walk(std::string_view p, std::size_t from, Visit&& visit) {
    for (std::size_t i = from; i < p.size(); ++i) {
        if (p[i] == '\\') {
            if (i + 1 >= p.size() || !visit(i, p[i + 1], true)) return false;
            ++i;
        } else if (p[i] == '[') {
            std::size_t end = skip_class(p, i);
            if (end == std::string_view::npos) return false;
            i = end - 1;
        } else if (!visit(i, p[i], false)) {
            return false;
        }
    }
    return true;
}

// The index just past the group opening at p[i] ('('), or npos when it does not close.
std::size_t skip_group(std::string_view p, std::size_t i);

}  // namespace sablet::highlight
