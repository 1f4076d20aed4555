#pragma once
// The reading of Oniguruma pattern syntax that the prefilter's readers share: stripping known
// spellings off the ends of a pattern, which characters and escapes have a meaning of their own,
// what kind of group an opening parenthesis starts, and walking its characters outside character
// classes (an escape one step, a class skipped whole) to find where a group or a class ends. Each
// reader (regex_facts, literal, word_list, leading_veto) recognises its own shapes with these.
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

// A character that may have a meaning of its own outside a class (a brace has one only where it
// reads as a quantifier).
inline bool is_syntax_char(char c) {
    return c != '\0' && std::string_view("^$.|?*+()[]{}").find(c) != std::string_view::npos;
}

// Whether an escaped character has a meaning of its own: an escaped ASCII letter or digit is a
// class, an anchor, a back-reference, a property or the like, where escaped punctuation stands
// for itself.
inline bool escape_has_meaning(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A character of inline options, (?imx-imx) and (?imx-imx:...), 'y' included: it starts the
// text segment option, y{g} or y{w}.
inline bool is_option_char(char c) {
    return c != '\0' && std::string_view("imx-WDSPay").find(c) != std::string_view::npos;
}

enum class GroupKind {
    Capturing,           // (
    NonCapturing,        // (?:
    Atomic,              // (?>
    LookAhead,           // (?=
    NegativeLookAhead,   // (?!
    LookBehind,          // (?<=
    NegativeLookBehind,  // (?<!
    Named,               // (?<name> or (?'name'
    Comment,             // (?#...)
    Options,             // (?imx-imx: options for the group's own contents
    OptionsToEnd,        // (?imx-imx) options for the rest of the enclosing group
    Unknown,             // another kind (the text segment option y{g} among them), or unfinished
};

struct GroupOpening {
    GroupKind kind;
    std::size_t end;  // just past the opening: past the whole of a Comment and of OptionsToEnd
};

// The kind of group whose opening parenthesis is p[at]; end is npos for Unknown.
GroupOpening read_group_opening(std::string_view p, std::size_t at);

inline bool is_lookaround(GroupKind k) {
    return k == GroupKind::LookAhead || k == GroupKind::NegativeLookAhead || k == GroupKind::LookBehind ||
           k == GroupKind::NegativeLookBehind;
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
