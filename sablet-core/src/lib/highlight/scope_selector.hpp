#pragma once
// Scope selectors, as injections name where they apply: "L:text.html - comment, source.js string".
// A selector is a list of scope names that must appear in that order in a token's scopes (each
// matching a scope or a dot-separated prefix of one), combined with '-' (not), '|' (or), juxtaposed
// operands (and) and parentheses; a comma separates selectors, each of which may carry a priority
// prefix, L: before the rule's own patterns or R: after them.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sablet::highlight::engine {

struct ScopeSelector {
    enum class Kind { Names, Not, All, Any } kind = Kind::All;
    std::vector<std::string> names;
    std::vector<ScopeSelector> children;

    // Whether the scopes (root first) are selected.
    bool operator()(const std::vector<const std::string*>& scopes) const;
};

// Each comma-separated selector with its priority: -1 for L:, 1 for R:, else 0. Text that is not
// a selector gives what could be read of it; nesting deeper than a hundred levels is cut off.
std::vector<std::pair<ScopeSelector, int>> parse_scope_selectors(std::string_view text);

}  // namespace sablet::highlight::engine
