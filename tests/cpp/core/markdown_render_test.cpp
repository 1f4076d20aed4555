// Markdown rendering: raw HTML removal, code block forms, target checks, footnote markup.
#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>
#include <string>
#include <string_view>

#include "markdown/targets.hpp"
#include "sablet/sablet.hpp"

namespace {

using sablet::parse_markdown;

// Serves the tests that pin only part of the output. It is a byte-for-byte search, so attribute
// order and escaping in the needle must match what the renderer writes.
bool contains(const std::string& haystack, std::string_view needle) {
    return haystack.find(needle) != std::string::npos;
}

// One input with the exact output expected for it. The attribute pass test further down reuses
// this type with HTML, not Markdown, in the markdown field.
struct Case {
    const char* markdown;
    const char* html;
};

// Compares the whole output under default options, including the final line break, so an extra
// attribute or a lost newline fails the case. EXPECT_EQ does not stop at a failure, so one run
// reports every case that differs.
void expect_cases(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(parse_markdown(c.markdown), c.html) << "input: " << c.markdown;
}

// Empty input must not give an empty paragraph or a lone line break.
TEST(MarkdownRender, EmptyDocumentGivesEmptyString) {
    EXPECT_EQ(parse_markdown(""), "");
}

// Some rows show an extension at work and others show that a neighbouring one is off. Footnotes
// have their own test below. In the table, the delimiter row sets the alignment for header and
// body cells alike: :- gives left and -: gives right.
TEST(MarkdownRender, ExtensionsAreExactlyTablesFootnotesStrikethroughTaskLists) {
    expect_cases({
        {"# Title \"x\" -- 'y'...\n", "<h1>Title &quot;x&quot; -- 'y'...</h1>\n"},  // no ids, no smart quotes
        {"~~gone~~\n", "<p><del>gone</del></p>\n"},
        {"- [ ] a\n- [x] b\n",
         "<ul>\n<li><input type=\"checkbox\" disabled=\"\" /> a</li>\n"
         "<li><input type=\"checkbox\" checked=\"\" disabled=\"\" /> b</li>\n</ul>\n"},
        {"|a|b|\n|:-|-:|\n|1|2|\n",
         "<table>\n<thead>\n<tr>\n<th align=\"left\">a</th>\n<th align=\"right\">b</th>\n</tr>\n</thead>\n"
         "<tbody>\n<tr>\n<td align=\"left\">1</td>\n<td align=\"right\">2</td>\n</tr>\n</tbody>\n</table>\n"},
        // No autolink extension: bare addresses stay text.
        {"www.example.com and https://example.com\n", "<p>www.example.com and https://example.com</p>\n"},
    });
}

// An HTML block goes with all it holds: the div runs to the end of its input, so *emph* is lost
// with it. Inline tags go one at a time, so the word between them stays, and the comment removed
// before the last c leaves the spaces on both its sides, hence two in a row. The list item stays,
// though empty. In a code span the tag is text and is escaped.
TEST(MarkdownRender, RawHtmlVanishesButTextBetweenInlineTagsStays) {
    expect_cases({
        {"<script>alert(1)</script>\n", ""},
        {"<!-- a comment -->\n", ""},
        {"<img src=\"x\" onerror=\"alert(1)\">\n", ""},
        {"<div onclick=\"alert(1)\">\n*emph*\n</div>\n", ""},
        {"a <b onmouseover=\"alert(1)\">bold</b> <!-- c --> c\n", "<p>a bold  c</p>\n"},
        {"- <iframe src=\"javascript:alert(1)\"></iframe>\n", "<ul>\n<li></li>\n</ul>\n"},
        {"`<b>` stays\n", "<p><code>&lt;b&gt;</code> stays</p>\n"},
    });
}

// The check sees the target after Markdown has decoded it: &#x6A; is j and &#58; is a colon, so
// that row is refused like the plainly written one. Letter case does not matter to the check, and
// an accepted target is written as typed. Only the href changes; link text and title stay. The
// address in angle brackets passes because the parser puts mailto: before it. Fragments and
// relative paths are refused here as well.
TEST(MarkdownRender, LinkTargetsOutsideTheSafeSchemesBecomeHash) {
    expect_cases({
        {"[a](https://example.com/x?y=1&z=2)\n", "<p><a href=\"https://example.com/x?y=1&amp;z=2\">a</a></p>\n"},
        {"[a](http://example.com \"T\")\n", "<p><a href=\"http://example.com\" title=\"T\">a</a></p>\n"},
        {"[a](MAILTO:me@example.com)\n", "<p><a href=\"MAILTO:me@example.com\">a</a></p>\n"},
        {"[a](#section)\n", "<p><a href=\"#\">a</a></p>\n"},
        {"[a](docs/other.md)\n", "<p><a href=\"#\">a</a></p>\n"},
        {"[a](file:///etc/passwd)\n", "<p><a href=\"#\">a</a></p>\n"},
        {"[a](javascript:alert(1))\n", "<p><a href=\"#\">a</a></p>\n"},
        {"[a](JaVaScRiPt:alert(1))\n", "<p><a href=\"#\">a</a></p>\n"},
        {"[a](&#x6A;avascript&#58;alert(1))\n", "<p><a href=\"#\">a</a></p>\n"},
        {"[a][r]\n\n[r]: javascript:alert(1) \"title\"\n", "<p><a href=\"#\" title=\"title\">a</a></p>\n"},
        {"<javascript:alert(1)>\n", "<p><a href=\"#\">javascript:alert(1)</a></p>\n"},
        {"<me@example.com>\n", "<p><a href=\"mailto:me@example.com\">me@example.com</a></p>\n"},
    });
}

// A refused source becomes an empty string, not the # used for links, and the alt text stays. A
// data: URL passes only when it goes on with image/, so data:text/html is refused in both
// spellings of the destination.
TEST(MarkdownRender, ImageSourcesOutsideTheSafeSchemesBecomeEmpty) {
    expect_cases({
        {"![pic](images/pic.png)\n", "<p><img src=\"\" alt=\"pic\" /></p>\n"},
        {"![pic](https://example.com/p.png)\n", "<p><img src=\"https://example.com/p.png\" alt=\"pic\" /></p>\n"},
        {"![pic](data:image/png;base64,iVBO)\n", "<p><img src=\"data:image/png;base64,iVBO\" alt=\"pic\" /></p>\n"},
        {"![pic](javascript:alert(1))\n", "<p><img src=\"\" alt=\"pic\" /></p>\n"},
        {"![pic](data:text/html,<script>)\n", "<p><img src=\"\" alt=\"pic\" /></p>\n"},
        {"![pic](<data:text/html,x>)\n", "<p><img src=\"\" alt=\"pic\" /></p>\n"},
    });
}

// The ids fnref-n and fn-n stay in the output while the links that would point at them become #,
// so in the default rendering a click on a footnote does not move the page.
TEST(MarkdownRender, FootnotesCarryTheViewerClassesAndInertTargets) {
    std::string html = parse_markdown("Text[^n] again[^n].\n\n[^n]: The *note*.\n");
    // The needles stop before the end of the tag or paragraph, so whatever the renderer writes
    // after these parts is left open.
    EXPECT_TRUE(contains(html, "<sup class=\"footnote-reference\"><a href=\"#\" id=\"fnref-n\""));
    EXPECT_TRUE(contains(html, "<li class=\"footnote-definition\" id=\"fn-n\">\n<p>The <em>note</em>."));
    EXPECT_FALSE(contains(html, "href=\"#fn")) << html;
    size_t references = 0;
    // Each search starts one byte past the last hit, which is enough because the needle cannot
    // overlap itself. Two references to one definition must both carry the class.
    for (size_t at = html.find("class=\"footnote-reference\""); at != std::string::npos;
         at = html.find("class=\"footnote-reference\"", at + 1)) {
        ++references;
    }
    EXPECT_EQ(references, 2u) << html;
    // A hostile label cannot leave its attribute.
    html = parse_markdown("x[^\"onmouseover=alert(1)//]\n\n[^\"onmouseover=alert(1)//]: d\n");
    // The label's text may appear in the output; what must not appear is a raw quotation mark
    // right before it, since that would end the attribute value early.
    EXPECT_FALSE(contains(html, "\"onmouseover")) << html;
}

// Text is written with &quot; for each quotation mark, so a raw quotation mark after href= or src=
// does not arise from typed text, and the attribute pass has nothing to change there. The line
// indented by four spaces is a code block, not raw HTML, so its tag is escaped and kept where a
// real one would vanish.
TEST(MarkdownRender, QuotationMarksTypedInTextAreNotRewritten) {
    expect_cases({
        {"see src=\"a.png\" and href=\"page.html\"\n",
         "<p>see src=&quot;a.png&quot; and href=&quot;page.html&quot;</p>\n"},
        {"`href=\"javascript:x\"`\n", "<p><code>href=&quot;javascript:x&quot;</code></p>\n"},
        {"    <a href=\"rel\">\n", "<pre><code>&lt;a href=&quot;rel&quot;&gt;\n</code></pre>\n"},
        // An opening typed in text leaves the rest of the document alone.
        {"href=\" open\n\n[a](https://x.y) [b](rel)\n",
         "<p>href=&quot; open</p>\n<p><a href=\"https://x.y\">a</a> <a href=\"#\">b</a></p>\n"},
    });
}

// The highlight wrapper depends on the whole info string, while the class takes just its first
// word, escaped. So json followed by more words gets the json class without the wrapper, and an
// empty json block still gets the wrapper around an empty code element. Without an info string
// there is no class at all.
TEST(MarkdownRender, CodeBlockForms) {
    expect_cases({
        {"    indented\n", "<pre><code>indented\n</code></pre>\n"},
        {"```\nno info\n```\n", "<pre><code>no info\n</code></pre>\n"},
        // A whole info string that names no grammar: plain block classed by the first word.
        {"```json extra words\n{}\n```\n", "<pre><code class=\"language-json\">{}\n</code></pre>\n"},
        {"```no-such-language\nx\n```\n", "<pre><code class=\"language-no-such-language\">x\n</code></pre>\n"},
        {"```a\"b<c\nx\n```\n", "<pre><code class=\"language-a&quot;b&lt;c\">x\n</code></pre>\n"},
        {"```json\n```\n", "<div class=\"highlight\"><pre><code class=\"language-json\"></code></pre></div>\n"},
    });
}

// Lookup ignores letter case and knows yml as well as yaml, but the class repeats the info string
// as typed, so style rules or scripts that match on it see JSON and json as different values.
TEST(MarkdownRender, KnownLanguageInAnyCaseIsHighlightedWithInfoAsTyped) {
    for (std::string info : {"json", "JSON", "Json", "yml", "YAML"}) {
        std::string html = parse_markdown("```" + info + "\n{\"href\": \"javascript:x\", \"k\": '<v>'}\n```\n");
        std::string open = "<div class=\"highlight\"><pre><code class=\"language-" + info + "\">";
        EXPECT_TRUE(html.starts_with(open)) << html;
        EXPECT_TRUE(html.ends_with("</code></pre></div>\n")) << html;
        // The closing brace may sit in one span or in two nested ones, depending on the grammar,
        // so either ending is accepted.
        EXPECT_TRUE(contains(html, "}</span>\n") || contains(html, "}</span></span>\n")) << html;  // one line, with its break
        // Highlighted text is escaped, so the attribute pass leaves it alone.
        EXPECT_TRUE(contains(html, "javascript:x")) << html;
        EXPECT_FALSE(contains(html, "<v>")) << html;
        // A raw quotation mark here would mean that the code's own quotation marks reached the
        // page unescaped.
        EXPECT_FALSE(contains(html, "\"javascript")) << html;
    }
}

// The fences are indented by two spaces in the list item and four in the footnote. That
// indentation belongs to the container, so the blocks must be recognised as fenced and highlighted
// just as at the top level.
TEST(MarkdownRender, HighlightedBlockInsideListsAndFootnotes) {
    std::string html = parse_markdown("- item\n\n  ```json\n  [1]\n  ```\n\nx[^f]\n\n[^f]: note\n\n    ```yaml\n    a: 1\n    ```\n");
    EXPECT_TRUE(contains(html, "<li>\n<p>item</p>\n<div class=\"highlight\"><pre><code class=\"language-json\">")) << html;
    EXPECT_TRUE(contains(html, "<div class=\"highlight\"><pre><code class=\"language-yaml\">")) << html;
}

TEST(MarkdownRender, CrlfCodeBlockIsHighlightedWithoutCarriageReturns) {
    std::string html = parse_markdown("```json\r\n{\r\n  \"a\": 1\r\n}\r\n```\r\n");
    EXPECT_FALSE(contains(html, "\r")) << html;
    EXPECT_TRUE(html.starts_with("<div class=\"highlight\"><pre><code class=\"language-json\">")) << html;
    // The first "> ends the div tag, so the slice also takes in the pre and code tags. They hold
    // no line break, so the count is still that of the three code lines: the brace, the member and
    // the closing brace.
    size_t body = html.find("\">") + 2;
    size_t end = html.find("</code>");
    std::string code = html.substr(body, end - body);
    EXPECT_EQ(std::count(code.begin(), code.end(), '\n'), 3) << code;
}

// Highlighted blocks go in after the page is written, each where the writer left a byte that
// UTF-8 never uses and the document does not hold. Documents that hold such bytes (one of them, or
// every one) must come out as their parts do alone, at any size.
TEST(MarkdownRender, BytesThatAreNotUtf8CannotDisplaceHighlightedBlocks) {
    // Collects the 13 byte values that valid UTF-8 never contains: 0xF5 to 0xFF, then 0xC0 and
    // 0xC1. The counter is unsigned so that it can reach 0x100 and end the loop, which an 8-bit
    // type could not.
    std::string every;
    for (unsigned b = 0xF5; b <= 0xFF; ++b) every += static_cast<char>(b);
    every += "\xC0\xC1";
    // With 0xFF alone in the document, other such bytes are still free to serve as a mark; with
    // all 13 present, none is.
    for (const std::string& bytes : {std::string("\xFF"), every}) {
        // The bytes appear in a heading, text, a link target, alt text, table cells, a code span
        // and a task, with code blocks in between, so a misplaced block would show. Each part must
        // stand alone: a footnote or link definition shared between parts would render differently
        // once they are joined. The long Python comment adds bulk, 200 copies giving 80,000 bytes
        // from its x's alone.
        const std::vector<std::string> parts = {
            "# Title " + bytes + "\n",
            "Text " + bytes + " with [a link](http://x/" + bytes + ") and ![alt " + bytes + "](https://y/a.png).\n",
            "```c\nint a = 1;\n```\n",
            "| h " + bytes + " | i |\n| - | - |\n| `" + bytes + "` | ~~" + bytes + "~~ |\n",
            "```python\nb = 1  # " + std::string(400, 'x') + "\n```\n",
            "- [ ] task " + bytes + "\n",
            "```nosuchlanguage\nplain\n```\n",
        };
        for (int copies : {1, 200}) {  // alone, and with enough code to be highlighted while it is parsed
            std::string doc, expected;
            for (int i = 0; i < copies; ++i) {
                // The blank line after each part ends its block, so the joined document must
                // render as the plain concatenation of the parts.
                for (const std::string& part : parts) {
                    doc += part + "\n";
                    expected += parse_markdown(part);
                }
            }
            EXPECT_EQ(parse_markdown(doc), expected) << "copies: " << copies << ", bytes: " << bytes.size();
        }
    }
}

// Covers no theme, several names and an unknown one, and none may fail or alter a byte. The
// document has two highlighted blocks, since code is where a theme would be likeliest to show.
TEST(MarkdownRender, ThemeChangesNothing) {
    const std::string doc =
        "# T\n\n```json\n{\"a\": [1, true, null]}\n```\n\n```yaml\nk: v\n```\n\n[l](https://x.y) x[^1]\n\n[^1]: n\n";
    const std::string plain = parse_markdown(doc);
    for (std::optional<std::string_view> theme :
         {std::optional<std::string_view>(), std::optional<std::string_view>("light"),
          std::optional<std::string_view>("dark"), std::optional<std::string_view>("system"),
          std::optional<std::string_view>("drac"), std::optional<std::string_view>("unknown")}) {
        EXPECT_EQ(sablet::parse_markdown_with_theme(doc, theme), plain);
    }
}

TEST(MarkdownRender, ConcurrentCallsGiveTheSameOutput) {
    const std::string doc =
        "# T\n\n| a | b |\n|---|---|\n| ~~x~~ | [l](rel) |\n\n- [x] t\n\n```json\n[1]\n```\n\nx[^n]\n\n[^n]: n\n";
    const std::string expected = parse_markdown(doc);
    // One counter for each thread, sized before any thread starts: the threads hold references to
    // the elements, which a later resize could invalidate. Each thread writes only its own int, so
    // no lock is needed, and the counters are read only after every join.
    std::vector<int> mismatches(4);
    std::vector<std::thread> threads;
    for (int& mismatch : mismatches) {
        threads.emplace_back([&doc, &expected, &mismatch] {
            // The comparison adds 1 for each differing result, so the checks themselves can wait
            // until the main thread runs them.
            for (int i = 0; i < 50; ++i) mismatch += parse_markdown(doc) != expected;
        });
    }
    for (std::thread& t : threads) t.join();
    for (int mismatch : mismatches) EXPECT_EQ(mismatch, 0);
}

// A document with much fenced code is highlighted on several threads; each block must come out
// exactly as it does in a small document of its own, in its own place.
TEST(MarkdownRender, ManyFencedBlocksComeOutAsTheyDoAlone) {
    // Each sample opens a fence and leaves it open; the loop below lengthens the body and then
    // closes it. The samples cover known and unknown languages, no language, fences inside a list
    // and a quote, a longer fence, and info strings with spaces or escapes.
    const std::vector<std::string> samples = {
        "```c\nint main(void) { /* c */ return 0; }\n",
        "```python\ndef f(x):\n    return \"\"\"doc\"\"\" + x  # note\n",
        "```json\n{\"a\": [1, 2.5, null, \"s\"]}\n",
        "```nosuchlanguage\nplain <text> & more\n",
        "```\nno info at all\n",
        "```js\nconst s = `t ${x}`; // line\n",
        "- item\n\n  ```c\n  int in_list;\n      deeper;\n\tint tabbed;\n",  // fences in containers
        "> ```c\n> int quoted;\n",
        "````c\n```\nnot a closing fence\n",
        "``` c \nint spaced_info;\n",
        "```c\\&amp;\nint escaped_info;\n",
    };
    std::string doc, expected;
    for (int i = 0; doc.size() < 200 * 1024; ++i) {
        const std::string& sample = samples[static_cast<std::size_t>(i) % samples.size()];
        std::string block = sample;
        // Repeats all that follows the sample's first line, up to 39 times, to vary the block
        // sizes. In the list sample this repeats the opening fence too, but a fence line with an
        // info string cannot close a block, so the repeats become code.
        for (int r = 0; r < i % 40; ++r) block += sample.substr(sample.find('\n') + 1);
        // The closing fence must lie inside the same container as the opening one, so it gets the
        // list item's indentation or the quote's marker. Otherwise the container would end first
        // and the fence would open a new block.
        if (sample.starts_with("- ")) block += "  ";
        if (sample.starts_with("> ")) block += "> ";
        // A fence closes only with at least as many backticks as opened it. That is why the line
        // of three in the four-backtick sample is code and the block needs four here.
        block += sample.starts_with("````") ? "````\n" : "```\n";
        // The numbered paragraph makes every position distinct, so a block put in another's place
        // shows up in the comparison. Being unindented after a blank line, it also ends the list
        // or quote before it.
        std::string para = "Paragraph " + std::to_string(i) + ".\n";
        doc += block + "\n" + para + "\n";
        expected += parse_markdown(block) + parse_markdown(para);
    }
    // This must come last, because a fence that is never closed takes in everything up to the end
    // of the document.
    const std::string unclosed = "```python\nx = 1  # runs to the end\n";
    doc += unclosed;
    expected += parse_markdown(unclosed);
    EXPECT_EQ(parse_markdown(doc), expected);
}

// Which targets each check lets through, trimmed of white space and with any letter case: links
// go to http, https and mailto, images come from http, https and data:image/, and a kept target is
// one in the reader's own files (a fragment, a file: URL or a relative reference).
TEST(MarkdownTargets, EachCheckAcceptsOnlyItsSchemes) {
    // Selects which of the three checks a row of the table goes to.
    enum class Use { LinkHref, ImageSrc, LocalTarget };
    struct TargetCase {
        const char* target;
        Use use;
        bool accepted;
    };
    // Unicode spaces such as U+3000 are trimmed at the ends, but the zero-width space U+200B is
    // not, and a line break inside a word is not removed. Percent signs are not decoded, so %68ttp
    // is no http. For local targets a colon counts as ending a scheme only after a leading letter
    // and before any slash: 1:2.md and dir/x:y.md are paths, while c:x has a scheme and is
    // refused. A lone # and a target starting with // are refused too.
    const TargetCase cases[] = {
        {"http://a", Use::LinkHref, true},
        {"HTTPS://a", Use::LinkHref, true},
        {"mailto:x@y", Use::LinkHref, true},
        {"MailTo:x", Use::LinkHref, true},
        {" \t\nhttps://a ", Use::LinkHref, true},
        {"\u00a0\u3000http:x\u2029", Use::LinkHref, true},
        {"", Use::LinkHref, false},
        {"#x", Use::LinkHref, false},
        {"/abs", Use::LinkHref, false},
        {"rel.html", Use::LinkHref, false},
        {"javascript:x", Use::LinkHref, false},
        {"file:///x", Use::LinkHref, false},
        {"data:image/png,x", Use::LinkHref, false},
        {"ftp://x", Use::LinkHref, false},
        {"\u200bhttps://a", Use::LinkHref, false},
        {"java\nscript:x", Use::LinkHref, false},
        {"https", Use::LinkHref, false},
        {"%68ttp://x", Use::LinkHref, false},

        {"http://a", Use::ImageSrc, true},
        {"Https://a", Use::ImageSrc, true},
        {"DATA:IMAGE/png;base64,x", Use::ImageSrc, true},
        {"\u2003data:image/svg+xml,x", Use::ImageSrc, true},
        {"", Use::ImageSrc, false},
        {"a.png", Use::ImageSrc, false},
        {"mailto:x", Use::ImageSrc, false},
        {"data:text/html,x", Use::ImageSrc, false},
        {"data:image", Use::ImageSrc, false},
        {"javascript:x", Use::ImageSrc, false},

        {"#x", Use::LocalTarget, true},
        {"guide.md", Use::LocalTarget, true},
        {"./a/b.md#part-two", Use::LocalTarget, true},
        {"../img/shot.png", Use::LocalTarget, true},
        {"/abs/path.md", Use::LocalTarget, true},
        {"FILE:///home/u/a.md", Use::LocalTarget, true},
        {"a b.md", Use::LocalTarget, true},
        {"?q", Use::LocalTarget, true},
        {"1:2.md", Use::LocalTarget, true},
        {"dir/x:y.md", Use::LocalTarget, true},
        {" \tguide.md", Use::LocalTarget, true},
        {"", Use::LocalTarget, false},
        {"  ", Use::LocalTarget, false},
        {"#", Use::LocalTarget, false},
        {"//host/x.png", Use::LocalTarget, false},
        {"javascript:alert(1)", Use::LocalTarget, false},
        {"JavaScript:x", Use::LocalTarget, false},
        {"vbscript:x", Use::LocalTarget, false},
        {"data:text/html,x", Use::LocalTarget, false},
        {"https://a", Use::LocalTarget, false},
        {"mailto:x", Use::LocalTarget, false},
        {"ftp://x", Use::LocalTarget, false},
        {"c:x", Use::LocalTarget, false},
    };
    for (const TargetCase& c : cases) {
        bool accepted = false;
        const char* check = "";
        // A new Use value needs its own case here: without one, accepted stays false and the rows
        // that expect a refusal would pass without any check being called.
        switch (c.use) {
            case Use::LinkHref:
                accepted = sablet::markdown::is_safe_href(c.target);
                check = "link href";
                break;
            case Use::ImageSrc:
                accepted = sablet::markdown::is_safe_img_src(c.target);
                check = "image src";
                break;
            case Use::LocalTarget:
                accepted = sablet::markdown::is_local_target(c.target);
                check = "kept local target";
                break;
        }
        EXPECT_EQ(accepted, c.accepted) << check << ": \"" << c.target << "\"";
    }
}

// With keep_targets, local targets ride along in data-target and nothing else changes: href stays
// "#", src stays empty, and targets in other schemes are neither kept nor passed.
TEST(MarkdownRender, KeptTargetsSitBesideTheNeutralisedOnes) {
    // Only keep_targets is set; the other options keep their defaults.
    const sablet::MarkdownOptions keep{.keep_targets = true};
    // The extra attribute comes right after href or src and before title or alt. Its value is
    // percent-encoded and then escaped for HTML: a space becomes %20, a quotation mark %22 and an
    // ampersand &amp;, so code that opens the file must decode it. An accepted web address gets no
    // data-target, since its href already carries it, and an empty target gets none either.
    const Case cases[] = {
        {"[a](guide.md#part-two)\n", "<p><a href=\"#\" data-target=\"guide.md#part-two\">a</a></p>\n"},
        {"[a](#section-two \"T\")\n", "<p><a href=\"#\" data-target=\"#section-two\" title=\"T\">a</a></p>\n"},
        {"[a](file:///tmp/x.md)\n", "<p><a href=\"#\" data-target=\"file:///tmp/x.md\">a</a></p>\n"},
        {"[a](<my notes.md>)\n", "<p><a href=\"#\" data-target=\"my%20notes.md\">a</a></p>\n"},
        {"[a](x.md?a=1&b=\"2\")\n", "<p><a href=\"#\" data-target=\"x.md?a=1&amp;b=%222%22\">a</a></p>\n"},
        {"![shot](img/shot.png)\n", "<p><img src=\"\" data-target=\"img/shot.png\" alt=\"shot\" /></p>\n"},
        {"[a](javascript:alert(1))\n", "<p><a href=\"#\">a</a></p>\n"},
        {"[a](&#x6A;avascript&#58;alert(1))\n", "<p><a href=\"#\">a</a></p>\n"},
        {"![p](data:text/html,x)\n", "<p><img src=\"\" alt=\"p\" /></p>\n"},
        {"[a](//evil.example/x)\n", "<p><a href=\"#\">a</a></p>\n"},
        {"[a]()\n", "<p><a href=\"#\">a</a></p>\n"},
        {"[a](https://x.y) ![b](https://x.y/b.png)\n",
         "<p><a href=\"https://x.y\">a</a> <img src=\"https://x.y/b.png\" alt=\"b\" /></p>\n"},
        // A title cannot be taken for a target, nor a target leave its attribute.
        {"[a](x.md \"href=y.md\")\n", "<p><a href=\"#\" data-target=\"x.md\" title=\"href=y.md\">a</a></p>\n"},
        {"[a](<x\" onclick=\"f()>)\n", "<p><a href=\"#\" data-target=\"x%22%20onclick=%22f()\">a</a></p>\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(sablet::parse_markdown(c.markdown, keep), c.html) << c.markdown;

    // Both directions of a footnote are kept: the reference names the definition's id and the back
    // link names the reference's id, while both href values stay #.
    std::string notes = sablet::parse_markdown("Text[^n].\n\n[^n]: Note.\n", keep);
    EXPECT_TRUE(contains(notes, "<a href=\"#\" data-target=\"#fn-n\" id=\"fnref-n\"")) << notes;
    EXPECT_TRUE(contains(notes, "<a href=\"#\" data-target=\"#fnref-n\" class=\"footnote-backref\"")) << notes;
}

// Every case of the default output is the same whether asked for through the options or not, and
// the kept output differs from it only by data-target attributes.
TEST(MarkdownRender, KeptTargetsAddOnlyTheirAttribute) {
    // Mixes targets that are kept, passed and refused with a footnote and a highlighted block
    // whose text reads like an attribute, which must gain nothing.
    const char* doc =
        "# T\n\n[a](x.md) [b](#t) ![c](c.png) [d](https://e.f) [g](javascript:x)\n\nn[^1]\n\n[^1]: f\n\n"
        "```json\n{\"href\": \"x.md\"}\n```\n";
    std::string plain = sablet::parse_markdown(doc);
    EXPECT_EQ(sablet::parse_markdown(doc, sablet::MarkdownOptions{}), plain);
    std::string kept = sablet::parse_markdown(doc, sablet::MarkdownOptions{.keep_targets = true});
    std::string stripped;
    // Copies everything except the data-target attributes. The needle is 14 characters long with
    // its leading space and opening quotation mark, so at + 14 is where the value starts. The
    // value holds no raw quotation mark, so the next one ends it, and copying resumes just after.
    for (size_t pos = 0;;) {
        size_t at = kept.find(" data-target=\"", pos);
        stripped.append(kept, pos, at == std::string::npos ? std::string::npos : at - pos);
        if (at == std::string::npos) break;
        pos = kept.find('"', at + 14) + 1;
    }
    EXPECT_EQ(stripped, plain);
    // Without this, an option that did nothing would pass: there would be no attribute to strip
    // and the two outputs would be equal anyway.
    EXPECT_NE(kept, plain);
}

// Runs the pass directly on HTML, including forms that Markdown would not produce. Names must
// match whole, so data-href and xsrc are left alone. A value without its closing quotation mark is
// not touched, but a stray < inside a tag does not hide the href after it. Just the value between
// the quotation marks is replaced.
TEST(MarkdownTargets, AttributePassChecksEveryHrefAndSrcOfEveryTag) {
    using sablet::markdown::rewrite_attributes;
    const Case cases[] = {
        {"", ""},
        {"<a href=\"https://x\">t</a>", "<a href=\"https://x\">t</a>"},
        {"<a href=\"#top\" class=\"c\">", "<a href=\"#\" class=\"c\">"},
        {"<img src=\"a.png\" alt=\"\" /><img src=\"http://x\" />", "<img src=\"\" alt=\"\" /><img src=\"http://x\" />"},
        {"<a href=\"x\"><img src=\"y\"><a href=\"mailto:z\">", "<a href=\"#\"><img src=\"\"><a href=\"mailto:z\">"},
        {"<sup><a href=\"#fn-1\" id=\"fnref-1\" data-footnote-ref>1</a></sup>",
         "<sup><a href=\"#\" id=\"fnref-1\" data-footnote-ref>1</a></sup>"},
        // Text outside tags is not markup.
        {"<p>src=\"rel\" and href=\"x\"</p>", "<p>src=\"rel\" and href=\"x\"</p>"},
        // A value ending in src= or href= does not pair its closing quotation mark with the next
        // attribute's opening one.
        {"<img src=\"https://x\" alt=\"Xsrc=\" title=\" onerror=alert(1) x\" />",
         "<img src=\"https://x\" alt=\"Xsrc=\" title=\" onerror=alert(1) x\" />"},
        {"<a href=\"https://x\" title=\"a href=\">t</a><a href=\"https://y\" title=\" onclick=f() \">",
         "<a href=\"https://x\" title=\"a href=\">t</a><a href=\"https://y\" title=\" onclick=f() \">"},
        {"<a data-href=\"x\" xsrc=\"y\">", "<a data-href=\"x\" xsrc=\"y\">"},
        // Unterminated markup stays as it is.
        {"<a href=\"javascript:x", "<a href=\"javascript:x"},
        {"<a title=\"x\" <b href=\"y\">", "<a title=\"x\" <b href=\"#\">"},
    };
    for (const Case& c : cases) EXPECT_EQ(rewrite_attributes(c.markdown), c.html) << c.markdown;
}

// The same trap, followed from Markdown to the page. A plain search for src=" would also hit the
// end of alt="Xsrc=", take the text up to the next quotation mark, which is title= with its space,
// as a source and empty it. The title's text would then stand outside any value, and onerror would
// become an attribute. The output must keep both values whole.
TEST(MarkdownRender, AltOrTitleEndingInAttributeNameCannotBreakOutOfItsValue) {
    expect_cases({
        {"![Xsrc=](https://example.com/p.png \" onerror=alert(1) x\")\n",
         "<p><img src=\"https://example.com/p.png\" alt=\"Xsrc=\" title=\" onerror=alert(1) x\" /></p>\n"},
        {"[a](https://x.y \"t href=\") [b](https://z.w \" onmouseover=alert(1) x\")\n",
         "<p><a href=\"https://x.y\" title=\"t href=\">a</a> <a href=\"https://z.w\" title=\" onmouseover=alert(1) x\">b</a></p>\n"},
    });
}

}  // namespace
