// The TextMate grammar engine on small hand-written grammars: rule kinds, captures, anchors,
// back-references, and inputs that must not hang it.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "highlight/engine.hpp"

namespace engine = sablet::highlight::engine;
using nlohmann::json;

namespace {

// "text|scope.a scope.b" per token (neighbours with the same scopes merged), tokens joined by "  ".
class Collect : public engine::TokenSink {
public:
    explicit Collect(std::string text) : text_(std::move(text)) {}
    std::vector<std::string> lines;
    void begin_line() override {
        lines.emplace_back();
        last_names_.clear();
        // Offsets are relative to the line; find where it starts in the text.
        line_start_ = next_line_start_;
        std::size_t nl = text_.find('\n', line_start_);
        next_line_start_ = nl == std::string::npos ? text_.size() : nl + 1;
    }
    void token(std::size_t start, std::size_t end, const std::vector<const std::string*>& scopes) override {
        std::string names;
        for (std::size_t i = 1; i < scopes.size(); ++i) {  // the root scope is left out
            if (i > 1) names += ' ';
            names += *scopes[i];
        }
        std::string& l = lines.back();
        std::string text = text_.substr(line_start_ + start, end - start);
        if (!l.empty() && names == last_names_) {
            l.insert(l.size() - last_names_.size() - 1, text);
            return;
        }
        if (!l.empty()) l += "  ";
        l += text + "|" + names;
        last_names_ = names;
    }

private:
    std::string text_;
    std::size_t line_start_ = 0, next_line_start_ = 0;
    std::string last_names_;
};

std::vector<std::string> tokens(const json& grammar, const std::string& text, const engine::GrammarLookup& lookup = nullptr) {
    auto g = engine::compile_grammar(grammar, lookup);
    Collect c(text);
    engine::tokenize(*g, text, c);
    return c.lines;
}

json grammar(json patterns, json repository = json::object()) {
    return json{{"scopeName", "source.t"}, {"patterns", std::move(patterns)}, {"repository", std::move(repository)}};
}

}  // namespace

TEST(HighlightEngine, MatchRuleWithNestedCaptures) {
    json g = grammar(json::parse(R"J([
      {"match": "(\\w+)=(\\d+)", "name": "meta.assign",
       "captures": {"1": {"name": "variable"}, "2": {"patterns": [{"match": "\\d", "name": "digit"}]}}}
    ])J"));
    EXPECT_EQ(tokens(g, "ab=12 x"),
              (std::vector<std::string>{"ab|meta.assign variable  =|meta.assign  12|meta.assign digit   x|"}));
}

TEST(HighlightEngine, BeginEndWithCapturesAndContentName) {
    json g = grammar(json::parse(R"J([
      {"begin": "(\")", "end": "(\")", "name": "string", "contentName": "inner",
       "beginCaptures": {"1": {"name": "open"}}, "endCaptures": {"1": {"name": "close"}},
       "patterns": [{"match": "\\\\.", "name": "escape"}]}
    ])J"));
    EXPECT_EQ(tokens(g, "x \"a\\nb\nc\" y"),
              (std::vector<std::string>{"x |  \"|string open  a|string inner  \\n|string inner escape  b|string inner",
                                        "c|string inner  \"|string close   y|"}));
}

TEST(HighlightEngine, EndPatternBackReferencesTheBegin) {
    // A heredoc: the end line must repeat the word captured by begin (regex characters escaped).
    json g = grammar(json::parse(R"J([
      {"begin": "<<(\\S+)$", "end": "^\\1$", "name": "heredoc", "contentName": "body"}
    ])J"));
    EXPECT_EQ(tokens(g, "<<E.D\nEXD\nE.D\nafter"),
              (std::vector<std::string>{"<<E.D|heredoc", "EXD|heredoc body", "E.D|heredoc", "after|"}));
}

TEST(HighlightEngine, NamesTakeCapturedText) {
    json g = grammar(json::parse(R"J([
      {"match": "@(\\w+)", "name": "tag.$1 ${1:/upcase}.x"}
    ])J"));
    EXPECT_EQ(tokens(g, "@ab"), (std::vector<std::string>{"@ab|tag.ab AB.x"}));
}

TEST(HighlightEngine, GAnchorMatchesOnlyWhereTheLastRuleEnded) {
    json g = grammar(json::parse(R"J([
      {"begin": "@", "end": "(?=\\s|$)", "name": "at",
       "patterns": [{"match": "\\G\\w+", "name": "first"}, {"match": "\\w+", "name": "other"}]}
    ])J"));
    EXPECT_EQ(tokens(g, "@ab.cd"), (std::vector<std::string>{"@|at  ab|at first  .|at  cd|at other"}));
}

TEST(HighlightEngine, SearchesStoppedAtTheBestMatchSoFarChangeNoWinner) {
    struct Case {
        const char* patterns;
        const char* text;
        std::string expected;
    };
    const Case cases[] = {
        // A later rule that starts earlier still wins.
        {R"J([{"match": "b", "name": "bee"}, {"match": "(?=a)(a)", "name": "ay"}])J", "xab", "x|  a|ay  b|bee"},
        // A rule listed first wins a tie, however late its costly search comes.
        {R"J([{"match": "a(?=b|c|d|e|f|g)", "name": "long"}, {"match": "a", "name": "short"}])J", "ab xab",
         "a|long  b x|  a|long  b|"},
        // One regex in two rules of a scanner: the first keeps its match and its groups.
        {R"J([{"match": "(^\\s+)?(//)", "captures": {"2": {"name": "mark"}}, "name": "comment"},
              {"match": "x", "name": "ex"}, {"match": "(^\\s+)?(//)", "name": "again"}])J",
         "a  // b", "a  |  //|comment mark   b|"},
        // More places to try before the best than a stopped search tries one by one.
        {R"J([{"match": "!", "name": "bang"}, {"match": "\\w(?=\\w*#)", "name": "before-hash"}])J",
         "abcdefghijklmnop!x#", "abcdefghijklmnop|  !|bang  x|before-hash  #|"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tokens(grammar(json::parse(c.patterns)), c.text), (std::vector<std::string>{c.expected})) << c.patterns;
    }
}

TEST(HighlightEngine, AAnchorOnlyOnTheFirstLine) {
    json g = grammar(json::parse(R"J([{"match": "\\A#!.*", "name": "shebang"}, {"match": "#.*", "name": "comment"}])J"));
    EXPECT_EQ(tokens(g, "#!/bin/sh\n#!x"), (std::vector<std::string>{"#!/bin/sh|shebang", "#!x|comment"}));
}

TEST(HighlightEngine, WhileRuleContinuesWhileItsPatternMatches) {
    json g = grammar(json::parse(R"J([
      {"begin": "^(>) ", "while": "^(>) ", "name": "quote",
       "beginCaptures": {"1": {"name": "mark"}}, "whileCaptures": {"1": {"name": "mark"}},
       "patterns": [{"match": "\\*\\w+\\*", "name": "em"}]}
    ])J"));
    EXPECT_EQ(tokens(g, "> a *b*\n> c\nd"),
              (std::vector<std::string>{">|quote mark   a |quote  *b*|quote em", ">|quote mark   c|quote", "d|"}));
}

TEST(HighlightEngine, IncludesRepositorySelfAndOtherGrammars) {
    json other = json::parse(R"J({"scopeName": "source.o", "patterns": [{"include": "#num"}],
                                 "repository": {"num": {"match": "\\d+", "name": "num.o"}, "word": {"match": "[a-z]+", "name": "word.o"}}})J");
    json g = grammar(json::parse(R"J([
      {"begin": "\\(", "end": "\\)", "name": "paren", "patterns": [{"include": "$self"}]},
      {"include": "#kw"},
      {"include": "source.o"},
      {"include": "source.o#word"},
      {"include": "source.missing"}
    ])J"),
                     json::parse(R"J({"kw": {"match": "\\bif\\b", "name": "keyword"}})J"));
    auto lookup = [&](std::string_view scope) -> const json* { return scope == "source.o" ? &other : nullptr; };
    EXPECT_EQ(tokens(g, "if (1 (x))", lookup),
              (std::vector<std::string>{"if|keyword   |  (|paren  1|paren num.o   |paren  (|paren paren  x|paren paren word.o  "
                                        ")|paren paren  )|paren"}));
}

TEST(HighlightEngine, ApplyEndPatternLastLetsPatternsWin) {
    json g = grammar(json::parse(R"J([
      {"begin": "<", "end": ">", "name": "a", "applyEndPatternLast": 1, "patterns": [{"match": ">>", "name": "shift"}]},
      {"begin": "\\[", "end": "\\]", "name": "b", "patterns": [{"match": "\\]\\]", "name": "never"}]}
    ])J"));
    EXPECT_EQ(tokens(g, "<>>>[]]"), (std::vector<std::string>{"<|a  >>|a shift  >|a  []|b  ]|"}));
}

TEST(HighlightEngine, RulesThatMatchNothingStillMakeProgress) {
    // Empty matches and begin/end rules that would push forever must not hang a line.
    json g = grammar(json::parse(R"J([
      {"match": "(?=x)", "name": "empty"},
      {"begin": "(?=y)", "end": "(?=y)", "name": "loop"},
      {"begin": "", "end": "", "name": "nothing"},
      {"match": "z", "name": "zed"}
    ])J"));
    auto start = std::chrono::steady_clock::now();
    auto out = tokens(g, "xyz\nzz");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ASSERT_EQ(out.size(), 2u);
}

TEST(HighlightEngine, CatastrophicRegexAndHugeLinesFinishQuickly) {
    json g = grammar(json::parse(R"J([
      {"match": "(a|aa)*(b|c)$", "name": "slow"},
      {"match": "(\\w+\\s?)*;", "name": "slower"},
      {"begin": "\\{", "end": "\\}", "name": "block", "patterns": [{"include": "$self"}]}
    ])J"));
    std::string text = std::string(5000, 'a') + "x\n" + std::string(3000, 'w') + " w w w w w w w w w w w w!\n" +
                       std::string(engine::kMaxLineLength + 5, '{') + "\n" + std::string(4000, '{') + "<&>\n}";
    auto gr = engine::compile_grammar(g, nullptr);
    auto start = std::chrono::steady_clock::now();
    std::string html = engine::to_html(*gr, text);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(std::count(html.begin(), html.end(), '\n'), 5);
    // The over-long line is written as plain escaped text, outside every span.
    std::string long_line = "\n</span>" + std::string(engine::kMaxLineLength + 5, '{') + "\n<span";
    EXPECT_NE(html.find(long_line), std::string::npos);
    EXPECT_NE(html.find("&lt;&amp;&gt;"), std::string::npos);
}

TEST(HighlightEngine, ManySlowLinesStayWithinTheTimeBudget) {
    // Every line makes the regex backtrack up to its limit; the text's time budget cuts it short
    // and the remaining lines come out as plain text, still one per source line.
    json g = grammar(json::parse(R"J([{"match": "(a|aa)*b", "name": "slow"}])J"));
    auto gr = engine::compile_grammar(g, nullptr);
    std::string text;
    for (int i = 0; i < 1500; ++i) text += std::string(60, 'a') + "<b" + std::to_string(i) + "\n";
    auto start = std::chrono::steady_clock::now();
    std::string html = engine::to_html(*gr, text);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    EXPECT_EQ(std::count(html.begin(), html.end(), '\n'), 1500);
    std::string last = "\n" + std::string(60, 'a') + "&lt;b1499\n";
    EXPECT_EQ(html.substr(html.size() - last.size()), last);
}

TEST(HighlightEngine, BrokenRegexesAndGrammarsDoNotFail) {
    json g = grammar(json::parse(R"J([
      {"match": "(unclosed", "name": "bad"},
      {"begin": "[", "end": "x", "name": "bad2"},
      {"include": "#missing"},
      {"include": "#cycle"},
      {"match": "ok", "name": "good"}
    ])J"),
                     json::parse(R"J({"cycle": {"patterns": [{"include": "#cycle"}, {"include": "$self"}]}})J"));
    EXPECT_EQ(tokens(g, "ok (unclosed"), (std::vector<std::string>{"ok|good   (unclosed|"}));
}

TEST(HighlightEngine, HtmlClassesEscapingAndLineStructure) {
    json g = grammar(json::parse(R"J([{"match": "\"[^\"]*\"", "name": "string.quoted.double"}])J"));
    auto gr = engine::compile_grammar(g, nullptr);
    EXPECT_EQ(engine::to_html(*gr, "a \"<&>'\" b\r\n\r\nc"),
              "<span class=\"source t\">a <span class=\"string quoted double\">&quot;&lt;&amp;&gt;&#039;&quot;</span> b\n"
              "\n"
              "c\n</span>");
    EXPECT_EQ(engine::to_html(*gr, ""), "");
    EXPECT_EQ(engine::to_html(*gr, "\n"), "<span class=\"source t\">\n</span>");
    // Bytes that are not UTF-8 are shown as U+FFFD.
    EXPECT_EQ(engine::to_html(*gr, "a\xff"), "<span class=\"source t\">a\xEF\xBF\xBD\n</span>");
}

TEST(HighlightEngine, RepeatedLinesFollowTheStateTheyStartIn) {
    json g = grammar(json::parse(R"J([{"begin": "/\\*", "end": "\\*/", "name": "comment"}])J"));
    // The same line inside and outside a comment, twice each, so remembered lines are reused.
    EXPECT_EQ(tokens(g, "a /* b\nc */ d\nc */ d\na /* b\nc */ d\nc */ d"),
              (std::vector<std::string>{"a |  /* b|comment", "c */|comment   d|", "c */ d|", "a |  /* b|comment",
                                        "c */|comment   d|", "c */ d|"}));
}

TEST(HighlightEngine, HtmlWrittenInPiecesJoinsToTheWhole) {
    json g = grammar(json::parse(R"J([{"begin": "/\\*", "end": "\\*/", "name": "comment.block"},
                                      {"match": "\\d+", "name": "constant.numeric"}])J"));
    auto gr = engine::compile_grammar(g, nullptr);
    // Comments open over several lines, so spans stay open where pieces are cut.
    std::string text;
    for (int i = 0; text.size() < 300 * 1024; ++i) {
        text += "x = " + std::to_string(i) + " /* <open>\n";
        text += i % 3 ? "still & inside\n" : "\n";
        text += "*/ y\n";
    }
    std::string joined;
    int pieces = 0;
    engine::write_html(*gr, text, [&](std::string_view piece) {
        ++pieces;
        joined += piece;
    });
    EXPECT_GT(pieces, 2);
    EXPECT_EQ(joined, engine::to_html(*gr, text));
    engine::write_html(*gr, "", [&](std::string_view) { ADD_FAILURE() << "no piece for no text"; });
}

// A thread keeps the lines it has tokenized with a grammar from one text to the next: what a text
// gives must not depend on what the thread highlighted before, even with scopes named from
// captures and end patterns made from back-references, which live in that memory too.
TEST(HighlightEngine, LinesRememberedFromEarlierTextsGiveWhatAFreshThreadGives) {
    json g = grammar(json::parse(R"J([
      {"begin": "<<(\\w+)", "end": "^\\1$", "name": "string.heredoc.$1", "patterns": [{"match": "\\$\\w+", "name": "variable"}]},
      {"match": "\\b(if|else)\\b", "name": "keyword"}
    ])J"));
    auto gr = engine::compile_grammar(g, nullptr);
    const std::vector<std::string> texts = {
        "if x\n<<EOT\na $b\nEOT\nelse\nif x\n",
        "else\n<<END\nEOT\na $b\nEND\na $b\nif x\n",
        "x\n<<EOT\nelse\nEND\nEOT\nif x\n<<END\nif x\n",
    };
    std::vector<std::string> fresh(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::thread t([&] { fresh[i] = engine::to_html(*gr, texts[i]); });
        t.join();
    }
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(engine::to_html(*gr, texts[i]), fresh[i]) << "text " << i;
    }
}
