#pragma once
// Bounds how deep a rendered Markdown document nests. A browser's HTML parser works through every
// open element for many of the tags it meets, so a document nested 100,000 deep (a line of 100,000
// `>`, or of `- `) takes it close to a minute while 100 KB of ordinary Markdown takes a fraction of
// a second; and past 512 levels it puts elements beside their parents instead of inside them.
// Block quotes and lists (two levels each: the list and its item), emphasis, strong emphasis,
// strikethrough and links nest at most kMaxNestingDepth levels in the HTML; one that would stand
// deeper is taken out and its content stays in its place, so every word still shows and only the
// structure stops deepening. Image descriptions are left alone: they become alternative text, not
// elements. kMaxNestingDepth plus the highlighter's kMaxSpanDepth stays under the parser's 512
// levels, with room for the page's own elements around the document.
#include <cmark-gfm.h>

namespace sablet::markdown {

inline constexpr int kMaxNestingDepth = 100;

// Takes out of the tree under `root` every container that would nest deeper than
// kMaxNestingDepth, keeping its children where it stood. Linear in the size of the tree.
void flatten_deep_nesting(cmark_node* root);

}  // namespace sablet::markdown
