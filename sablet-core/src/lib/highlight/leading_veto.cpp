#include "highlight/leading_veto.hpp"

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

// The index just past the group opening at p[i] ('('), or npos when it does not close.
std::size_t skip_group(std::string_view p, std::size_t i) {
    int depth = 0;
    while (i < p.size()) {
        char c = p[i];
        if (c == '\\') {
            i += 2;
            continue;
        }
        if (c == '[') {
            i = skip_class(p, i);
            if (i == std::string_view::npos) return i;
            continue;
        }
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) return i + 1;
        ++i;
    }
    return std::string_view::npos;
}

// A lookahead body that means the same wherever it is tried on its own: no group that captures
// or sets options, no back-reference, no anchor tied to the search, and enough branches to pay.
bool plain_body(std::string_view b) {
    int branches = 1;
    for (std::size_t i = 0; i < b.size(); ++i) {
        char c = b[i];
        if (c == '\\') {
            if (i + 1 >= b.size()) return false;
            char n = b[i + 1];
            if ((n >= '1' && n <= '9') || n == 'k' || n == 'g' || n == 'G' || n == 'A' || n == 'K' || n == 'z' ||
                n == 'Z')
                return false;
            ++i;
            continue;
        }
        if (c == '[') {
            std::size_t end = skip_class(b, i);
            if (end == std::string_view::npos) return false;
            i = end - 1;
            continue;
        }
        if (c == '|') ++branches;
        if (c == '(') {
            std::string_view rest = b.substr(i);
            if (!(rest.starts_with("(?:") || rest.starts_with("(?=") || rest.starts_with("(?!") ||
                  rest.starts_with("(?<=") || rest.starts_with("(?<!") || rest.starts_with("(?>")))
                return false;
        }
    }
    return branches >= kMinVetoBranches;
}

// True when the pattern has a '|' outside every group, or an option group anywhere.
bool has_top_level_branch_or_option(std::string_view p) {
    int depth = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        char c = p[i];
        if (c == '\\') {
            ++i;
            continue;
        }
        if (c == '[') {
            std::size_t end = skip_class(p, i);
            if (end == std::string_view::npos) return true;
            i = end - 1;
            continue;
        }
        if (c == '(') {
            ++depth;
            if (i + 2 < p.size() && p[i + 1] == '?') {
                char n = p[i + 2];
                if (n == '-' || n == 'i' || n == 'm' || n == 'x' || n == 'W' || n == 'D' || n == 'S' || n == 'P' ||
                    n == 'a' || n == 'y' || n == '#')
                    return true;
            }
        }
        if (c == ')') --depth;
        if (c == '|' && depth == 0) return true;
    }
    return false;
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
