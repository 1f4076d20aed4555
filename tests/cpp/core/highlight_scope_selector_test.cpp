// Scope selectors, as injections use them: which scope lists a selector picks, the priorities of
// L: and R:, and how an injection competes with the rule's own patterns in the tokenizer.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "highlight/engine.hpp"
#include "highlight/scope_selector.hpp"

namespace engine = sablet::highlight::engine;
using nlohmann::json;

namespace {

bool selects(const std::string& selector, const std::vector<std::string>& scopes) {
    auto parsed = engine::parse_scope_selectors(selector);
    std::vector<const std::string*> list;
    for (const std::string& s : scopes) list.push_back(&s);
    for (const auto& [sel, priority] : parsed) {
        if (sel(list)) return true;
    }
    return false;
}

// The scopes of each token of one line, "text|innermost scope", tokens joined by "  ".
class Innermost : public engine::TokenSink {
public:
    explicit Innermost(std::string line) : line_(std::move(line)) {}
    std::string out;
    void begin_line() override {}
    void token(std::size_t start, std::size_t end, const std::vector<const std::string*>& scopes) override {
        if (!out.empty()) out += "  ";
        out += line_.substr(start, end - start) + "|" + *scopes.back();
    }

private:
    std::string line_;
};

}  // namespace

TEST(ScopeSelector, SelectsByNestingPrefixAlternativesAndExclusions) {
    struct Case {
        const char* selector;
        std::vector<std::string> scopes;  // root first
        bool want;
    };
    const std::vector<Case> cases = {
        // Names in order, each anywhere deeper than the one before; a name matches whole dot parts.
        {"source.js string", {"source.js", "meta.block.js", "string.quoted.double.js"}, true},
        {"string source.js", {"source.js", "string.quoted.double.js"}, false},
        {"source.js", {"source.js.embedded.html"}, true},
        {"source.js", {"source.jsx"}, false},
        {"string.quoted", {"source.c", "string"}, false},
        {"source.c string", {"source.c"}, false},
        // Exclusions.
        {"text.html - comment", {"text.html.basic", "string.quoted"}, true},
        {"text.html - comment", {"text.html.basic", "comment.block.html"}, false},
        {"- comment", {"source.c"}, true},
        {"source.c - (comment | string)", {"source.c", "string.quoted"}, false},
        {"source.c - (comment | string)", {"source.c", "keyword"}, true},
        // Alternatives: ',' between selectors, '|' or ',' in parentheses. As in the reference
        // engine, a '|' outside parentheses ends the selector.
        {"(comment | string)", {"source.c", "string.quoted"}, true},
        {"(comment | string)", {"source.c", "keyword"}, false},
        {"comment, string", {"source.c", "string.quoted"}, true},
        {"comment | string", {"source.c", "string.quoted"}, false},
        // Conjunction of operands: both must hold.
        {"(source.c) (string)", {"source.c", "string"}, true},
        {"(source.c) (string)", {"source.c"}, false},
        // Nothing that reads as a name selects everything; text that is no selector selects nothing.
        {"", {"source.c"}, false},
        {"(", {"source.c"}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(selects(c.selector, c.scopes), c.want) << "selector: " << c.selector;
}

TEST(ScopeSelector, PrioritiesFromLeftAndRightPrefixes) {
    auto parsed = engine::parse_scope_selectors("L:text.html - comment, R:source.js string, source.c, L:(a | b)");
    ASSERT_EQ(parsed.size(), 4u);
    EXPECT_EQ(parsed[0].second, -1);
    EXPECT_EQ(parsed[1].second, 1);
    EXPECT_EQ(parsed[2].second, 0);
    EXPECT_EQ(parsed[3].second, -1);
    std::string html = "text.html.basic", comment = "comment.block";
    EXPECT_TRUE(parsed[0].first({&html}));
    EXPECT_FALSE(parsed[0].first({&html, &comment}));
}

// An injection's match wins over the rule's own when it starts earlier; at the same start the
// rule's own wins unless the injection's selector has the L: prefix. Exclusions keep an injection
// out of the scopes they name.
TEST(ScopeSelector, InjectionsCompeteWithTheRulesOwnPatterns) {
    auto tokenize_with = [](const std::string& selector, const std::string& line) {
        json g = json::parse(R"J({
          "scopeName": "source.t",
          "patterns": [
            {"match": "ab", "name": "own.ab"},
            {"begin": "\"", "end": "\"", "name": "string.t"}
          ]})J");
        g["injections"][selector] = json::parse(R"J({"patterns": [{"match": "a", "name": "injected.a"}]})J");
        auto compiled = engine::compile_grammar(g, nullptr);
        Innermost sink(line + "\n");
        engine::tokenize(*compiled, line, sink);
        return sink.out;
    };
    EXPECT_EQ(tokenize_with("source.t", "xab"), "x|source.t  ab|own.ab");          // a tie: the rule's own
    EXPECT_EQ(tokenize_with("R:source.t", "xab"), "x|source.t  ab|own.ab");
    EXPECT_EQ(tokenize_with("L:source.t", "xab"), "x|source.t  a|injected.a  b|source.t");
    EXPECT_EQ(tokenize_with("source.t", "a b"), "a|injected.a   b|source.t");      // only the injection matches
    EXPECT_EQ(tokenize_with("L:source.t - string", "\"ab\""), "\"|string.t  ab|string.t  \"|string.t");
    EXPECT_EQ(tokenize_with("L:source.t string", "\"ab\"b"), "\"|string.t  a|injected.a  b|string.t  \"|string.t  b|source.t");
}
