/*
 * Reduces a pattern that is only fixed ASCII text, perhaps in one capturing group and after
 * optional white space, to that text and two flags, and finds it with memmem. Anything parse
 * cannot take literally gives nullopt.
 */
#include "highlight/prefilter/literal.hpp"

#include <cstring>

#include "highlight/prefilter/pattern_syntax.hpp"

namespace sablet::highlight {
namespace {

bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::optional<Literal> Literal::parse(std::string_view p) {
    Literal lit;
    // The possessive form is tried before `\s*`, its own prefix, which would leave the `+` behind.
    lit.spaced_ = strip(p, "\\s*+") || strip(p, "(?>\\s*)") || strip(p, "\\s*");
    if (p.starts_with("(") && p.ends_with(")")) {
        if (read_group_opening(p, 0).kind != GroupKind::Capturing) return std::nullopt;
        lit.capture_ = true;
        p = p.substr(1, p.size() - 2);
    }
    for (std::size_t i = 0; i < p.size(); ++i) {
        auto c = static_cast<unsigned char>(p[i]);
        if (c >= 0x80 || c < 0x20) return std::nullopt;
        if (c == '\\') {
            // Also refuses `(a\)`, whose last parenthesis is escaped: cutting it off leaves `a\`.
            if (i + 1 >= p.size()) return std::nullopt;
            auto n = static_cast<unsigned char>(p[++i]);
            if (n >= 0x80 || n < 0x20 || escape_has_meaning(static_cast<char>(n))) return std::nullopt;
            lit.text_ += static_cast<char>(n);
            continue;
        }
        if (is_syntax_char(static_cast<char>(c))) return std::nullopt;
        lit.text_ += static_cast<char>(c);
    }
    // A possessive `\s*+` would swallow a leading space of the text and never match, where memmem
    // would still find it.
    if (lit.text_.empty() || is_space(static_cast<unsigned char>(lit.text_[0]))) return std::nullopt;
    return lit;
}

int Literal::search(const char* text, int from, int len, int& end) const {
    if (from < 0) from = 0;
    const auto n = static_cast<int>(text_.size());
    if (len - from < n) return -1;
    const void* hit = memmem(text + from, static_cast<std::size_t>(len - from), text_.data(), text_.size());
    if (!hit) return -1;
    int at = static_cast<int>(static_cast<const char*>(hit) - text);
    end = at + n;
    // The white space run in front belongs to the match, from where the search began at most.
    if (spaced_) {
        while (at > from && is_space(static_cast<unsigned char>(text[at - 1]))) --at;
    }
    // For `\s*\{` in `x  {`, searching from 0 gives 1 and from 2 gives 2; `end` is 4 both times.
    return at;
}

}  // namespace sablet::highlight
