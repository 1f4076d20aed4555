// YAML view: core-schema reading, canonical block text, errors, alias bound, highlighted block.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "sablet/document.hpp"
#include "sablet/html.hpp"
#include "sablet/views.hpp"
#include "views/yaml_doc.hpp"
#include "views_test_util.hpp"

namespace {

using sablet::views::read_yaml;
using sablet::views::write_yaml;
using sablet::views::YamlDoc;

// The canonical text, or "ERROR: " and the reader's message.
std::string canonical(std::string_view yaml) {
    YamlDoc doc;
    std::string error;
    if (!read_yaml(yaml, doc, error)) return "ERROR: " + error;
    std::string out;
    write_yaml(doc, out);
    return out;
}

struct Case {
    const char* input;
    const char* canonical;
};

TEST(YamlView, CanonicalText) {
    const Case cases[] = {
        // Key order kept, comments gone, layout normalised.
        {"# head\nzeta: 1   # one\nalpha:    two\nmid:\n    - a\n    -   b\n", "zeta: 1\nalpha: two\nmid:\n- a\n- b\n"},
        // Aliases show the anchored content again in full.
        {"base: &b {x: 1, y: [2, 3]}\ncopy: *b\n", "base:\n  x: 1\n  y:\n  - 2\n  - 3\ncopy:\n  x: 1\n  y:\n  - 2\n  - 3\n"},
        // Strings that would read as another type are single-quoted; the same words plain are that type.
        {"a: 'true'\nb: \"null\"\nc: '123'\nd: true\ne: null\nf: 123\ng: yes\nh: 'yes'\ni: ''\nj: ~\nk:\nl: '1.5'\n",
         "a: 'true'\nb: 'null'\nc: '123'\nd: true\ne: null\nf: 123\ng: yes\nh: yes\ni: ''\nj: null\nk: null\nl: '1.5'\n"},
        // Core schema numbers.
        {"[0x1F, 0o17, +7, -0, 007, 1.50, 1e2, 1., .5, -.inf, .Inf, .NaN, 1e999, 12345678901234567890123, 0x, 1_000]",
         "- 31\n- 15\n- 7\n- 0\n- 7\n- 1.5\n- 100.0\n- 1.0\n- 0.5\n- -.inf\n- .inf\n- .nan\n- .inf\n"
         "- 1.2345678901234568e22\n- 0x\n- 1_000\n"},
        {"[True, FALSE, Null, NULL, tRUE, nul]", "- true\n- false\n- null\n- null\n- tRUE\n- nul\n"},
        // Quoting of strings that plain text would misread.
        {"[\"- a\", \"a: b\", \"a #b\", \" lead\", \"trail \", \"#c\", \"*x\", \"---\", \"key:\", \"it's\", \"a:b\", \"-x\"]",
         "- '- a'\n- 'a: b'\n- 'a #b'\n- ' lead'\n- 'trail '\n- '#c'\n- '*x'\n- '---'\n- 'key:'\n- it's\n- a:b\n- -x\n"},
        {"- \"tab\\tand\\x01\"\n- \"caf\\u00e9 ü\"\n- \"\\r\"\n", "- \"tab\\tand\\x01\"\n- café ü\n- \"\\r\"\n"},
        // Multi-line strings as literal block scalars, with the chomping that keeps them exact.
        {"a: \"one\\ntwo\\n\"\nb: \"one\\ntwo\"\nc: \"one\\n\\n\"\nd: \"\\n\"\ne: \" x\\ny\"\n",
         "a: |\n  one\n  two\nb: |-\n  one\n  two\nc: |+\n  one\n\nd: \"\\n\"\ne: \" x\\ny\"\n"},
        {"- |2\n   indented\n  body\n", "- \" indented\\nbody\\n\"\n"},
        // Nested collections: compact items, sequences under a key at the key's column.
        {"- - a\n  - b\n- k: v\n  j: [1]\n- {}\n- []\nx: 1\n", "ERROR"},
        {"- - a\n  - b\n- k: v\n  j: [1]\n- {}\n- []\n", "- - a\n  - b\n- k: v\n  j:\n  - 1\n- {}\n- []\n"},
        // Any value as a key; complex keys in the explicit form.
        {"? [a, b]\n: c\n? {x: y}\n: [1, 2]\n1: int\nnull: nothing\n[]: empty\n\"two\\nlines\": k\n",
         "? - a\n  - b\n: c\n? x: y\n: - 1\n  - 2\n1: int\nnull: nothing\n[]: empty\n\"two\\nlines\": k\n"},
        // Tags other than the core ones are kept and written before their value.
        {"a: !foo bar\nb: !!str 12\nc: !bar\n  x: 1\nd: !baz [1]\ne: !!binary aGk=\nf: !local 'q'\ng: !<tag:ex.com,2000:t> 1\n"
         "h: !!int '7'\ni: ! 12\n",
         "a: !foo bar\nb: '12'\nc: !bar\n  x: 1\nd: !baz\n- 1\ne: !!binary aGk=\nf: !local q\ng: !<tag:ex.com,2000:t> 1\n"
         "h: 7\ni: '12'\n"},
        // Single-quoted text with escaped quotes side by side, and folded lines.
        {"a: '''''ab'\nb: 'x''''y'\nc: 'one\n  two\n\n  three '\n", "a: '''''ab'\nb: x''y\nc: |-\n  one two\n  three \n"},
        // Explicitly empty documents.
        {"---\n", "null\n"},
        {"--- # note\n...\n", "null\n"},
        {"plain text\n", "plain text\n"},
    };
    for (const Case& c : cases) {
        std::string out = canonical(c.input);
        if (std::string_view(c.canonical) == "ERROR") {
            EXPECT_EQ(out.rfind("ERROR: ", 0), 0u) << c.input << " -> " << out;
            continue;
        }
        EXPECT_EQ(out, c.canonical) << c.input;
        // The canonical text reads back to itself.
        EXPECT_EQ(canonical(out), out) << c.input;
    }
}

TEST(YamlView, ReadErrors) {
    const Case cases[] = {
        {"", "unexpected end of input: the text holds no YAML document at line 1 column 0"},
        {"# only\n# comments\n", "unexpected end of input: the text holds no YAML document at line 3 column 0"},
        {"a: 1\n---\nb: 2\n", "more than one document in the stream at line 2 column 1"},
        {"a: 1\nb: 2\na: 3\n", "duplicate mapping key \"a\" at line 3 column 1"},
        {"? [1, 2]\n: a\n? [1, 2]\n: b\n", "duplicate mapping key at line 3 column 3"},
        {"x: *nowhere\n", "unknown anchor *nowhere at line 1 column 4"},
        {"a: [1\nb: 2\n", "flow sequence without a closing bracket at line 3 column 1"},
        {"a: !!int foo\n", "invalid value for tag !!int at line 1 column 10"},
        // Text that would make libfyaml 0.7 hang or crash never reaches it.
        {"%\t\xff\t ", "invalid UTF-8 at line 1 column 3"},
        {"a: \"b\xc3\"\n", "invalid UTF-8 at line 1 column 6"},
        {"a: b\x01\n", "control character U+0001 is not allowed at line 1 column 5"},
        {"x:\n  ? a:\t:\n", "tab after ':' inside an explicit key cannot be read at line 2 column 7"},
        {"? - a:\t  ? b\n", "tab after ':' inside an explicit key cannot be read at line 1 column 7"},
    };
    for (const Case& c : cases) {
        sablet::Outcome out = sablet::parse_yaml_with_theme(c.input, std::nullopt);
        EXPECT_FALSE(out.ok()) << c.input;
        EXPECT_EQ(out.value(), std::string("Invalid YAML: ") + c.canonical) << c.input;
    }
    // Every libfyaml message carries its position too.
    for (const char* bad : {"a: b: c\n", "- a\nb: c\n", "a:\n\t- b\n", "{a: 1\n", "'unterminated\n", "&a &b x\n"}) {
        sablet::Outcome out = sablet::parse_yaml_with_theme(bad, std::nullopt);
        ASSERT_FALSE(out.ok()) << bad;
        EXPECT_EQ(out.value().rfind("Invalid YAML: ", 0), 0u) << out.value();
        EXPECT_NE(out.value().find(" at line "), std::string::npos) << out.value();
    }
}

TEST(YamlView, DuplicateKeysAmongManyAreFound) {
    std::string many;
    for (int i = 0; i < 1000; ++i) many += "k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
    EXPECT_NE(canonical(many).rfind("ERROR", 0), 0u);
    EXPECT_EQ(canonical(many + "k500: again\n"), "ERROR: duplicate mapping key \"k500\" at line 1001 column 1");
    // Keys equal only as values (a plain and a quoted string) are duplicates too.
    EXPECT_EQ(canonical("a: 1\n'a': 2\n"), "ERROR: duplicate mapping key \"a\" at line 2 column 1");
}

TEST(YamlView, NestingLimit) {
    auto flow = [](int depth) { return std::string(depth, '[') + std::string(depth, ']') + "\n"; };
    auto block = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i) s += std::string(2 * i, ' ') + "k:\n";
        return s + std::string(2 * depth, ' ') + "v\n";
    };
    EXPECT_EQ(canonical(flow(128)).rfind("- - - ", 0), 0u);
    EXPECT_EQ(canonical(flow(129)), "ERROR: recursion limit exceeded at line 1 column 129");
    EXPECT_NE(canonical(block(128)).rfind("ERROR", 0), 0u);
    EXPECT_EQ(canonical(block(129)).rfind("ERROR: recursion limit exceeded at line 129 column", 0), 0u);
    // Deep flow nesting is answered without reading (and holding) the whole text first.
    std::string maps;
    for (int i = 0; i < 500'000; ++i) maps += "{a: ";
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(canonical(std::string(1'000'000, '[')), "ERROR: recursion limit exceeded at line 1 column 129");
    EXPECT_EQ(canonical(maps), "ERROR: recursion limit exceeded at line 1 column 513");
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
    // Brackets inside quotes do not count.
    std::string quoted = "a: '" + std::string(300, '[') + "'\nb: \"" + std::string(300, '{') + "\"\n";
    EXPECT_EQ(canonical(quoted), "a: '" + std::string(300, '[') + "'\nb: '" + std::string(300, '{') + "'\n");
}

TEST(YamlView, AliasExpansionIsBounded) {
    // Nine anchors, each a list of nine aliases of the previous one: 9^9 strings once expanded.
    std::string laughs = "a: &a [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
    for (char c = 'b'; c <= 'i'; ++c) {
        laughs += std::string(1, c) + ": &" + c + " [";
        for (int i = 0; i < 9; ++i) laughs += std::string(i ? ", *" : "*") + static_cast<char>(c - 1);
        laughs += "]\n";
    }
    auto start = std::chrono::steady_clock::now();
    sablet::Outcome out = sablet::parse_yaml_with_theme(laughs, std::nullopt);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.value().rfind("Invalid YAML: aliases expand the document to more than ", 0), 0u) << out.value();
    EXPECT_NE(out.value().find(" at line 7 column "), std::string::npos) << out.value();
    EXPECT_LT(seconds, 1.0);
    // Moderate reuse stays well within the bound.
    std::string reuse = "base: &b [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]\nlist:\n";
    for (int i = 0; i < 1000; ++i) reuse += "- *b\n";
    EXPECT_TRUE(sablet::parse_yaml_with_theme(reuse, std::nullopt).ok());
}

TEST(YamlView, HighlightedBlockWrapsTheCanonicalText) {
    const char* input = "b: [1, \"x<y & 'z'\"]\na: {c: null}\ntext: \"l1\\nl2\\n\"\n";
    std::string text = canonical(input);
    sablet::Outcome view = sablet::parse_yaml_with_theme(input, std::nullopt);
    ASSERT_TRUE(view.ok()) << view.value();
    views_test::expect_block(view.value(), "yaml", text);
    for (const char* theme : {"light", "dark", "system", "drac"}) {
        EXPECT_EQ(sablet::parse_yaml_with_theme(input, theme).value(), view.value());
    }
}

// Shown as written, a YAML document is its own text: what the canonical form drops or rewrites
// stays, and only CR LF and a lone CR become line feeds, as an editor's lines are.
TEST(YamlView, AsWrittenKeepsTheAuthorsText) {
    const std::string input =
        "# deployment\r\nbase: &defaults   # shared\r\n  image: \"app:1.10\"\r\n  on: yes\rservice:\n  <<: *defaults\n"
        "  tag: !custom value\n  text: |\n    kept\n";
    std::string expected = input;
    for (std::size_t at; (at = expected.find("\r\n")) != std::string::npos;) expected.replace(at, 2, "\n");
    for (std::size_t at; (at = expected.find('\r')) != std::string::npos;) expected[at] = '\n';
    sablet::Outcome view = sablet::render_document("a.yaml", input, "light");
    ASSERT_TRUE(view.ok()) << view.value();
    views_test::expect_block(view.value(), "yaml", expected);
    for (const char* kept : {"comment line number-sign yaml", "entity name type anchor yaml", "variable other alias yaml",
                             "storage type tag-handle yaml", "string quoted double yaml"}) {
        EXPECT_NE(view.value().find(kept), std::string::npos) << kept;
    }
    EXPECT_EQ(view.value().find("data-parse-error"), std::string::npos);
    // The canonical form is still one choice away, and is parse_yaml_with_theme's view.
    EXPECT_EQ(sablet::render_document("a.yaml", input, "light", {}, sablet::DataForm::Canonical).value(),
              sablet::parse_yaml_with_theme(input, "light").value());
}

TEST(YamlView, AsWrittenShowsATextThatDoesNotReadWithTheReadersMessage) {
    const struct {
        const char* input;
        const char* message;
    } cases[] = {
        {"a: [1,\nb: <c & 'd'>\n", "Invalid YAML: "},
        {"a: 1\na: 2\n", "Invalid YAML: "},
        {"one: 1\n---\ntwo: 2\n", "Invalid YAML: "},
        {"", "Invalid YAML: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        YamlDoc doc;
        std::string error;
        ASSERT_FALSE(read_yaml(c.input, doc, error));
        const std::string attribute = "data-parse-error=\"" + sablet::escape_html(std::string(c.message) + error) + "\"";
        sablet::Outcome view = sablet::render_document("a.yaml", c.input, "light");
        ASSERT_TRUE(view.ok()) << view.value();
        EXPECT_EQ(view.value().rfind("<div class=\"highlight\" " + attribute + "><pre><code class=\"language-yaml\">", 0), 0u)
            << view.value();
        EXPECT_NE(error.find(" at line "), std::string::npos) << error;
        // The text is all there, as written.
        const std::string body = views_test::strip_tags_and_unescape(view.value());
        EXPECT_NE(body.find(c.input), std::string::npos) << body;
    }
}

}  // namespace
