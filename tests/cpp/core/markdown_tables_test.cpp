// Markdown tables under hostile shapes: rendering stays linear in the input, no text is lost, and
// ordinary tables, however large, come out whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>

#include "markdown/table_guard.hpp"
#include "markdown_test_text.hpp"
#include "sablet/sablet.hpp"

namespace {

using sablet::parse_markdown;

using markdown_test::count;
using markdown_test::repeat;

// Prefixes every line, to put a document inside a container.
std::string nest(std::string_view doc, std::string_view prefix) {
    std::string out;
    std::size_t pos = 0;
    while (pos < doc.size()) {
        std::size_t nl = doc.find('\n', pos);
        std::size_t end = nl == std::string_view::npos ? doc.size() : nl + 1;
        out += prefix;
        out.append(doc.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

// A wide header over N rows of one cell: each row would be filled up to the header's width.
std::string square(std::size_t n) { return repeat("x|", n) + "\n" + repeat("-|", n) + "\n" + repeat("x|\n", n); }

// One table row of N columns, under a header of as many.
std::string wide(std::size_t n) { return repeat("x|", n) + "\n" + repeat("-|", n) + "\n" + repeat("x|", n) + "\n"; }

TEST(MarkdownTables, HostileShapesRenderInLinearTimeAndSizeWithEveryCellTextKept) {
    struct Shape {
        const char* name;
        std::string markdown;
    };
    const Shape shapes[] = {
        {"square 1000", square(1000)},
        {"square 5000", square(5000)},
        {"one row of 50000 columns", wide(50000)},
        {"escaped pipes in the rows", repeat("x|", 2000) + "\n" + repeat("-|", 2000) + "\n" + repeat("x\\|x\\|x|\n", 3000)},
        {"in a block quote", nest(square(3000), "> ")},
        {"in a list item", "- item\n\n" + nest(square(3000), "  ")},
        {"in a nested block quote and list", nest("- " + square(2000), "> > ")},
        {"many small hostile tables", repeat(repeat("x|", 200) + "\n" + repeat("-|", 200) + "\n" + repeat("x\n", 600) + "\n", 40)},
        {"mixed with emphasis and links", repeat("*a* [b](http://c) |", 500) + "\n" + repeat("-|", 500) + "\n" +
                                              repeat("**x** | `y`\n", 4000)},
    };
    for (const Shape& shape : shapes) {
        const std::size_t n = shape.markdown.size();
        auto start = std::chrono::steady_clock::now();
        std::string html = parse_markdown(shape.markdown);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Generous enough for sanitizer builds on a slow core; a quadratic shape misses it by far.
        EXPECT_LT(seconds, 2.0 + n * 10e-6) << shape.name << ", " << n << " bytes";
        EXPECT_LT(html.size(), 100 * n + 65536) << shape.name << ", " << n << " bytes";
        // Whatever becomes of the table, every cell's text is still there to read.
        EXPECT_EQ(count(html, "x"), count(shape.markdown, "x")) << shape.name;
    }
}

TEST(MarkdownTables, AFilledUpTableIsCutAndTheRestReadsAsAParagraph) {
    std::string html = parse_markdown(square(5000));
    EXPECT_EQ(count(html, "<table>"), 1u);
    EXPECT_EQ(count(html, "</table>\n<p>x|\nx|\n"), 1u);
    EXPECT_LT(count(html, "<td"), 5000u * 20);
}

TEST(MarkdownTables, OrdinaryTablesComeOutWhole) {
    // A big complete table: 50 columns by 999 rows, every cell kept.
    std::string big = "|" + repeat(" h |", 50) + "\n|" + repeat("---|", 50) + "\n";
    for (int r = 0; r < 999; ++r) big += "|" + repeat(" v |", 50) + "\n";
    std::string html = parse_markdown(big);
    EXPECT_EQ(count(html, "<table>"), 1u);
    EXPECT_EQ(count(html, "<th>"), 50u);
    EXPECT_EQ(count(html, "<td>"), 50u * 999);
    EXPECT_EQ(count(html, "<pre>"), 0u);

    // Short rows stay in the table and are only filled up: group headings between full rows of a
    // wide table, and a long run of half-filled rows in a narrow one.
    std::string grouped = "|" + repeat(" h |", 40) + "\n|" + repeat("---|", 40) + "\n" +
                          repeat("| group |\n" + repeat("|" + repeat(" v |", 40) + "\n", 3), 250);
    html = parse_markdown(grouped);
    EXPECT_EQ(count(html, "<table>"), 1u);
    EXPECT_EQ(count(html, "<tr>"), 1001u);
    EXPECT_EQ(count(html, "<td></td>"), 250u * 39);
    std::string narrow = "| a | b | c | d | e | f |\n|---|---|---|---|---|---|\n" + repeat("| x | y |\n", 5000);
    html = parse_markdown(narrow);
    EXPECT_EQ(count(html, "<tr>"), 5001u);
    EXPECT_EQ(count(html, "<p>"), 0u);
}

TEST(MarkdownTables, RowCellsCountsWhatTheRowScannerSplits) {
    struct Case {
        std::string_view line;
        std::size_t cells;
    };
    const Case cases[] = {
        {"a\n", 1},           {"a|b\n", 2},          {"|a|b|\n", 2},     {"| a | b |  \r\n", 2},
        {"|\n", 1},           {"||\n", 1},           {"|||\n", 2},       {"a\\|b\n", 1},
        {"a\\\\|b\n", 2},     {"a|b\\|\n", 2},       {"   |x|\n", 1},    {"\n", 0},
        {"x|x|x|x|\n", 4},
    };
    for (const Case& c : cases) EXPECT_EQ(sablet::markdown::row_cells(c.line), c.cells) << c.line;
}

}  // namespace
