/*
 * Bounds what a Markdown document may cost to parse and show. Before parsing, one pass over the
 * bytes gives an estimate that is compared with the limits, and a notice can stand in for a
 * document beyond them. After parsing, separate passes over the cmark tree break up long tables,
 * paragraphs, code blocks and lists into sibling blocks. Each pass first collects the nodes to
 * change and frees its iterator, since editing the tree under an iterator would upset the walk,
 * and makes new nodes with `mem`, which must be the tree's allocator. The table pass can leave a
 * long code block behind, so it has to run before the code block pass for that to be split as
 * well.
 */
#include "markdown/limits.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <node.h>
#include <table.h>
}

namespace sablet::markdown {
namespace {

// The estimate charges this much per node, so a cmark node that outgrew it would make the estimate
// too low; the build stops instead.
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
        // A comma goes in where the digits left are a multiple of three: 1234567 gets one with 6
        // left and one with 3 left, giving 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// Makes a block outside any tree, which the caller must insert or free. A code block holds its
// text itself; any other type gets it as a text child, so it must be one that accepts inline
// nodes.
cmark_node* new_block(cmark_node_type type, cmark_mem* mem, const std::string& text) {
    cmark_node* block = cmark_node_new_with_mem(type, mem);
    if (type == CMARK_NODE_CODE_BLOCK) {
        cmark_node_set_literal(block, text.c_str());
        return block;
    }
    cmark_node* words = cmark_node_new_with_mem(CMARK_NODE_TEXT, mem);
    cmark_node_set_literal(words, text.c_str());
    cmark_node_append_child(block, words);
    return block;
}

// Where each line of a text begins, the end of the text last.
std::vector<std::size_t> line_starts(std::string_view text) {
    std::vector<std::size_t> starts{0};
    for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) starts.push_back(at + 1);
    // The closing entry lets line n run from starts[n - 1] to starts[n]. "a\nb" gives 0, 2, 3;
    // "a\n" gives 0, 2, where the end is already there and is not added twice.
    if (starts.back() != text.size()) starts.push_back(text.size());
    return starts;
}

// The text of source line `line` (1-based) from column `column` (1-based), without its line break.
std::string_view source_line(std::string_view text, const std::vector<std::size_t>& starts, int line, int column) {
    // The last entry is the end of the text and begins no line, so a line number equal to the size
    // is out of range too.
    if (line < 1 || static_cast<std::size_t>(line) >= starts.size()) return {};
    std::string_view whole = text.substr(starts[line - 1], starts[line] - starts[line - 1]);
    while (!whole.empty() && (whole.back() == '\n' || whole.back() == '\r')) whole.remove_suffix(1);
    // A column past the end gives an empty line rather than an exception from substr.
    std::size_t from = column > 1 ? std::min(whole.size(), static_cast<std::size_t>(column - 1)) : 0;
    return whole.substr(from);
}

}  // namespace

// Estimates without parsing, counting every byte that might start a node as if it did. "a<b&" has
// 4 bytes and grows by 3 and 4, so its text counts as 11 bytes, and its inline nodes as 1 + 2 + 2
// = 5.
InputCost input_cost(std::string_view markdown) {
    InputCost cost;
    std::size_t inline_nodes = 1, prefix = 0, longest_prefix = 0;
    std::size_t grown = 0;
    bool at_line_start = true;
    for (char ch : markdown) {
        auto c = static_cast<unsigned char>(ch);
        // Each of these can split a text node in two and make a node of its own.
        if (starts_inline(c)) inline_nodes += 2;
        // The numbers are the bytes added beyond the one already counted: U+FFFD takes 3 bytes in
        // UTF-8, so it adds 2.
        if (c == '\0') grown += 2;  // U+FFFD
        else if (c == '<' || c == '>') grown += 3;  // &lt; &gt;
        else if (c == '&') grown += 4;  // &amp;
        // Counts the leading run of such bytes in a line, spaces and digits included. "> - a" has
        // a run of 4, which is charged as 2 * 4 + 4 = 12 nodes.
        if (at_line_start && opens_container(c)) {
            ++prefix;
        } else {
            at_line_start = false;
        }
        // Comes after the prefix check, which treats the line feed as an ordinary byte and clears
        // at_line_start; this sets it again for the next line.
        if (c == '\n') {
            longest_prefix = std::max(longest_prefix, prefix);
            prefix = 0;
            at_line_start = true;
        }
    }
    // The last line may have no line feed, so its prefix is compared here.
    longest_prefix = std::max(longest_prefix, prefix);
    cost.text_bytes = markdown.size() + grown;
    // This covers the inline nodes of the whole text, while the line cost below is that of the
    // single line with the longest prefix, not a sum over lines.
    cost.inline_bytes = inline_nodes * kTreeNodeBytes;
    // A marker opens a container and the block in it; every line also holds a few nodes of its own.
    cost.line_bytes = (2 * longest_prefix + 4) * kTreeNodeBytes;
    return cost;
}

bool too_large(const InputCost& cost) {
    // A cost exactly at a limit still passes.
    return cost.text_bytes > kMaxTextBytes || cost.inline_bytes + cost.line_bytes > kMaxTreeBytes;
}

bool too_large(const InputCost& cost, std::size_t tree_bytes) {
    // Holds `tree_bytes` and the estimate together to the same tree limit; the first test is still
    // needed for the text limit.
    return too_large(cost) || tree_bytes + cost.inline_bytes + cost.line_bytes > kMaxTreeBytes;
}

std::string too_large_notice() {
    // The figures are computed from the limits, so the notice follows a change to them; both
    // divisions round down.
    return "<p>This document is too large to show: a window shows Markdown of at most " +
           with_separators(kMaxTextBytes >> 20) + " MB of text and some " +
           with_separators(kMaxTreeBytes / kTreeNodeBytes / 1000000) +
           " million parts (table cells, lines, quotes, list items, emphasis).</p>\n";
}

// Keeps the first rows of a long table and moves the rest, as source text, into a code block after
// it. `markdown` must be the text the parser read, because the rows are found in it by their line
// and column.
void cut_long_tables(cmark_node* root, cmark_mem* mem, std::string_view markdown) {
    std::vector<cmark_node*> tables;
    cmark_iter* it = cmark_iter_new(root);
    for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(it);
        if (ev == CMARK_EVENT_ENTER && cmark_node_get_type(node) == CMARK_NODE_TABLE) tables.push_back(node);
    }
    cmark_iter_free(it);
    std::vector<std::size_t> starts;
    for (cmark_node* table : tables) {
        std::size_t columns = std::max<std::size_t>(1, cmark_gfm_extensions_get_table_columns(table));
        // With a bound of 1,000 cells, a table of 3 columns would keep 333 rows, header included.
        // A table with very many columns still keeps 2.
        std::size_t keep = std::max<std::size_t>(2, kMaxTableCells / columns);  // the header row and one more
        cmark_node* row = cmark_node_first_child(table);
        std::size_t rows = 0;
        for (; row != nullptr && rows < keep; row = cmark_node_next(row)) ++rows;
        // `row` is now the first row beyond those kept, or null when the table fits.
        if (row == nullptr) continue;
        // The line index is built once, for the first table that needs it, and reused for the
        // others.
        if (starts.empty()) starts = line_starts(markdown);
        std::string text;
        std::size_t left_out = 0;
        while (row != nullptr) {
            // Read before the row is freed, since the link goes with it.
            cmark_node* next = cmark_node_next(row);
            text.append(source_line(markdown, starts, cmark_node_get_start_line(row), cmark_node_get_start_column(row)));
            text += '\n';
            cmark_node_free(row);
            ++left_out;
            row = next;
        }
        // The header is not counted as a row shown: of 500 rows with 101 kept, the notice says 100
        // are shown and 399 are left out.
        cmark_node* notice = new_block(CMARK_NODE_PARAGRAPH, mem,
                                       "This table is too long to show whole: its first " + with_separators(rows - 1) +
                                           " rows are shown as a table, the other " + with_separators(left_out) +
                                           " as their text below.");
        cmark_node* rest = new_block(CMARK_NODE_CODE_BLOCK, mem, text);
        // A node that could not be inserted belongs to no tree and would leak unless freed here;
        // `rest` hangs on the notice's place, so it goes too.
        if (!cmark_node_insert_after(table, notice)) {
            cmark_node_free(notice);
            cmark_node_free(rest);
        } else if (!cmark_node_insert_after(notice, rest)) {
            cmark_node_free(rest);
        }
    }
}

namespace {

std::size_t literal_size(cmark_node* node) {
    const char* literal = cmark_node_get_literal(node);
    // Nodes that carry no literal, such as emphasis or a list, have a null one and count as 0.
    return literal ? std::strlen(literal) : 0;
}

// The bytes of text in and under `node`.
std::size_t text_size(cmark_node* node) {
    if (cmark_node_first_child(node) == nullptr) return literal_size(node);
    std::size_t size = 0;
    cmark_iter* it = cmark_iter_new(node);
    for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
        // A node with children is visited on entry and again on exit; counting entries alone takes
        // each text once.
        if (ev == CMARK_EVENT_ENTER) size += literal_size(cmark_iter_get_node(it));
    }
    cmark_iter_free(it);
    return size;
}

// Where to cut `text` at most `limit` bytes in: after its last space in the second half, else before a UTF-8
// sequence.
std::size_t cut_at(std::string_view text, std::size_t limit) {
    // `text` must be longer than `limit`, because the byte at `limit` is read below. With a limit
    // of 10, a last space at 7 cuts at 8, so the space stays with the first piece; one at 3 lies
    // in the first half and is passed over, and the cut falls at 10 or at the start of the
    // character that spans it.
    std::size_t space = text.rfind(' ', limit - 1);
    if (space != std::string_view::npos && space >= limit / 2) return space + 1;
    std::size_t at = limit;
    while (at > 1 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return at;
}

// Splits a text node longer than kMaxParagraphBytes into text nodes of at most that much.
void split_text(cmark_node* node, cmark_mem* mem) {
    // A copy, because the pieces are views into it while the node's own literal is replaced at the
    // end.
    std::string text = cmark_node_get_literal(node);
    std::string_view rest = text;
    std::vector<std::string_view> pieces;
    while (rest.size() > kMaxParagraphBytes) {
        std::size_t at = cut_at(rest, kMaxParagraphBytes);
        pieces.push_back(rest.substr(0, at));
        rest.remove_prefix(at);
    }
    if (pieces.empty()) return;
    pieces.push_back(rest);
    cmark_node* last = node;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        cmark_node* piece = cmark_node_new_with_mem(CMARK_NODE_TEXT, mem);
        cmark_node_set_literal(piece, std::string(pieces[i]).c_str());
        if (!cmark_node_insert_after(last, piece)) {
            cmark_node_free(piece);
            return;
        }
        last = piece;
    }
    // Done last, so the node still has its whole text if the first new piece cannot be inserted.
    cmark_node_set_literal(node, std::string(pieces[0]).c_str());
}

}  // namespace

void split_long_paragraphs(cmark_node* root, cmark_mem* mem) {
    std::vector<cmark_node*> long_ones;
    cmark_iter* it = cmark_iter_new(root);
    for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(it);
        // Measures all text under the paragraph, so one with many short children counts as long
        // too.
        if (ev == CMARK_EVENT_EXIT && cmark_node_get_type(node) == CMARK_NODE_PARAGRAPH && text_size(node) > kMaxParagraphBytes) {
            long_ones.push_back(node);
        }
    }
    cmark_iter_free(it);
    for (cmark_node* paragraph : long_ones) {
        std::vector<cmark_node*> children;
        for (cmark_node* child = cmark_node_first_child(paragraph); child; child = cmark_node_next(child)) {
            // The new text nodes are inserted right after this child, so the loop meets them next
            // and collects them as children of their own.
            if (cmark_node_get_type(child) == CMARK_NODE_TEXT && literal_size(child) > kMaxParagraphBytes) split_text(child, mem);
            children.push_back(child);
        }
        // Each piece takes children while they fit, and at least one.
        cmark_node* piece = paragraph;
        std::size_t size = 0;
        for (cmark_node* child : children) {
            std::size_t child_size = text_size(child);
            // With a bound of 100 and children of 60, 30 and 20 bytes, the first piece takes 90
            // and the next starts with 20. The test on `size` lets a child larger than the bound,
            // such as a long link, have a piece to itself instead of opening an empty one before
            // it.
            if (size > 0 && size + child_size > kMaxParagraphBytes) {
                cmark_node* next_piece = cmark_node_new_with_mem(CMARK_NODE_PARAGRAPH, mem);
                if (!cmark_node_insert_after(piece, next_piece)) {
                    cmark_node_free(next_piece);
                    break;
                }
                piece = next_piece;
                size = 0;
            }
            // Appending takes the child out of the original paragraph; children of the first piece
            // are already in place.
            if (piece != paragraph) cmark_node_append_child(piece, child);
            size += child_size;
        }
    }
}

void split_long_code_blocks(cmark_node* root, cmark_mem* mem) {
    std::vector<cmark_node*> long_ones;
    cmark_iter* it = cmark_iter_new(root);
    for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(it);
        if (ev == CMARK_EVENT_ENTER && cmark_node_get_type(node) == CMARK_NODE_CODE_BLOCK && literal_size(node) > kMaxCodeBlockBytes) {
            long_ones.push_back(node);
        }
    }
    cmark_iter_free(it);
    for (cmark_node* block : long_ones) {
        // The pieces are views into this copy, which must outlast the block's literal, replaced
        // below.
        std::string code = cmark_node_get_literal(block);
        const char* info_text = cmark_node_get_fence_info(block);
        std::string info = info_text ? info_text : "";
        std::vector<std::string_view> pieces;
        std::string_view rest = code;
        while (rest.size() > kMaxCodeBlockBytes) {
            // The piece ends at the last line end within the bound, else at the first after it.
            std::size_t at = rest.rfind('\n', kMaxCodeBlockBytes - 1);
            // A single line longer than the bound stays whole, so a piece can exceed the bound.
            if (at == std::string_view::npos) at = rest.find('\n', kMaxCodeBlockBytes);
            // Stops when the line end found is the last byte, which would leave an empty piece.
            // With a bound of 10, "aaaa\nbbbb\ncccc\n" is cut after its second line, into 10 and 5
            // bytes.
            if (at == std::string_view::npos || at + 1 == rest.size()) break;
            pieces.push_back(rest.substr(0, at + 1));
            rest.remove_prefix(at + 1);
        }
        if (pieces.empty()) continue;
        pieces.push_back(rest);
        cmark_node* last = block;
        for (std::size_t i = 1; i < pieces.size(); ++i) {
            cmark_node* piece = cmark_node_new_with_mem(CMARK_NODE_CODE_BLOCK, mem);
            // Every piece repeats the info, so that each is taken as the same language.
            cmark_node_set_fence_info(piece, info.c_str());
            cmark_node_set_literal(piece, std::string(pieces[i]).c_str());
            if (!cmark_node_insert_after(last, piece)) {
                cmark_node_free(piece);
                pieces.resize(i);
                break;
            }
            last = piece;
        }
        // What did not find a place stays in the first block.
        std::string first(pieces[0]);
        // Nothing was inserted after the block, so it keeps the whole code.
        if (last == block) first = code;
        cmark_node_set_literal(block, first.c_str());
    }
}

void split_long_lists(cmark_node* root, cmark_mem* mem) {
    std::vector<cmark_node*> long_ones;
    cmark_iter* it = cmark_iter_new(root);
    for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(it);
        if (ev != CMARK_EVENT_ENTER || cmark_node_get_type(node) != CMARK_NODE_LIST) continue;
        std::size_t items = 0;
        // Counting stops one past the bound, which is enough to know the list is long.
        for (cmark_node* item = cmark_node_first_child(node); item && items <= kMaxListItems; item = cmark_node_next(item)) ++items;
        if (items > kMaxListItems) long_ones.push_back(node);
    }
    cmark_iter_free(it);
    for (cmark_node* list : long_ones) {
        // Collected before any move, since moving an item changes its link to the next one. Nested
        // lists move along with their item, so those waiting in long_ones stay valid.
        std::vector<cmark_node*> items;
        for (cmark_node* item = cmark_node_first_child(list); item; item = cmark_node_next(item)) items.push_back(item);
        cmark_node* piece = list;
        // The first items stay in the original list. With a bound of 100, an ordered list of 250
        // items starting at 5 becomes lists starting at 5, 105 and 205, the last with 50 items.
        for (std::size_t i = kMaxListItems; i < items.size(); ++i) {
            if (i % kMaxListItems == 0) {
                cmark_node* next_piece = cmark_node_new_with_mem(CMARK_NODE_LIST, mem);
                // Type, delimiter and tightness are copied so that the pieces look like one list;
                // tightness decides whether the items' text is wrapped in paragraphs.
                cmark_node_set_list_type(next_piece, cmark_node_get_list_type(list));
                cmark_node_set_list_delim(next_piece, cmark_node_get_list_delim(list));
                cmark_node_set_list_tight(next_piece, cmark_node_get_list_tight(list));
                // An ordered list goes on counting where the piece before it stopped.
                cmark_node_set_list_start(next_piece, cmark_node_get_list_start(list) + static_cast<int>(i));
                if (!cmark_node_insert_after(piece, next_piece)) {
                    cmark_node_free(next_piece);
                    break;
                }
                piece = next_piece;
            }
            cmark_node_append_child(piece, items[i]);
        }
    }
}

}  // namespace sablet::markdown
