/*
 * Checks the public sablet calls on small inputs by comparing whole strings, including the newline
 * that ends each rendered block and empty input.
 */
#include <gtest/gtest.h>

#include "sablet/sablet.hpp"

TEST(MarkdownBasics, RendersHeadingAndDropsRawHtml) {
    EXPECT_EQ(sablet::parse_markdown("# Title\n"), "<h1>Title</h1>\n");
    EXPECT_EQ(sablet::parse_markdown("<script>alert(1)</script>\n\ntext <b>bold</b>\n"), "<p>text bold</p>\n");
    EXPECT_EQ(sablet::parse_markdown(""), "");
}

TEST(EscapeHtml, EscapesTheFiveCharacters) {
    EXPECT_EQ(sablet::escape_html("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&#039;f");
}
