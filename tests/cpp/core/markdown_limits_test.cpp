// Markdown whose rendering the page could not hold: nesting is bounded in the HTML with every word
// kept, a long table shows its rest as text, and a document too large for any window renders as a
// notice, quickly, instead of as gigabytes.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "markdown/limits.hpp"
#include "markdown/nesting.hpp"
#include "markdown_test_text.hpp"
#include "sablet/sablet.hpp"

namespace {

using sablet::parse_markdown;
using sablet::markdown::kMaxNestingDepth;

using markdown_test::count;
using markdown_test::repeat;

// How deep the elements of an HTML fragment nest (void elements do not count).
int depth_of(const std::string& html) {
    // The pattern is static so that it is compiled once, not on each call. Group 1 holds the slash
    // of a closing tag and group 2 the name. Text cannot be mistaken for a tag as long as its `<`
    // is escaped.
    static const std::regex tag("<(/?)([a-z0-9]+)[^>]*>");
    int depth = 0, deepest = 0;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), tag); it != std::sregex_iterator(); ++it) {
        std::string name = (*it)[2];
        // These have no closing tag, so counting them would raise the depth for good. Another void
        // element in the output would have to be added here.
        if (name == "br" || name == "hr" || name == "img" || name == "input") continue;
        // For `<ul><li>x</li></ul>` the depth goes 1, 2, 1, 0 and the deepest is 2.
        depth += (*it)[1].length() ? -1 : 1;
        deepest = std::max(deepest, depth);
    }
    return deepest;
}

// The rendering goes out through `html` so that the caller can check it as well as the time. The
// steady clock is not moved by changes to the system time.
double seconds_for(const std::string& markdown, std::string& html) {
    auto start = std::chrono::steady_clock::now();
    html = parse_markdown(markdown);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each shape has `x` as its only word. That letter is in neither the tags written nor the link
// target, so equal counts of it before and after show that no word was lost.
TEST(MarkdownLimits, DeepNestingStopsDeepeningAndKeepsEveryWord) {
    struct Shape {
        const char* name;
        std::string markdown;
    };
    const Shape shapes[] = {
        {"100,000 quotes on a line", repeat(">", 100000) + " x\n"},
        {"quotes with spaces", repeat("> ", 50000) + "x\n"},
        {"a quote deeper on every line", [] {
             std::string s;
             // Line i has i markers and a blank line after it, so the depth grows from 1 to 400
             // over separate quotes instead of coming all at once.
             for (int i = 1; i <= 400; ++i) s += repeat(">", i) + " x\n\n";
             return s;
         }()},
        {"lists in quotes", repeat("> - ", 30000) + "x\n"},
        {"ordered lists", repeat("1. ", 30000) + "x\n"},
        {"emphasis", repeat("*x ", 20000) + repeat(" x*", 20000) + "\n"},
        {"strong emphasis and strikethrough", repeat("**x ~~x ", 10000) + repeat(" x~~ x**", 10000) + "\n"},
        {"links in emphasis", repeat("*[x ", 10000) + repeat("](https://e.org) x*", 10000) + "\n"},
    };
    for (const Shape& shape : shapes) {
        std::string html;
        double seconds = seconds_for(shape.markdown, html);
        // The allowance is two seconds plus 20 microseconds a byte: the first shape, 100,003
        // bytes, gets about 4 seconds. It grows linearly with the input, so quadratic work on
        // these sizes would overrun it.
        EXPECT_LT(seconds, 2.0 + shape.markdown.size() * 20e-6) << shape.name;
        // The bound is not the last level: quotes nested up to it still hold a paragraph, as the
        // next test shows, so the check leaves two levels above it.
        EXPECT_LE(depth_of(html), kMaxNestingDepth + 2) << shape.name;
        EXPECT_EQ(count(html, "x"), count(shape.markdown, "x")) << shape.name;
    }
}

// This fixes the exact edge. As many quotes as the bound allows are all written, and the paragraph
// inside them does not count against it.
TEST(MarkdownLimits, NestingUpToTheBoundIsWrittenAsItStands) {
    const std::string quotes = repeat(">", kMaxNestingDepth) + " x\n";
    std::string html = parse_markdown(quotes);
    EXPECT_EQ(count(html, "<blockquote>"), static_cast<std::size_t>(kMaxNestingDepth));
    EXPECT_EQ(html, repeat("<blockquote>\n", kMaxNestingDepth) + "<p>x</p>\n" + repeat("</blockquote>\n", kMaxNestingDepth));

    // A list counts twice (the list and its item); emphasis inside the quotes counts too.
    html = parse_markdown(repeat("- ", kMaxNestingDepth / 2) + "x\n");
    EXPECT_EQ(count(html, "<ul>"), static_cast<std::size_t>(kMaxNestingDepth / 2));
    // One quote fewer than the bound leaves a level free, which is enough for emphasis. With the
    // full number of quotes, below, the emphasis and the link are dropped and only their text is
    // kept, so the link's target is gone from the output.
    html = parse_markdown(repeat(">", kMaxNestingDepth - 1) + " *a* **b**\n");
    EXPECT_NE(html.find("<em>a</em> <strong>b</strong>"), std::string::npos);
    html = parse_markdown(repeat(">", kMaxNestingDepth) + " *a* [b](https://e.org)\n");
    EXPECT_NE(html.find("<p>a b</p>"), std::string::npos);
}

TEST(MarkdownLimits, ALongTableShowsItsFirstCellsAsATableAndTheRestAsText) {
    struct Case {
        const char* name;
        std::string markdown;
        std::size_t columns, rows;
    };
    // The letter `z` stands only in body cells, never in a header, so counting it follows the rows
    // through both the table and the text after it.
    const Case cases[] = {
        {"two columns", "a|b\n-|-\n" + repeat("z|y\n", 30000), 2, 30000},
        {"in a quote, CRLF", "> a|b\r\n> -|-\r\n" + repeat("> z|y\r\n", 30000), 2, 30000},
        {"a hundred columns", repeat("h|", 100) + "\n" + repeat("-|", 100) + "\n" + repeat("z|", 100) + "\n" +
                                  repeat(repeat("z|", 100) + "\n", 1000), 100, 1001},
    };
    for (const Case& c : cases) {
        std::string html;
        double seconds = seconds_for(c.markdown, html);
        EXPECT_LT(seconds, 2.0 + c.markdown.size() * 20e-6) << c.name;
        // The limit is on cells, so a wider table shows fewer rows, and the header takes one of
        // them. With a limit of 1000 cells, two columns would give 500 rows: the header and 499
        // body rows. The `<tr>` count below adds the header back.
        std::size_t shown = sablet::markdown::kMaxTableCells / c.columns - 1;
        EXPECT_EQ(count(html, "<tr>"), shown + 1) << c.name;
        EXPECT_NE(html.find("</table>\n<p>This table is too long to show whole: its first"), std::string::npos) << c.name;
        // The rows left out are written as code; how many blocks they take is left open.
        EXPECT_GE(count(html, "<pre><code>"), 1u) << c.name;
        // The rows left out stand as their text, without the quote's markers or the line ends.
        EXPECT_EQ(count(html, "z"), count(c.markdown, "z")) << c.name;
        EXPECT_EQ(count(html, "\r"), 0u) << c.name;
        // A quote marker left in the text would have been escaped to this.
        EXPECT_EQ(count(html, "&gt;"), 0u) << c.name;
    }
}

TEST(MarkdownLimits, DocumentsTooLargeForAWindowRenderAsANoticeQuickly) {
    struct Shape {
        const char* name;
        std::string markdown;
    };
    // The NUL text needs the count constructor, since a literal would end at its first NUL. In the
    // wide header shape, a Markdown table fills short rows up to the header's width, so about 4 MB
    // of input stands for 2 billion cells. The size of the input alone therefore does not tell the
    // size of the page.
    const Shape shapes[] = {
        {"40 MB of NUL bytes", std::string(40u << 20, '\0')},
        {"a million table rows", "a|b\n-|-\n" + repeat("a|b\n", 1000000)},
        {"a wide table", "|" + repeat("a|", 1000) + "\n|" + repeat("-|", 1000) + "\n" + repeat("|" + repeat("a|", 1000) + "\n", 3000)},
        {"a wide header over one-cell rows", "|" + repeat("a|", 1000) + "\n|" + repeat("-|", 1000) + "\n" + repeat("a\n", 2000000)},
        {"short lines", repeat("a\n", 4000000)},
        {"a million quote markers", repeat(">", 1000000) + " x\n"},
    };
    const std::string notice = sablet::markdown::too_large_notice();
    for (const Shape& shape : shapes) {
        std::string html;
        double seconds = seconds_for(shape.markdown, html);
        // This allows one microsecond a byte, a twentieth of the rate in the nesting test. The
        // four million short lines, 8 MB, get 10 seconds.
        EXPECT_LT(seconds, 2.0 + shape.markdown.size() * 1e-6) << shape.name;
        // The notice replaces the whole rendering; no first part of the document comes with it.
        EXPECT_EQ(html, notice) << shape.name;
    }
    // The comparison above would hold for any notice, even an empty one, so its wording is checked
    // separately.
    EXPECT_NE(notice.find("This document is too large to show"), std::string::npos);
    // Plain prose is far from the bound.
    std::string prose = repeat("Some prose with a [link](https://e.org) and *emphasis*, as documents have.\n\n", 20000);
    // This is about 1.5 MB of source, and every paragraph must come out.
    EXPECT_EQ(count(parse_markdown(prose), "<p>"), 20000u);
}

TEST(MarkdownLimits, ALongParagraphIsWrittenAsSeveralCutBetweenWords) {
    using sablet::markdown::kMaxParagraphBytes;
    // A word with its space is 5 bytes, so the division fills three paragraphs and the 7 extra
    // words, 35 bytes, spill into a fourth.
    const std::string words = repeat("word ", 3 * kMaxParagraphBytes / 5 + 7);  // three paragraphs' worth
    std::string html = parse_markdown(words);
    EXPECT_EQ(count(html, "<p>"), 4u);
    std::string joined;
    // Each pass takes one paragraph and goes on after its `</p>`. The line end after the last one
    // leads to a final pass that finds no `<p>` and stops.
    for (std::size_t at = 0; at < html.size();) {
        std::size_t open = html.find("<p>", at), close = html.find("</p>", at);
        if (open == std::string::npos) break;
        std::string piece = html.substr(open + 3, close - open - 3);
        EXPECT_LE(piece.size(), kMaxParagraphBytes);
        // No piece starts with a space, yet the joined pieces must give back the text, so the
        // space at a cut stays at the end of the piece before it.
        EXPECT_NE(piece.front(), ' ');
        joined += piece;
        at = close + 4;
    }
    EXPECT_EQ(joined + " ", words);  // the last space is trimmed by the parser

    // Without spaces the cut falls between characters, never inside one; inline elements stay whole.
    const std::string letters = repeat("\xC3\xA9", kMaxParagraphBytes);
    html = parse_markdown(letters);
    EXPECT_EQ(count(html, "<p>"), 2u);
    EXPECT_EQ(html, "<p>" + letters.substr(0, kMaxParagraphBytes) + "</p>\n<p>" + letters.substr(kMaxParagraphBytes) + "</p>\n");
    // The repeated text is 15 bytes for every 8 of the limit, so it must be cut. Finding every
    // `<em>` pair complete shows that no cut fell inside one.
    html = parse_markdown(repeat("*emphasis* and ", kMaxParagraphBytes / 8));
    EXPECT_EQ(count(html, "<em>emphasis</em>"), kMaxParagraphBytes / 8);
    EXPECT_GE(count(html, "<p>"), 2u);
    // A paragraph of ordinary length is left alone.
    EXPECT_EQ(parse_markdown(repeat("word ", 1000)), "<p>" + repeat("word ", 999) + "word</p>\n");
}

// The text of HTML: tags taken out, the writer's escapes undone.
std::string text_of(std::string_view html) {
    // Tags are removed before the escapes are undone. The other way round, `&lt;code&gt;` in the
    // text would turn into a tag and be lost.
    static const std::regex tag("<[^>]*>");
    std::string text = std::regex_replace(std::string(html), tag, "");
    // The ampersand comes last so that `&amp;lt;` becomes `&lt;` and not `<`. Searching on from
    // one past the replaced character keeps a new `&` from being read again as the start of
    // another escape.
    for (auto [escaped, plain] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}}) {
        for (std::size_t at = text.find(escaped); at != std::string::npos; at = text.find(escaped, at + 1)) {
            text.replace(at, std::string_view(escaped).size(), plain);
        }
    }
    return text;
}

// The pieces of `html` between each `open` and the next `close`.
std::vector<std::string> pieces_of(const std::string& html, std::string_view open, std::string_view close) {
    // The search goes on from each `close`, so the pieces cannot overlap. If a `close` is missing,
    // the piece runs to the end of `html` and the loop stops there.
    std::vector<std::string> pieces;
    for (std::size_t at = html.find(open); at != std::string::npos; at = html.find(open, at)) {
        std::size_t end = html.find(close, at);
        pieces.push_back(html.substr(at + open.size(), end - at - open.size()));
        at = end;
    }
    return pieces;
}

TEST(MarkdownLimits, ALongListIsWrittenAsSeveralOfTheSameKind) {
    using sablet::markdown::kMaxListItems;
    // One item more than two full lists makes a third list with a single item.
    std::string html = parse_markdown(repeat("- a\n", 2 * kMaxListItems + 1));
    EXPECT_EQ(count(html, "<ul>"), 3u);
    EXPECT_EQ(count(html, "<li>a</li>"), 2 * kMaxListItems + 1);
    EXPECT_EQ(count(html, "<p>"), 0u);  // tight, each piece
    // Ordered and loose: each piece counts on from where the one before stopped.
    html = parse_markdown("7) a\n\n" + repeat("7) a\n\n", 2 * kMaxListItems));
    // The tag is matched without its `>` because the start attribute follows. Every source item
    // says 7, but only the first sets the number, so the pieces start at 7, 7 + kMaxListItems and
    // 7 + 2 * kMaxListItems. The last check also wants the item's `<p>`, which shows that the
    // final piece is still loose.
    EXPECT_EQ(count(html, "<ol"), 3u);
    EXPECT_EQ(html.find("<ol start=\"7\">"), 0u);
    EXPECT_NE(html.find("<ol start=\"" + std::to_string(7 + kMaxListItems) + "\">"), std::string::npos);
    EXPECT_NE(html.find("<ol start=\"" + std::to_string(7 + 2 * kMaxListItems) + "\">\n<li>\n<p>a</p>"), std::string::npos);
    // Up to the bound a list is written as it stands.
    EXPECT_EQ(parse_markdown(repeat("- a\n", kMaxListItems)), "<ul>\n" + repeat("<li>a</li>\n", kMaxListItems) + "</ul>\n");
}

TEST(MarkdownLimits, ALongCodeBlockIsWrittenAsSeveralCutAtLineEnds) {
    using sablet::markdown::kMaxCodeBlockBytes;
    // Plain: a language no grammar knows, and an indented block.
    const std::string line = "some <code> & text of a line\n";
    const std::size_t lines = 3 * kMaxCodeBlockBytes / line.size();
    const std::string code = repeat(line, lines);
    // Both forms must give the same code: the indented block loses its four leading spaces, and
    // the paragraph before it is not part of the code.
    for (auto [markdown, open] : {std::pair{"```nolang\n" + code + "```\n", std::string("<pre><code class=\"language-nolang\">")},
                                  std::pair{"para\n\n" + repeat("    " + line, lines), std::string("<pre><code>")}}) {
        std::string html = parse_markdown(markdown);
        std::vector<std::string> pieces = pieces_of(html, open, "</code></pre>");
        EXPECT_GE(pieces.size(), 3u) << open;
        std::string joined;
        for (const std::string& piece : pieces) {
            // The limit is measured on the text with its escapes undone; the `<`, `>` and `&` in
            // each line make the HTML longer than that.
            EXPECT_LE(text_of(piece).size(), kMaxCodeBlockBytes) << open;
            EXPECT_EQ(piece.back(), '\n') << open;
            joined += text_of(piece);
        }
        // Comparing inside EXPECT_TRUE keeps a failure to two sizes, where EXPECT_EQ would print
        // both long texts.
        EXPECT_TRUE(joined == code) << open << ": " << joined.size() << " bytes of " << code.size();
    }

    // Highlighted: a comment open across the cuts is closed at each and opened again after.
    const std::string comment = "/* open\n" + repeat("inside <the> comment\n", 2 * kMaxCodeBlockBytes / 21) + "*/ int x = 1;\n";
    std::string html = parse_markdown("```c\n" + comment + "```\n");
    std::vector<std::string> blocks = pieces_of(html, "<div class=\"highlight\"><pre><code class=\"language-c\">", "</code></pre></div>");
    EXPECT_GE(blocks.size(), 2u);
    std::string joined;
    for (const std::string& block : blocks) {
        // Each block is an element of its own, so a span left open at a cut would break the
        // markup.
        EXPECT_EQ(count(block, "<span"), count(block, "</span>"));
        // Here the size is that of the HTML, with spans and escapes, unlike the plain blocks
        // above; 1024 bytes are left over the limit.
        EXPECT_LE(block.size(), kMaxCodeBlockBytes + 1024);
        joined += text_of(block);
    }
    EXPECT_TRUE(joined == comment) << joined.size() << " bytes of " << comment.size();
    EXPECT_NE(blocks.back().find("<span class=\"comment"), std::string::npos);
}

TEST(MarkdownLimits, CodePastTheHighlightingAllowanceIsWrittenPlain) {
    // A line is 11 bytes, and the added one takes this block past the allowance by itself.
    const std::string big = "```js\n" + repeat("let a = 1;\n", sablet::markdown::kMaxHighlightedBytes / 11 + 1) + "```\n\n";
    const std::string small = "```js\nlet b = 2;\n```\n\n";
    // The allowance is shared by the whole document. The first small block is highlighted, the big
    // one is written plain as a whole, and the last small block stays plain too although it is as
    // short as the first.
    std::string html = parse_markdown(small + big + small);
    EXPECT_EQ(count(html, "<div class=\"highlight\">"), 1u);
    EXPECT_EQ(html.find("<div class=\"highlight\">"), 0u);
    EXPECT_TRUE(html.ends_with("<pre><code class=\"language-js\">let b = 2;\n</code></pre>\n"));
}

}  // namespace
