// GitHub's rendering of raw HTML: the allowlist, the targets it keeps, the library's own markup
// beside the author's, and the shapes that would let markup act or escape its container.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "markdown/raw_html.hpp"
#include "markdown_test_text.hpp"
#include "sablet/sablet.hpp"

namespace {

using sablet::MarkdownOptions;
using sablet::parse_markdown;

// Turns on the github option and leaves the other options at their defaults, so raw HTML is
// filtered instead of removed. The result still holds the added directions and doubled line
// breaks, and tests that compare whole output pass it through normalised first.
std::string github(std::string_view markdown) { return parse_markdown(markdown, MarkdownOptions{.github = true}); }
// Used where a test asks what became of a relative or fragment target, because this rendering
// moves such a target into data-target.
std::string viewer(std::string_view markdown) { return parse_markdown(markdown, sablet::viewer_markdown_options()); }

bool contains(const std::string& haystack, std::string_view needle) { return haystack.find(needle) != std::string::npos; }

using markdown_test::without_auto_direction;

// The page without its added directions and with the line breaks between blocks (which raw
// HTML blocks double) taken once.
std::string normalised(std::string html) {
    // Added directions come off first, so expected strings need not spell them out. A direction
    // the author wrote, such as rtl, is still expected in the result.
    html = without_auto_direction(std::move(html));
    // Each round erases one of two adjacent line breaks and searches again from the start, so a
    // run of any length ends as one: three become two, then one. The text shrinks every round, so
    // the loop ends.
    for (std::size_t at; (at = html.find("\n\n")) != std::string::npos;) html.erase(at, 1);
    return html;
}

// Every start tag is closed in order, void elements aside: the page's chunks and outline can
// take its top-level elements as they are written.
bool balanced(const std::string& html) {
    // Group 1 holds the slash of an end tag and is empty for a start tag; group 2 is the name.
    // Names must be lowercase, and text with an escaped angle bracket does not match.
    static const std::regex tag("<(/?)([a-z][a-z0-9]*)[^>]*>");
    static const std::vector<std::string> voids = {"br", "hr", "img", "source", "wbr", "input"};
    std::vector<std::string> open;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), tag); it != std::sregex_iterator(); ++it) {
        std::string name = (*it)[2];
        // Void elements have no end tag, so putting one on the stack would make every later end
        // tag look wrong.
        if (std::find(voids.begin(), voids.end(), name) != voids.end()) continue;
        if ((*it)[1].length() == 0) {
            open.push_back(name);
        } else {
            // An end tag must close the innermost open element. With b then i open, an end tag for
            // b fails because i is on top. The empty check has to come first, since back() on an
            // empty vector is undefined.
            if (open.empty() || open.back() != name) return false;
            open.pop_back();
        }
    }
    // Anything still open at the end would enclose whatever the page puts after this HTML.
    return open.empty();
}

// The names of the attributes of every tag (values are quoted, with their quotation marks escaped).
std::vector<std::string> attribute_names(const std::string& html) {
    // Group 1 wraps the whole repeated part, because a group inside a repetition keeps just its
    // last round. Values are matched up to the closing quotation mark, so text inside a value that
    // looks like an attribute is not taken for one.
    static const std::regex tag("<[a-z][a-z0-9]*((?:\\s+[^\\s=>]+(?:=\"[^\"]*\")?)*)\\s*/?>");
    static const std::regex attribute("\\s+([^\\s=>]+)(?:=\"[^\"]*\")?");
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), tag); it != std::sregex_iterator(); ++it) {
        // The attribute run is copied into a named string because the inner iterator keeps
        // pointing into it; a temporary would be gone before the loop reads it.
        std::string attributes = (*it)[1];
        for (auto a = std::sregex_iterator(attributes.begin(), attributes.end(), attribute); a != std::sregex_iterator(); ++a) {
            names.push_back((*a)[1]);
        }
    }
    return names;
}

// The expected HTML is written in normalised form: no automatic directions, and single line breaks
// between blocks.
struct Case {
    const char* markdown;
    const char* html;
};

// EXPECT_EQ lets the remaining cases run after a failure. The input is printed because the
// reported line is this one, whichever test made the call.
void expect_github(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(normalised(github(c.markdown)), c.html) << "input: " << c.markdown;
}

// The expected text shows what HTML parsing adds: a bare open attribute gets an empty value, and a
// table gains its tbody. A lone image tag on its line is an HTML block in CommonMark, so no
// paragraph is put around it, while text with inline tags gets one. The blank lines inside the div
// end the HTML block, which lets the heading be read as Markdown.
TEST(MarkdownGithubHtml, AllowlistedElementsAndAttributesStay) {
    expect_github({
        {"<div align=\"center\">\n\n# Title\n\n</div>\n", "<div align=\"center\">\n<h1>Title</h1>\n</div>\n"},
        {"2<sup>32</sup>, H<sub>2</sub>O, <kbd>Ctrl</kbd>, a<br>b\n",
         "<p>2<sup>32</sup>, H<sub>2</sub>O, <kbd>Ctrl</kbd>, a<br>b</p>\n"},
        {"<img src=\"https://x.org/a.png\" width=\"100\" height=\"20\" alt=\"A\" title=\"t\">\n",
         "<img src=\"https://x.org/a.png\" width=\"100\" height=\"20\" alt=\"A\" title=\"t\">\n"},
        {"<details open>\n<summary>More</summary>\n\nText\n\n</details>\n",
         "<details open=\"\">\n<summary>More</summary>\n<p>Text</p>\n</details>\n"},
        {"<table><tr><td colspan=\"2\" valign=\"top\">c</td></tr></table>\n",
         "<table><tbody><tr><td colspan=\"2\" valign=\"top\">c</td></tr></tbody></table>\n"},
        {"<p dir=\"rtl\" lang=\"ar\">مرحبا</p>\n", "<p dir=\"rtl\" lang=\"ar\">مرحبا</p>\n"},
        {"<picture>\n<source media=\"(prefers-color-scheme: dark)\" srcset=\"https://x.org/d.png\">\n"
         "<img src=\"https://x.org/l.png\" alt=\"L\">\n</picture>\n",
         "<picture>\n<source media=\"(prefers-color-scheme: dark)\" srcset=\"https://x.org/d.png\">\n"
         "<img src=\"https://x.org/l.png\" alt=\"L\">\n</picture>\n"},
        {"<ol start=\"3\"><li>c</li></ol>\n", "<ol start=\"3\"><li>c</li></ol>\n"},
    });
}

// Elements leave in two ways. Script, style, iframe, noscript, template, svg and math take their
// content with them, while center, font, form and button are unwrapped and their text stays. A
// removed comment leaves the spaces on both its sides, hence the double space in that case.
TEST(MarkdownGithubHtml, EverythingElseGoesButTheTextAReaderSees) {
    expect_github({
        {"<script>alert(1)</script>\n", ""},
        {"<style>p{color:red}</style>\n\ntext\n", "<p>text</p>\n"},
        {"a <b onmouseover=\"alert(1)\" class=\"x\" style=\"color:red\">bold</b> c\n", "<p>a <b>bold</b> c</p>\n"},
        {"<center><font color=red>kept text</font></center>\n", "kept text\n"},
        {"<form action=\"/x\"><button formaction=\"javascript:alert(1)\">Go</button><input value=v></form>\n",
         "Go\n"},
        {"<iframe srcdoc=\"<script>alert(1)</script>\">inner</iframe>x\n", "x\n"},
        {"<noscript>no</noscript><template><p>t</p></template>y\n", "<p>y</p>\n"},
        {"<svg><text>drawn</text><foreignObject><p>in</p></foreignObject></svg>z\n", "<p>z</p>\n"},
        {"<math><mi>x</mi></math>w\n", "<p>w</p>\n"},
        {"a <!-- hidden --> b\n", "<p>a  b</p>\n"},
        {"<base href=\"https://evil.org/\"><meta http-equiv=\"refresh\" content=\"0\"><link rel=stylesheet href=x>v\n",
         "v\n"},
    });
}

// An empty id is dropped, not turned into a bare prefix. A name attribute stays a name and takes
// the same prefix as an id.
TEST(MarkdownGithubHtml, IdsAndNamesTakeTheUserContentPrefix) {
    expect_github({
        {"<a name=\"usage\"></a>\n", "<p><a name=\"user-content-usage\"></a></p>\n"},
        {"<h2 id=\"api\">API</h2>\n", "<h2 id=\"user-content-api\">API</h2>\n"},
        {"<span id=\"\">e</span>\n", "<p><span>e</span></p>\n"},
    });
}

TEST(MarkdownGithubHtml, LinkAndImageTargetsKeepOnlyTheAllowedSchemes) {
    struct Target {
        const char* value;  // as written in the attribute
        const char* href;   // the href kept, or nullptr for none
        const char* src;    // the src kept, or nullptr for none
    };
    // Character references must be decoded before the scheme is judged: 106 and hexadecimal 6A are
    // both the letter j, and 3A is the colon. Browsers ignore tabs and line breaks inside a URL
    // and control characters before it, so those spellings must be refused too. Two leading
    // slashes or backslashes name another host without a scheme. mailto is kept for a link but not
    // for an image.
    const Target targets[] = {
        {"https://x.org/p", "https://x.org/p", "https://x.org/p"},
        {"HTTP://x.org/p", "HTTP://x.org/p", "HTTP://x.org/p"},
        {"mailto:a@x.org", "mailto:a@x.org", nullptr},
        {"docs/a.md", "docs/a.md", "docs/a.md"},
        {"#usage", "#usage", "#usage"},
        {"javascript:alert(1)", nullptr, nullptr},
        {"JaVaScRiPt:alert(1)", nullptr, nullptr},
        {"&#106;avascript:alert(1)", nullptr, nullptr},
        {"&#x6A;avascript&#x3A;alert(1)", nullptr, nullptr},
        {"java&#x09;script:alert(1)", nullptr, nullptr},
        {"java&#10;script:alert(1)", nullptr, nullptr},
        {"&#x20;&#x01;javascript:alert(1)", nullptr, nullptr},
        {"javascript&colon;alert(1)", nullptr, nullptr},
        {"vbscript:msgbox", nullptr, nullptr},
        {"data:text/html,<script>alert(1)</script>", nullptr, nullptr},
        {"data:image/png;base64,AAAA", nullptr, nullptr},
        {"file:///etc/passwd", nullptr, nullptr},
        {"//evil.org/x", nullptr, nullptr},
        {"\\\\evil.org\\x", nullptr, nullptr},
    };
    for (const Target& t : targets) {
        // In the viewer's rendering a relative or fragment target is kept in data-target.
        std::string link = viewer(std::string("<a href=\"") + t.value + "\">l</a>\n");
        std::string image = viewer(std::string("<img src=\"") + t.value + "\">\n");
        // A remote target stays in its own attribute and a relative one moves to data-target, so
        // either place counts. The quotation marks on both sides make the match cover the whole
        // value, not a part of a longer one.
        auto kept = [](const std::string& html, const char* attribute, const char* target) {
            return contains(html, std::string(attribute) + "=\"" + target + "\"") ||
                   contains(html, std::string("data-target=\"") + target + "\"");
        };
        // For a refused target the attribute must be gone altogether; an empty or placeholder href
        // fails as well. Searching for the bare word works because the link's text is just the
        // letter l.
        if (t.href) EXPECT_TRUE(kept(link, "href", t.href)) << t.value << " -> " << link;
        else EXPECT_FALSE(contains(link, "href") || contains(link, "data-target")) << t.value << " -> " << link;
        if (t.src) EXPECT_TRUE(kept(image, "src", t.src)) << t.value << " -> " << image;
        else EXPECT_FALSE(contains(image, "src") || contains(image, "data-target")) << t.value << " -> " << image;
    }
}

// Each candidate is judged by itself: of three, the middle one goes and the others keep their 1x
// and 3x descriptors. When no candidate is left, the attribute goes but the source element stays.
// A relative candidate moves to data-target even without the viewer's options. On an img the
// srcset is dropped and the src kept.
TEST(MarkdownGithubHtml, SrcsetKeepsItsRemoteCandidatesAndNamesARelativeOne) {
    expect_github({
        {"<picture><source srcset=\"https://x.org/a.png 1x, javascript:alert(1) 2x, https://x.org/b.png 3x\"></picture>\n",
         "<p><picture><source srcset=\"https://x.org/a.png 1x, https://x.org/b.png 3x\"></picture></p>\n"},
        {"<picture><source srcset=\"javascript:alert(1)\"></picture>\n", "<p><picture><source></picture></p>\n"},
        {"<picture><source media=\"(prefers-color-scheme: dark)\" srcset=\"./dark.png\"></picture>\n",
         "<p><picture><source media=\"(prefers-color-scheme: dark)\" data-target=\"./dark.png\"></picture></p>\n"},
        {"<img srcset=\"https://x.org/a.png\" src=\"https://x.org/b.png\">\n", "<img src=\"https://x.org/b.png\">\n"},
    });
}

// The original target moves to data-target, and a placeholder takes its place: a lone # in href,
// an empty string in src. A fragment is treated like a relative path.
TEST(MarkdownGithubHtml, RelativeTargetsTakeTheKeptTargetPathInTheViewer) {
    std::string html = viewer("<a href=\"docs/a.md\">a</a> <a href=\"#usage\">u</a> <img src=\"logo.png\" alt=\"L\">\n");
    EXPECT_TRUE(contains(html, "<a href=\"#\" data-target=\"docs/a.md\">a</a>")) << html;
    EXPECT_TRUE(contains(html, "<a href=\"#\" data-target=\"#usage\">u</a>")) << html;
    EXPECT_TRUE(contains(html, "<img src=\"\" data-target=\"logo.png\" alt=\"L\">")) << html;
}

TEST(MarkdownGithubHtml, TheLibrarysOwnMarkupKeepsItsClassesAndTheAuthorsLosesThem) {
    // The first line imitates the library's own footnote and task markup; the rest makes the
    // library write the real ones, so both stand in one output and can be told apart.
    std::string html = github(
        "<sup class=\"footnote-ref\" id=\"x\">spoof</sup> <input type=\"checkbox\" checked>\n\n"
        "Note[^1]\n\n- [x] done\n\n```js\nlet a = 1;\n```\n\n[^1]: the note\n");
    EXPECT_TRUE(contains(html, "<sup id=\"user-content-x\">spoof</sup>")) << html;
    EXPECT_TRUE(contains(html, "<sup class=\"footnote-reference\"><a href=\"#\" id=\"fnref-1\"")) << html;
    // Either order of the attributes is accepted, since the place of the added direction is not
    // what this test is about.
    EXPECT_TRUE(contains(html, "<li class=\"footnote-definition\" dir=\"auto\" id=\"fn-1\">") ||
                contains(html, "<li dir=\"auto\" class=\"footnote-definition\" id=\"fn-1\">"))
        << html;
    EXPECT_TRUE(contains(html, "<input type=\"checkbox\" checked=\"\" disabled=\"\">")) << html;
    // The first and last position of an input agree when there is a single one. The check above
    // has already found the library's disabled box, so that is the one left.
    EXPECT_EQ(html.find("<input"), html.rfind("<input")) << "the author's box stays out: " << html;
    EXPECT_TRUE(contains(html, "<span class=\"storage type js\">let</span>")) << html;
    EXPECT_TRUE(contains(html, "class=\"footnote-backref\"")) << html;
}

TEST(MarkdownGithubHtml, ADocumentWithoutRawHtmlOnlyGainsDirectionsAndTaskItemClasses) {
    const char* documents[] = {
        "# Title\n\nText *em* [link](https://x.org) ![i](https://x.org/i.png)\n\n- a\n- [ ] b\n\n> q\n",
        "| a | b |\n|---|---|\n| 1 | 2 |\n\nNote[^n]\n\n[^n]: n\n\n```js\nlet a;\n```\n",
    };
    for (const char* doc : documents) {
        std::string plain = parse_markdown(doc);
        // The plain rendering has no task item class, so it is added here before comparing. Offset
        // 3 is just past the li tag's name. An item changed this way no longer matches the search,
        // which ends the loop.
        for (std::size_t at; (at = plain.find("<li><input")) != std::string::npos;) plain.insert(at + 3, " class=\"task-list-item\"");
        EXPECT_EQ(without_auto_direction(github(doc)), plain) << doc;
    }
    // The comparison above strips the directions, so this one checks them unstripped: heading,
    // paragraph and list item get one, the list itself does not.
    EXPECT_EQ(github("# T\n\np\n\n- i\n"), "<h1 dir=\"auto\">T</h1>\n<p dir=\"auto\">p</p>\n<ul>\n<li dir=\"auto\">i</li>\n</ul>\n");
}

// The div line is one HTML block and goes together with its text x. The kbd tags are inline nodes
// of their own, so they go but the k between them stays.
TEST(MarkdownGithubHtml, WithoutTheOptionRawHtmlStillGoes) {
    const char* doc = "<div align=\"center\"><b>x</b></div>\n\na <kbd>k</kbd>\n";
    EXPECT_EQ(parse_markdown(doc), "<p>a k</p>\n");
    EXPECT_EQ(parse_markdown(doc, MarkdownOptions{.keep_targets = true}), "<p>a k</p>\n");
}

TEST(MarkdownGithubHtml, UnbalancedMarkupIsClosedAndCannotLeaveItsContainer) {
    const char* documents[] = {
        "</div></div></section></body></html>\n\nafter\n",
        "<div><table><tr><td>open\n\nnext paragraph\n",
        "a <b>bold never closed\n\nnext paragraph\n",
        "<ul><li>one<li>two\n\n<p>x<div>y</p></div>\n",
        "<b><i>mis</b>nested</i>\n",
        "> <div>\n> quoted\n\nout\n",
        "<a href=\"https://x.org\">a <a href=\"https://y.org\">b</a></a>\n",
        "<table><td>cell</table>stray</td></tr>\n",
        "<xmp><p>raw</xmp><textarea><b>t</b></textarea><plaintext>rest\n\n# After\n",
    };
    for (const char* doc : documents) {
        std::string html = github(doc);
        EXPECT_TRUE(balanced(html)) << doc << " -> " << html;
        // A stray end tag for body or section that reached the output could close elements of the
        // page around it.
        EXPECT_FALSE(contains(html, "</body>") || contains(html, "</section>")) << html;
    }
    // A table breaks out of MathML, and a template left open in it holds the rest of the document,
    // as in a browser.
    EXPECT_EQ(normalised(github("<div><b><math><table>a <template></table></b><a><h1>b</h1></a></div>\n\nc\n")),
              "<div><b>a <table></table></b></div>");
    // A formatting element left open ends with its paragraph, not with the document.
    EXPECT_EQ(normalised(github("a <b>bold\n\nnext\n")), "<p>a <b>bold</b></p>\n<p>next</p>\n");
}

TEST(MarkdownGithubHtml, MutationAndNamespaceTricksComeOutInert) {
    const char* documents[] = {
        "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>\n",
        "<svg><style><img src=x onerror=alert(1)></style></svg>\n",
        "<math><mtext><table><mglyph><style><img src=x onerror=alert(1)></style></mglyph></table></mtext></math>\n",
        "<form><math><mtext></form><form><mglyph><style></math><img src onerror=alert(1)>\n",
        "<svg></p><style><a id=\"</style><img src=1 onerror=alert(1)>\">\n",
        "<!--><img src=x onerror=alert(1)>-->\n",
        "<!-- --!><img src=x onerror=alert(1)> -->\n",
        "<![CDATA[<img src=x onerror=alert(1)>]]>\n",
        "<math><![CDATA[</math><img src=x onerror=alert(1)>]]></math>\n",
        "<template><img src=x onerror=alert(1)></template>\n",
        "<textarea></textarea><img src=x onerror=alert(1)>\n",
        "<img src=\"x\" alt=\"&quot; onerror=&quot;alert(1)\">\n",
        "<a href=\"https://x.org\" title=\"a\nhref=\" onclick=alert(1)>t</a>\n",
        "<p><style></p><img src=x onerror=alert(1)></style>\n",
        "<title><img src=x onerror=alert(1)></title>\n",
        "<select><option><img src=x onerror=alert(1)></option></select>\n",
    };
    for (const char* doc : documents) {
        std::string html = github(doc);
        // Attribute names are checked instead of searching for onerror, because that word may
        // rightly survive as escaped text or inside a quoted value, as in the alt case.
        for (const std::string& name : attribute_names(html)) EXPECT_FALSE(name.starts_with("on")) << doc << " -> " << html;
        for (std::string_view tag : {"<script", "<style", "<svg", "<math", "<template", "<textarea", "<noscript",
                                     "<title", "<select", "<!--", "<![CDATA"}) {
            EXPECT_FALSE(contains(html, tag)) << doc << " -> " << html;
        }
        // Whatever text survives is escaped: the only tags are the allowlist's.
        EXPECT_TRUE(balanced(html)) << doc << " -> " << html;
    }
}

// The input nests 6000 elements, a div and a b in each of 3000 rounds. Those beyond the limit are
// dropped, but the text inside them must remain. The bound of 100 covers both kinds together.
TEST(MarkdownGithubHtml, DeepNestingIsCutAndNeverExhaustsTheStack) {
    std::string doc;
    for (int i = 0; i < 3000; ++i) doc += "<div><b>";
    doc += "deep\n";
    std::string html = github(doc);
    EXPECT_TRUE(contains(html, "deep"));
    EXPECT_TRUE(balanced(html));
    std::size_t kept = 0;
    // Moving one character on after each hit keeps find from returning the same tag again.
    for (std::size_t at = 0; (at = html.find("<div>", at)) != std::string::npos; ++at) ++kept;
    for (std::size_t at = 0; (at = html.find("<b>", at)) != std::string::npos; ++at) ++kept;
    EXPECT_LE(kept, 100u);
}

// The result is the same as without the option: the block of 200000 div tags disappears with the
// word inside it, and the later kbd loses its tags but keeps its text. The fallback therefore
// covers the whole document, not just the deep part.
TEST(MarkdownGithubHtml, NestingTooCostlyToParseHasItsRawHtmlRemoved) {
    std::string doc = "Before\n\n";
    for (int i = 0; i < 200000; ++i) doc += "<div>";
    doc += "inside\n\nAfter <kbd>k</kbd>\n";
    EXPECT_EQ(normalised(github(doc)), "<p>Before</p>\n<p>After k</p>\n");
    // A long document of shallow markup is parsed whole.
    std::string shallow;
    // This makes 20000 separate blocks that are each closed again and only two levels deep, so
    // length alone must not set off the fallback.
    for (int i = 0; i < 20000; ++i) shallow += "<div align=\"center\"><b>x</b><br></div>\n\n";
    std::string html = github(shallow);
    EXPECT_TRUE(contains(html, "<div align=\"center\"><b>x</b><br></div>"));
}

TEST(MarkdownGithubHtml, CodeBlocksStayInTheirPlacesAroundRawHtml) {
    std::string html = github("<div>\n\n```js\nlet a = 1;\n```\n\n</div>\n\n```py\nx = 2\n```\n");
    std::size_t js = html.find("let</span>");
    std::size_t py = html.find("language-py");
    // These stop the test on a miss, because npos is the largest size_t and a missing py would
    // satisfy the last comparison.
    ASSERT_NE(js, std::string::npos) << html;
    ASSERT_NE(py, std::string::npos) << html;
    // The searched text is the author's closing div followed by the second block's wrapper, so the
    // first block has to come before it, inside the div.
    EXPECT_LT(js, html.find("</div>\n<div class=\"highlight\">")) << html;
    EXPECT_LT(js, py);
}

TEST(MarkdownGithubHtml, CodeBlocksSwallowedByRawHtmlTakeNoOtherBlocksPlace) {
    // The second block stands inside an SVG element, which goes whole; the third is out of it and
    // must stay the third.
    std::string html = github("```js\nlet first = 1;\n```\n\n<div><svg>\n\n```js\nlet swallowed = 2;\n```\n\n</svg></div>\n\n"
                              "```py\nthird = 3\n```\n\nafter\n");
    EXPECT_TRUE(contains(html, "first")) << html;
    EXPECT_FALSE(contains(html, "swallowed")) << html;
    EXPECT_TRUE(contains(html, "third")) << html;
    EXPECT_LT(html.find("first"), html.find("third"));
    EXPECT_TRUE(contains(html, "language-py")) << html;
    EXPECT_FALSE(contains(html, "sablet-code")) << html;
    // Bytes from F5 up do not occur in UTF-8, so one in the output can only be a leftover
    // placeholder. The cast matters where char is signed, since such bytes would be negative there
    // and pass.
    for (char c : html) EXPECT_LT(static_cast<unsigned char>(c), 0xF5u) << "a placeholder byte is left";
    // An author cannot write the library's stand-in for a block.
    std::string spoof = normalised(github("<sablet-code n=\"0\">x</sablet-code>\n\n```js\nlet a;\n```\n"));
    // The author's element is unwrapped to its text like any other unknown one, and the real block
    // still follows in its own place.
    EXPECT_TRUE(spoof.starts_with("<p>x</p>\n<div class=\"highlight\">")) << spoof;
    // The block is written once, not a second time where the author's imitation stood.
    EXPECT_EQ(spoof.find("language-js"), spoof.rfind("language-js")) << spoof;
}

// Calls the function directly on HTML. The direction goes right after the tag name, ahead of a
// class already there. The hr and h7 tags check that a leading h is not enough to count as a
// heading, and pre gets no direction.
TEST(MarkdownGithubHtml, AutoDirectionGoesOnlyWhereNoDirectionIsWritten) {
    EXPECT_EQ(sablet::markdown::add_auto_direction("<p>a</p><p dir=\"rtl\">b</p><li class=\"x\">c</li><pre>d</pre>"
                                                   "<h3>e</h3><hr><h7>f</h7>"),
              "<p dir=\"auto\">a</p><p dir=\"rtl\">b</p><li dir=\"auto\" class=\"x\">c</li><pre>d</pre>"
              "<h3 dir=\"auto\">e</h3><hr><h7>f</h7>");
}

}  // namespace
