#include "highlight/prefilter/leading_veto.hpp"

#include "highlight/prefilter/pattern_syntax.hpp"

namespace sablet::highlight {
namespace {

constexpr int kMinVetoBranches = 8;  // fewer branches cost Oniguruma little at each position

// A lookahead body that means the same wherever it is tried on its own: no group that captures
// or sets options, no back-reference, no anchor tied to the search, and enough branches to pay.
bool plain_body(std::string_view b) {
    int branches = 1;
    bool plain = walk(b, 0, [&](std::size_t at, char c, bool escaped) {
        if (escaped) return std::string_view("123456789kgGAKzZ").find(c) == std::string_view::npos;
        if (c == '|') ++branches;
        if (c != '(') return true;
        const GroupKind kind = read_group_opening(b, at).kind;
        return kind == GroupKind::NonCapturing || kind == GroupKind::Atomic || is_lookaround(kind);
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
            if (at + 2 < p.size() && p[at + 1] == '?' && (is_option_char(p[at + 2]) || p[at + 2] == '#')) {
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
        if (p[i] != '(') break;
        const GroupOpening opening = read_group_opening(p, i);
        if (!is_lookaround(opening.kind)) break;
        std::size_t end = skip_group(p, i);
        if (end == std::string_view::npos) return std::nullopt;
        if (opening.kind == GroupKind::NegativeLookAhead) {
            std::string_view body = p.substr(opening.end, end - 1 - opening.end);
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
