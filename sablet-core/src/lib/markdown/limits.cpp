#include "markdown/limits.hpp"

#include <algorithm>
#include <vector>

extern "C" {
#include <node.h>
#include <table.h>
}

namespace sablet::markdown {
namespace {

static_assert(sizeof(cmark_node) + 16 <= kTreeNodeBytes, "a node and its allocation header");

// Bytes that can start an inline node (text, a line break, emphasis, a link, a code span, an
// entity, an escape, struck-through text) or a cell of a table row.
constexpr bool starts_inline(unsigned char c) {
    switch (c) {
        case '\n': case '*': case '_': case '`': case '[': case ']': case '!': case '<': case '&':
        case '\\': case '~': case '|':
            return true;
        default:
            return false;
    }
}

// Bytes a line may begin with that open containers: quote and list markers, list numbers, spaces.
constexpr bool opens_container(unsigned char c) {
    return c == '>' || c == '-' || c == '+' || c == '*' || c == '.' || c == ')' || c == ' ' || c == '\t' ||
           (c >= '0' && c <= '9');
}

std::string with_separators(std::size_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

void append_paragraph(cmark_node* after, cmark_mem* mem, const std::string& text) {
    cmark_node* paragraph = cmark_node_new_with_mem(CMARK_NODE_PARAGRAPH, mem);
    cmark_node* words = cmark_node_new_with_mem(CMARK_NODE_TEXT, mem);
    cmark_node_set_literal(words, text.c_str());
    cmark_node_append_child(paragraph, words);
    if (!cmark_node_insert_after(after, paragraph)) cmark_node_free(paragraph);
}

}  // namespace

InputCost input_cost(std::string_view markdown) {
    InputCost cost;
    std::size_t inline_nodes = 1, prefix = 0, longest_prefix = 0;
    std::size_t grown = 0;
    bool at_line_start = true;
    for (char ch : markdown) {
        auto c = static_cast<unsigned char>(ch);
        // Each of these can split a text node in two and make a node of its own.
        if (starts_inline(c)) inline_nodes += 2;
        if (c == '\0') grown += 2;  // U+FFFD
        else if (c == '<' || c == '>') grown += 3;  // &lt; &gt;
        else if (c == '&') grown += 4;  // &amp;
        if (at_line_start && opens_container(c)) {
            ++prefix;
        } else {
            at_line_start = false;
        }
        if (c == '\n') {
            longest_prefix = std::max(longest_prefix, prefix);
            prefix = 0;
            at_line_start = true;
        }
    }
    longest_prefix = std::max(longest_prefix, prefix);
    cost.text_bytes = markdown.size() + grown;
    cost.inline_bytes = inline_nodes * kTreeNodeBytes;
    // A marker opens a container and the block in it; every line also holds a few nodes of its own.
    cost.line_bytes = (2 * longest_prefix + 4) * kTreeNodeBytes;
    return cost;
}

bool too_large(const InputCost& cost) {
    return cost.text_bytes > kMaxTextBytes || cost.inline_bytes + cost.line_bytes > kMaxTreeBytes;
}

bool too_large(const InputCost& cost, std::size_t tree_bytes) {
    return too_large(cost) || tree_bytes + cost.inline_bytes + cost.line_bytes > kMaxTreeBytes;
}

std::string too_large_notice() {
    return "<p>This document is too large to show: a window shows Markdown of at most " +
           with_separators(kMaxTextBytes >> 20) + " MB of text and some " +
           with_separators(kMaxTreeBytes / kTreeNodeBytes / 1000000) +
           " million parts (table cells, lines, quotes, list items, emphasis).</p>\n";
}

void cut_long_tables(cmark_node* root, cmark_mem* mem) {
    std::vector<cmark_node*> tables;
    cmark_iter* it = cmark_iter_new(root);
    for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(it);
        if (ev == CMARK_EVENT_ENTER && cmark_node_get_type(node) == CMARK_NODE_TABLE) tables.push_back(node);
    }
    cmark_iter_free(it);
    for (cmark_node* table : tables) {
        std::size_t columns = std::max<std::size_t>(1, cmark_gfm_extensions_get_table_columns(table));
        std::size_t keep = std::max<std::size_t>(2, kMaxTableCells / columns);  // the header row and one more
        cmark_node* row = cmark_node_first_child(table);
        std::size_t rows = 0;
        for (; row != nullptr && rows < keep; row = cmark_node_next(row)) ++rows;
        if (row == nullptr) continue;
        std::size_t left_out = 0;
        while (row != nullptr) {
            cmark_node* next = cmark_node_next(row);
            cmark_node_free(row);
            ++left_out;
            row = next;
        }
        append_paragraph(table, mem,
                         "This table is too long to show whole: its first " + with_separators(rows - 1) +
                             " rows are shown, and " + with_separators(left_out) + " more are left out.");
    }
}

}  // namespace sablet::markdown
