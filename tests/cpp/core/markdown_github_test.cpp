// GitHub's constructs in the viewer's rendering: front matter, alerts, emoji shortcodes, bare URLs
// and task list items. Each is also checked to leave the default rendering as it was.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "markdown_test_text.hpp"
#include "sablet/sablet.hpp"

namespace {

// Only the github flag is named here, so every other option keeps its default value. Tests that
// check the default rendering call parse_markdown without this constant.
constexpr sablet::MarkdownOptions kGithub{.github = true};

// The directions GitHub's rendering adds are checked with its raw HTML.
std::string github(std::string_view markdown) {
    // The expected strings in this file carry no direction markup because it is taken out here.
    // Checks of the default rendering call parse_markdown directly and compare its output
    // untouched.
    return markdown_test::without_auto_direction(sablet::parse_markdown(markdown, kGithub));
}

// An empty part is found in every text, so a partial case proves something only when its expected
// text is not empty.
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// A row that gives three values leaves `part` false and is compared whole; a fourth value of true
// asks for a substring. The pointers refer to string literals, so nothing is owned. A markdown
// text ends at its first NUL byte, so input holding NUL cannot be put in this table.
struct Case {
    const char* name;
    const char* markdown;
    const char* expected;  // the whole rendering, or a part of it when `part` is set
    bool part = false;
};

// The braced list at each call lives until the call returns, which is long enough for the
// reference. The checks are EXPECT rather than ASSERT, so one failing row does not hide those
// after it, and the row's name tells which one failed.
void check_cases(const std::initializer_list<Case>& cases) {
    for (const Case& c : cases) {
        std::string got = github(c.markdown);
        // EXPECT_TRUE reports only a false value, so this branch adds the rendering to the message
        // itself. EXPECT_EQ below prints both strings without help.
        if (c.part) {
            EXPECT_TRUE(contains(got, c.expected)) << c.name << "\n" << got;
        } else {
            EXPECT_EQ(got, c.expected) << c.name;
        }
    }
}

}  // namespace

// Two things decide the outcome: whether the markers delimit a block starting on the first line,
// and what the YAML between them is. A mapping or list becomes a table, an empty block vanishes,
// and invalid YAML becomes code. A plain sentence is valid YAML too but is turned down, so
// Markdown reads its lines as a rule and a setext heading.
TEST(MarkdownFrontMatter, IsATableOrCodeOnlyAtTheVeryStart) {
    // Only the outermost table has the front-matter class; a nested mapping gets a bare table
    // inside its cell and a nested list a `ul`. The two invalid YAML rows are compared in part,
    // which keeps most of the highlighter's spans out of the expected text.
    check_cases({
        {"a mapping", "---\ntitle: npm-install\nsection: 1\n---\n# Name\n",
         "<table class=\"front-matter\"><tbody><tr><th>title</th><td>npm-install</td></tr><tr><th>section</th><td>1</td>"
         "</tr></tbody></table>\n<h1>Name</h1>\n"},
        {"closed by three dots, with a CR LF and trailing spaces", "---  \r\na: b\r\n...\r\ntext\r\n",
         "<table class=\"front-matter\"><tbody><tr><th>a</th><td>b</td></tr></tbody></table>\n<p>text</p>\n"},
        {"after a byte order mark", "\xEF\xBB\xBF---\na: b\n---\n",
         "<table class=\"front-matter\"><tbody><tr><th>a</th><td>b</td></tr></tbody></table>\n"},
        {"nested values and escaped text",
         "---\ntags: [x, \"<b>\"]\nauthor:\n  name: A & B\n  mail: ~\n---\n",
         "<table class=\"front-matter\"><tbody><tr><th>tags</th><td><ul><li>x</li><li>&lt;b&gt;</li></ul></td></tr>"
         "<tr><th>author</th><td><table><tbody><tr><th>name</th><td>A &amp; B</td></tr><tr><th>mail</th><td>~</td></tr>"
         "</tbody></table></td></tr></tbody></table>\n"},
        {"an alias is shown, never expanded", "---\na: &x [1, 2]\nb: *x\n---\n",
         "<table class=\"front-matter\"><tbody><tr><th>a</th><td><ul><li>1</li><li>2</li></ul></td></tr>"
         "<tr><th>b</th><td>*x</td></tr></tbody></table>\n"},
        {"empty: nothing shown", "---\n---\ntext\n", "<p>text</p>\n"},
        {"only a comment: nothing shown", "---\n# note\n---\ntext\n", "<p>text</p>\n"},
        {"not valid YAML: a YAML code block", "---\nkey: [unclosed\n---\ntext\n", "<pre><code class=\"language-yaml\">", true},
        {"invalid YAML holding a fence keeps its text in the block", "---\na: [\n```\nb\n---\nafter\n",
         "```</span>\n<span class=\"string unquoted plain in yaml\">b</span>\n</span></span></code></pre></div>\n<p>after</p>", true},
        {"prose between two rules is no front matter", "---\nJust words.\n---\n", "<hr />\n<h2>Just words.</h2>\n"},
        {"a lone list is front matter", "---\n- a\n---\n", "<table class=\"front-matter\"><tbody><tr><td><ul><li>a</li></ul></td></tr></tbody></table>\n"},
        {"not at line 1: a rule and a heading, as before", "\n---\na: b\n---\n", "<hr />\n<h2>a: b</h2>\n"},
        {"unterminated: a rule and text, as before", "---\na: b\n", "<hr />\n<p>a: b</p>\n"},
    });
    // The marker after text is no front matter, and nothing of it is a table.
    EXPECT_FALSE(contains(github("\n---\na: b\n---\n"), "<table"));
    // Spaces after the opening dashes are accepted, as the CR LF row above shows, but other text
    // on that line means the block is not front matter.
    EXPECT_FALSE(contains(github("--- x\na: b\n---\n"), "front-matter"));
}

// The front matter is taken off before the rest is parsed, so what follows must still be
// recognised at the start of its line. The table here comes directly after the closing marker,
// with no blank line to help it.
TEST(MarkdownFrontMatter, KeepsTheLinesAfterItAndTheDefaultRendering) {
    // Later constructs still parse as they would without it: a table and a setext heading.
    std::string page = github("---\na: 1\n---\n| x |\n|---|\n| y |\n\nTitle\n===\n");
    EXPECT_TRUE(contains(page, "<td>y</td>")) << page;
    EXPECT_TRUE(contains(page, "<h1>Title</h1>")) << page;
    // By default the first `---` is a rule, and the second underlines `a: b` as a setext heading.
    EXPECT_EQ(sablet::parse_markdown("---\na: b\n---\n"), "<hr />\n<h2>a: b</h2>\n");
    // Bytes that are no UTF-8 make the front matter invalid YAML, shown as code, and stand in for
    // no highlighted block: the YAML and the code below are each highlighted once.
    std::string odd = github("---\na: \"\xFF\xFE\"\n---\n```js\nlet x;\n```\n");
    // One highlighted block is the YAML and the other is the `js` fence.
    EXPECT_EQ(markdown_test::count(odd, "<div class=\"highlight\">"), 2u) << odd;
    EXPECT_EQ(markdown_test::count(odd, "let"), 1u) << odd;
    // Deep nesting past what the table follows is written as YAML text, and the page stays small.
    std::string deep = "---\nk: " + markdown_test::repeat("[", 40) + "1" + markdown_test::repeat("]", 40) + "\n---\n";
    // The input is 93 bytes with 40 lists inside each other. It must still give a front matter
    // table, in less than 4096 bytes.
    std::string table = github(deep);
    EXPECT_TRUE(contains(table, "front-matter")) << table;
    EXPECT_LT(table.size(), 4096u);
}

// The marker's case does not matter, and the title is written from the kind: `[!NOTE]` gives
// "Note". The marker must fill its line and have content after it, in the same paragraph or a
// later one. Failing that, the quote stays a quote with the marker as its text.
TEST(MarkdownAlerts, GitHubsFiveKindsAtTheTopLevelOnly) {
    check_cases({
        {"note", "> [!NOTE]\n> Read this.\n",
         "<div class=\"markdown-alert markdown-alert-note\">\n<p class=\"markdown-alert-title\"><span class=\"markdown-alert-icon\" "
         "aria-hidden=\"true\"></span>Note</p>\n<p>Read this.</p>\n</div>\n"},
        {"tip in lower case", "> [!tip]\n> x\n", "<div class=\"markdown-alert markdown-alert-tip\">", true},
        {"important", "> [!Important]\n> x\n", "</span>Important</p>", true},
        {"warning with spaces after the marker", "> [!WARNING]  \n> x\n", "markdown-alert-warning", true},
        {"caution, its text in a later paragraph", "> [!CAUTION]\n>\n> x\n", "</span>Caution</p>\n<p>x</p>\n</div>", true},
        {"text on the marker's line: a quote", "> [!NOTE] Read this.\n", "<blockquote>\n<p>[!NOTE] Read this.</p>\n</blockquote>\n"},
        {"a marker alone: a quote", "> [!NOTE]\n", "<blockquote>\n<p>[!NOTE]</p>\n</blockquote>\n"},
        {"an unknown kind: a quote", "> [!DANGER]\n> x\n", "<blockquote>\n<p>[!DANGER]\nx</p>\n</blockquote>\n"},
        {"in a nested quote: quotes", "> > [!NOTE]\n> > x\n", "<blockquote>\n<blockquote>\n<p>[!NOTE]\nx</p>", true},
        {"in a list item: a quote", "- > [!NOTE]\n  > x\n", "<blockquote>\n<p>[!NOTE]\nx</p>", true},
        {"a marker with markup in it: a quote", "> [!*NOTE*]\n> x\n", "<blockquote>", true},
    });
    // Without the option the marker is ordinary text, joined to the next line in one paragraph.
    EXPECT_EQ(sablet::parse_markdown("> [!NOTE]\n> x\n"), "<blockquote>\n<p>[!NOTE]\nx</p>\n</blockquote>\n");
}

// Known names are replaced by their UTF-8 characters in text only, so code and link targets keep
// the colons. In `:nope:smile:` the middle colon closes no known name and is tried again as an
// opening one, which leaves `:nope` before the smile.
TEST(MarkdownEmoji, ShortcodesBecomeCharactersOutsideCodeAndAddresses) {
    // In the side-by-side row the expected literal is split before `b`, because a hex escape takes
    // in every hex digit after it and `\x84b` would be read as one escape.
    check_cases({
        {"a name", "Done :tada:\n", "<p>Done \xF0\x9F\x8E\x89</p>\n"},
        {"a name the parser splits at underscores", ":white_check_mark: ok\n", "<p>\xE2\x9C\x85 ok</p>\n"},
        {"names with + and -", ":+1: :-1:\n", "<p>\xF0\x9F\x91\x8D \xF0\x9F\x91\x8E</p>\n"},
        {"side by side and inside a word", "a:smile::smile:b\n", "<p>a\xF0\x9F\x98\x84\xF0\x9F\x98\x84"
                                                                 "b</p>\n"},
        {"an unknown name stays, and its closing colon may open a known one", ":nope:smile:\n", "<p>:nope\xF0\x9F\x98\x84</p>\n"},
        {"a time is no name", "at 10:30:00\n", "<p>at 10:30:00</p>\n"},
        {"upper case is no name", ":Smile:\n", "<p>:Smile:</p>\n"},
        {"in a code span", "`:tada:`\n", "<p><code>:tada:</code></p>\n"},
        {"in a code block", "```\n:tada:\n```\n", "<pre><code>:tada:\n</code></pre>\n"},
        {"in a heading and emphasis", "# *:rocket:* Go\n", "<h1><em>\xF0\x9F\x9A\x80</em> Go</h1>\n"},
        {"in a bare URL", "https://example.com/:tada:/x\n",
         "<p><a href=\"https://example.com/:tada:/x\">https://example.com/:tada:/x</a></p>\n"},
        {"in an angle-bracket URL", "<https://example.com/:tada:>\n",
         "<p><a href=\"https://example.com/:tada:\">https://example.com/:tada:</a></p>\n"},
        {"in a link's own text", "[:tada: news](https://example.com/:tada:)\n",
         "<p><a href=\"https://example.com/:tada:\">\xF0\x9F\x8E\x89 news</a></p>\n"},
    });
    EXPECT_EQ(sablet::parse_markdown("Done :tada:\n"), "<p>Done :tada:</p>\n");
}

TEST(MarkdownBareUrls, AreLinkedWithTheUsualTargetChecks) {
    check_cases({
        {"www", "See www.example.com.\n", "<p>See <a href=\"http://www.example.com\">www.example.com</a>.</p>\n"},
        {"https", "At https://example.org/a?b=1 now\n", "<a href=\"https://example.org/a?b=1\">https://example.org/a?b=1</a> now", true},
        {"e-mail", "Mail me@example.com\n", "<a href=\"mailto:me@example.com\">me@example.com</a>", true},
        {"other schemes stay text", "javascript:alert(1) ftp://x.org/ <ftp://y.org/>\n", "<p>javascript:alert(1) ftp://x.org/ ftp://y.org/</p>\n"},
        {"not in code", "`www.example.com`\n", "<p><code>www.example.com</code></p>\n"},
    });
    EXPECT_EQ(sablet::parse_markdown("See www.example.com.\n"), "<p>See www.example.com.</p>\n");
}

TEST(MarkdownTaskLists, ItemsCarryGitHubsClass) {
    // The class goes only on items with a checkbox, so `c` in the same list has a bare `li`.
    EXPECT_EQ(github("- [ ] a\n- [x] b\n- c\n"),
              "<ul>\n<li class=\"task-list-item\"><input type=\"checkbox\" disabled=\"\" /> a</li>\n"
              "<li class=\"task-list-item\"><input type=\"checkbox\" checked=\"\" disabled=\"\" /> b</li>\n<li>c</li>\n</ul>\n");
    // The checkbox itself belongs to the default rendering too; the option adds only the class.
    EXPECT_EQ(sablet::parse_markdown("- [ ] a\n"), "<ul>\n<li><input type=\"checkbox\" disabled=\"\" /> a</li>\n</ul>\n");
    // Text that spells the markup stays escaped text.
    EXPECT_EQ(github("`<li><input type=\"checkbox\"`\n"), "<p><code>&lt;li&gt;&lt;input type=&quot;checkbox&quot;</code></p>\n");
}
