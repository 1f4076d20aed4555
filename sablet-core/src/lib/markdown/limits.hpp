#pragma once
// What one Markdown document may cost. cmark builds a node of about 190 bytes for every table
// cell, line break, quote marker or emphasis mark, and a browser lays out a table whole, so some
// tens of kilobytes of Markdown can ask for gigabytes: a 4 MB table of two columns and a million
// rows takes 1.3 GB to render here and more than 4 GB to show, 100 MB of NUL bytes become 300 MB
// of U+FFFD. These bounds hold for every document:
// - The parsed tree holds at most kMaxTreeBytes. The nodes the inline pass can make are counted
//   before parsing (an upper bound from the marks that can start one), the block nodes as the
//   text goes in a piece at a time; a document that would go past the bound is not rendered at all
//   and renders as the notice of too_large_notice() instead, in time and memory linear in its size.
// - The rendering holds at most kMaxTextBytes of text (the input grown by what escaping and U+FFFD
//   add); a document with more renders as that notice too.
// - A table shows at most kMaxTableCells cells: the rows after that follow it as their source text,
//   in plain code blocks (an element for 64 KiB of text), after a paragraph that says so.
// - A paragraph holds at most kMaxParagraphBytes of text: a longer one is written as several, cut
//   between words. A browser lays a paragraph out whole, at some 170 bytes a character (a 20 MB
//   paragraph took 75 s and 3.5 GB to show); pieces are laid out only as they come into view.
// - A list holds at most kMaxListItems items: a longer one is written as several in a row, an
//   ordered one counting on. The browser lays a list out whole, like a table.
// - A code block holds at most kMaxCodeBlockBytes (of text, or of highlighted HTML): a longer one
//   is written as several in a row, cut at line ends. A document's first kMaxHighlightedBytes of
//   fenced code with a known language are highlighted, whole blocks in the order of the document;
//   the blocks after are written plain. Highlighting makes up to one element for every two bytes
//   of code and 25 bytes of HTML for one, none of which the tree's bound sees: 9.4 MB of
//   highlighted JavaScript in one block took 82 s and 3.6 GB to show, 28.5 MB of plain code 16 s
//   and 1.8 GB; 4 MB of JavaScript in blocks of 40 KB, 12 s and 1.1 GB.
// So rendering a document takes at most about kMaxTreeBytes plus four times kMaxTextBytes beside
// its input, and a page showing it holds at most about two million elements, none of its tables
// more than kMaxTableCells.
#include <cmark-gfm.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace sablet::markdown {

inline constexpr std::size_t kMaxTreeBytes = std::size_t{512} << 20;
inline constexpr std::size_t kMaxTextBytes = std::size_t{32} << 20;
inline constexpr std::size_t kMaxTableCells = 50000;
inline constexpr std::size_t kMaxParagraphBytes = 64 * 1024;
inline constexpr std::size_t kMaxCodeBlockBytes = 64 * 1024;
inline constexpr std::size_t kMaxListItems = 5000;
inline constexpr std::size_t kMaxHighlightedBytes = std::size_t{2} << 20;
// The memory one node of the tree takes, its allocator's header included.
inline constexpr std::size_t kTreeNodeBytes = 208;

// What a document will cost at least, found in one pass over its text before it is parsed.
struct InputCost {
    std::size_t text_bytes = 0;    // the text of the rendering, at most
    std::size_t inline_bytes = 0;  // the nodes the inline pass can make, at most, in bytes
    std::size_t line_bytes = 0;    // the block nodes its longest line can open at once, at most, in bytes
};
InputCost input_cost(std::string_view markdown);

// Whether a document of this cost is too large to render, before anything is parsed.
bool too_large(const InputCost& cost);
// Whether a tree holding `tree_bytes` so far is too large to finish, for a document of this cost.
bool too_large(const InputCost& cost, std::size_t tree_bytes);

// The whole rendering of a document too large to render.
std::string too_large_notice();

// Takes out of every table in the tree the rows past kMaxTableCells cells and puts after the table
// a paragraph that says so and a plain code block of those rows' lines of `markdown`, the text the
// tree was parsed from. `mem` is the tree's.
void cut_long_tables(cmark_node* root, cmark_mem* mem, std::string_view markdown);

// Writes every paragraph of the tree with more than kMaxParagraphBytes of text as several, each
// with at most that much unless a single inline element holds more. `mem` is the tree's.
void split_long_paragraphs(cmark_node* root, cmark_mem* mem);

// Writes every plain code block of the tree with more than kMaxCodeBlockBytes of text as several
// with the same info, cut at line ends. `mem` is the tree's.
void split_long_code_blocks(cmark_node* root, cmark_mem* mem);

// Writes every list of the tree with more than kMaxListItems items as several of that many (the
// last fewer), of the same kind. `mem` is the tree's.
void split_long_lists(cmark_node* root, cmark_mem* mem);

}  // namespace sablet::markdown
