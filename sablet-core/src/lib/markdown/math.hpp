#pragma once
// Math as GitHub writes it in Markdown, marked for a page to typeset: inline `$…$` and `` $`…`$ ``,
// display `$$…$$`, and fenced blocks whose info is `math`. Each formula is written with its TeX
// escaped as text, `<span class="math math-inline">TeX</span>` inline and
// `<div class="math math-display">TeX</div>` for a display formula that stands alone (a fence, or
// a paragraph that is nothing but one `$$…$$`); a `$$…$$` amid a paragraph's text is
// `<span class="math math-display">TeX</span>`, as a block cannot stand inside a paragraph.
//
// The dollars are read by a cmark-gfm inline extension rather than in the written text, so the
// TeX reaches the page exactly as written: Markdown's escapes, emphasis and links do not act
// inside a formula, a code span that starts first keeps its dollars, and `\$` is a plain dollar.
// When a dollar opens and closes:
// - `$` opens when the next character is not white space, and closes at the first later `$` that
//   follows a character other than white space and is not followed by a digit ("$5 and $10" is
//   not a formula); inside, `\` keeps the next character from closing.
// - `$$` opens a display formula that closes at the next `$$`, on the same line or a later one of
//   the paragraph.
// - `` $` `` followed by a run of backticks closes at the same run followed by `$`.
// A formula holds no code span and no raw HTML tag: GitHub reads those first, so a dollar inside
// `<span>$</span>` or a code span pairs with none outside it (a `<` that starts no tag is TeX).
// A dollar that does not open is text. Each paragraph is scanned at most once for a closing
// dollar of each kind that is not there, so no document costs more than linear time here.
#include <cmark-gfm.h>
#include <cmark-gfm-extension_api.h>

namespace sablet::markdown {

// The extension that reads inline and display math; registered once, attached only to parsers
// of GitHub's rendering.
cmark_syntax_extension* math_extension();

// Forgets what the scans of the document before found; run before each document's inline pass.
void begin_math_pass();

// What the parse left for the tree: paragraphs that are one display formula become display
// blocks. Run once the tree is whole.
void finish_math(cmark_node* root);

// Whether a code block is a fenced block whose info is `math` (ASCII case ignored).
bool is_math_fence(cmark_node* code_block);

// Puts the display block of such a fence in its place in the tree and frees it.
void fence_to_display(cmark_node* code_block);

}  // namespace sablet::markdown
