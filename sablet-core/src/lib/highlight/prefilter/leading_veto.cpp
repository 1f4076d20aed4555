#include "highlight/prefilter/leading_veto.hpp"

namespace sablet::highlight {
namespace {

constexpr int kMinVetoBranches = 8;  // fewer branches cost Oniguruma little at each position

// The index just past the character class opening at p[i] ('['), or npos when it does not close.
std::size_t skip_class(std::string_view p, std::size_t i) {
    int depth = 1;
    ++i;
    if (i < p.size() && p[i] == '^') ++i;
    if (i < p.size() && p[i] == ']') ++i;  // a leading ']' is a member
    while (i < p.size()) {
        char c = p[i];
        if (c == '\\') {
            i += 2;
            continue;
        }
        if (c == '[') ++depth;
        if (c == ']' && --depth == 0) return i + 1;
        ++i;
    }
    return std::string_view::npos;
}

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
std::size_t skip_group(std::string_view p, std::size_t i) {
    int depth = 0;
    std::size_t end = std::string_view::npos;
    walk(p, i, [&](std::size_t at, char c, bool escaped) {
        if (escaped) return true;
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) {
            end = at + 1;
            return false;
        }
        return true;
    });
    return end;
}

// A lookahead body that means the same wherever it is tried on its own: no group that captures
// or sets options, no back-reference, no anchor tied to the search, and enough branches to pay.
bool plain_body(std::string_view b) {
    int branches = 1;
    bool plain = walk(b, 0, [&](std::size_t at, char c, bool escaped) {
        if (escaped) return std::string_view("123456789kgGAKzZ").find(c) == std::string_view::npos;
        if (c == '|') ++branches;
        if (c != '(') return true;
        std::string_view rest = b.substr(at);
        return rest.starts_with("(?:") || rest.starts_with("(?=") || rest.starts_with("(?!") ||
               rest.starts_with("(?<=") || rest.starts_with("(?<!") || rest.starts_with("(?>");
    });
    return plain && branches >= kMinVetoBranches;
}

// True when the pattern has a '|' outside every group, or an option group anywhere.
bool has_top_level_branch_or_option(std::string_view p) {
    int depth = 0;
    bool found = false;
    bool whole = walk(p, 0, [&](std::size_t at, char c, bool escaped) {
        if (escaped) return true;
        if (c == '(') {
            ++depth;
            if (at + 2 < p.size() && p[at + 1] == '?' && std::string_view("-imxWDSPay#").find(p[at + 2]) != std::string_view::npos) {
                found = true;
                return false;
            }
        }
        if (c == ')') --depth;
        if (c == '|' && depth == 0) found = true;
        return !found;
    });
    return found || !whole;
}

}  // namespace

std::optional<LeadingVeto> split_leading_veto(std::string_view p) {
    if (has_top_level_branch_or_option(p)) return std::nullopt;
    std::size_t i = 0;
    while (i < p.size()) {
        std::string_view at = p.substr(i);
        if (at.starts_with("\\b") || at.starts_with("\\B")) {
            i += 2;
            continue;
        }
        if (at.starts_with("^")) {
            ++i;
            continue;
        }
        bool ahead = at.starts_with("(?=") || at.starts_with("(?!");
        bool behind = at.starts_with("(?<=") || at.starts_with("(?<!");
        if (!ahead && !behind) break;
        std::size_t end = skip_group(p, i);
        if (end == std::string_view::npos) return std::nullopt;
        if (at.starts_with("(?!")) {
            std::string_view body = p.substr(i + 3, end - 1 - (i + 3));
            if (plain_body(body)) {
                LeadingVeto out;
                out.rest = std::string(p.substr(0, i)) + std::string(p.substr(end));
                out.veto = std::string(body);
                return out;
            }
        }
        i = end;
    }
    return std::nullopt;
}

}  // namespace sablet::highlight
