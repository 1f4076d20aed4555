#pragma once
// Scope names as the engine holds them: each name interned once with the opening tag the HTML
// writer gives it, scope lists as chains of shared nodes (a node per distinct list, so that two
// tokens with the same scopes point to the same node), and the name or contentName of a rule,
// split into scopes once unless it refers to captures ($1, ${2:/downcase}).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sablet::highlight::engine {

struct Scope {
    std::string name;
    std::string open_tag;  // <span class="a b c">
};

// The opening tag of a scope: its dot-separated parts become classes.
std::string make_open_tag(std::string_view name);

// Spans nest at most this deep in the HTML. A browser's parser puts an element that would stand
// more than 512 levels deep beside its parent instead of inside it, so the text after its end
// goes in before it, out of order; a grammar that leaves scopes open (brackets in YAML plain
// scalars, say) reaches thousands of levels. Deeper scopes are shown by their ancestor at this
// depth, which leaves room for the page's own elements around the code.
inline constexpr int kMaxSpanDepth = 400;

struct ScopeNode {
    const ScopeNode* parent;
    const Scope* scope;
    int depth;
    std::uint32_t index;  // its place among the tokenizer's nodes
    const ScopeNode* shown;  // itself, or its ancestor at kMaxSpanDepth when deeper
};

// A name or contentName: null, static (split into scopes once) or with $n references.
struct NameSpec {
    bool present = false;
    bool dynamic = false;
    std::string raw;
    std::vector<const Scope*> scopes;
};

// Whether a name refers to captures: $n, or ${n:/downcase} and ${n:/upcase}.
bool has_capture_refs(std::string_view s);

}  // namespace sablet::highlight::engine
