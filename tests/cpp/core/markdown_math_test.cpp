// Math in GitHub's rendering: when dollars open and close, how formulas are marked, and that the
// default rendering keeps its dollars.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "markdown_test_text.hpp"
#include "sablet/sablet.hpp"

namespace {

std::string github(std::string_view markdown) { return sablet::parse_markdown(markdown, sablet::viewer_markdown_options()); }

struct Case {
    const char* markdown;
    const char* html;
};

TEST(MarkdownMath, DollarsOpenAndCloseAsOnGitHub) {
    const Case cases[] = {
        {"$x^2$\n", "<p dir=\"auto\"><span class=\"math math-inline\">x^2</span></p>\n"},
        {"a $x$ b $y$ c\n", "<p dir=\"auto\">a <span class=\"math math-inline\">x</span> b <span class=\"math math-inline\">y</span> c</p>\n"},
        // Not after an opening or before a closing white space.
        {"a $ x$ b\n", "<p dir=\"auto\">a $ x$ b</p>\n"},
        {"a $x $ b\n", "<p dir=\"auto\">a $x $ b</p>\n"},
        // Currency: a closing dollar is not followed by a digit, nor does it follow a space.
        {"from $5 to $10\n", "<p dir=\"auto\">from $5 to $10</p>\n"},
        {"costs $20,000 and $30,000 now\n", "<p dir=\"auto\">costs $20,000 and $30,000 now</p>\n"},
        // Escaped dollars are text, also inside a formula.
        {"\\$x$ and \\$y\n", "<p dir=\"auto\">$x$ and $y</p>\n"},
        {"$\\$5$\n", "<p dir=\"auto\"><span class=\"math math-inline\">\\$5</span></p>\n"},
        // A code span keeps its dollars; a formula holds no code span.
        {"`$x$`\n", "<p dir=\"auto\"><code>$x$</code></p>\n"},
        {"$a `b$` c\n", "<p dir=\"auto\">$a <code>b$</code> c</p>\n"},
        // The backtick form, whose TeX may hold dollars and Markdown's characters.
        {"$`a*b*c$d`$\n", "<p dir=\"auto\"><span class=\"math math-inline\">a*b*c$d</span></p>\n"},
        {"$`x` y\n", "<p dir=\"auto\">$<code>x</code> y</p>\n"},
        // Markdown does not act inside a formula.
        {"$a_1 *b* \\{c\\} [d](e)$\n", "<p dir=\"auto\"><span class=\"math math-inline\">a_1 *b* \\{c\\} [d](e)</span></p>\n"},
        {"$a<b$ and $x < y$\n", "<p dir=\"auto\"><span class=\"math math-inline\">a&lt;b</span> and <span class=\"math math-inline\">x &lt; y</span></p>\n"},
        // Raw HTML is read before math: a dollar inside a tag's text pairs with none outside.
        {"split <span>$</span>100 as $100/2$\n", "<p dir=\"auto\">split <span>$</span>100 as <span class=\"math math-inline\">100/2</span></p>\n"},
        // A formula across lines of a paragraph.
        {"$a +\nb$\n", "<p dir=\"auto\"><span class=\"math math-inline\">a +\nb</span></p>\n"},
        // Display math alone in its paragraph is a block; amid text it stays in the paragraph.
        {"$$\n\\frac{1}{2}\n$$\n", "<div class=\"math math-display\">\n\\frac{1}{2}\n</div>\n"},
        {"$$x$$\n", "<div class=\"math math-display\">x</div>\n"},
        {"see $$x$$ here\n", "<p dir=\"auto\">see <span class=\"math math-display\">x</span> here</p>\n"},
        {"$$ $$\n", "<p dir=\"auto\">$$ $$</p>\n"},
        {"$$x\n", "<p dir=\"auto\">$$x</p>\n"},
        // Unclosed dollars are text.
        {"a $x\n", "<p dir=\"auto\">a $x</p>\n"},
        {"$\n", "<p dir=\"auto\">$</p>\n"},
        // Fenced math, ASCII case ignored, and other fences as they were.
        {"```math\n\\sum_i x_i\n```\n", "<div class=\"math math-display\">\\sum_i x_i</div>\n"},
        {"~~~ MATH\na<b\n~~~\n", "<div class=\"math math-display\">a&lt;b</div>\n"},
        {"```mathematica\nx\n```\n", "<pre><code class=\"language-mathematica\">x\n</code></pre>\n"},
        {"    $x$\n", "<pre><code>$x$\n</code></pre>\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(github(c.markdown), c.html) << "input: " << c.markdown;
}

TEST(MarkdownMath, DefaultRenderingKeepsDollarsAndMathFences) {
    EXPECT_EQ(sablet::parse_markdown("$x$ and $$y$$\n"), "<p>$x$ and $$y$$</p>\n");
    EXPECT_EQ(sablet::parse_markdown("$`a`$\n"), "<p>$<code>a</code>$</p>\n");
    EXPECT_EQ(sablet::parse_markdown("```math\nx\n```\n"), "<pre><code class=\"language-math\">x\n</code></pre>\n");
    // A GitHub rendering in between leaves no trace in the next default one.
    EXPECT_NE(github("$x$\n"), sablet::parse_markdown("$x$\n"));
    EXPECT_EQ(sablet::parse_markdown("$x$\n"), "<p>$x$</p>\n");
}

TEST(MarkdownMath, FormulasInOtherBlocksAndMermaidFencesStayFindable) {
    EXPECT_EQ(github("- $x$\n\n> $$y$$\n"),
              "<ul>\n<li dir=\"auto\"><span class=\"math math-inline\">x</span></li>\n</ul>\n<blockquote>\n"
              "<div class=\"math math-display\">y</div>\n</blockquote>\n");
    EXPECT_EQ(github("| a |\n| - |\n| $x$ |\n"),
              "<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n"
              "<td><span class=\"math math-inline\">x</span></td>\n</tr>\n</tbody>\n</table>\n");
    EXPECT_EQ(github("```mermaid\ngraph TD; A-->B\n```\n"), "<pre><code class=\"language-mermaid\">graph TD; A--&gt;B\n</code></pre>\n");
}

// Unclosed openers of every kind, many to a paragraph: each paragraph is searched once for each
// kind of closer, not once per opener (which would take minutes here).
TEST(MarkdownMath, UnclosedDollarsCostLinearTime) {
    for (std::string_view head : {"", "$$"}) {
        for (std::string_view piece : {"$a ", "$`a ", "$a ` ", "$a <i> "}) {
            std::string doc = std::string(head) + markdown_test::repeat(piece, 60000);
            EXPECT_EQ(markdown_test::count(github(doc), "class=\"math"), 0u) << head << piece;
        }
    }
}

}  // namespace
