#pragma once
// GitHub's alerts: a quote at the top level of the document whose first line is only "[!NOTE]",
// "[!TIP]", "[!IMPORTANT]", "[!WARNING]" or "[!CAUTION]" (any case), with something after it,
// becomes GitHub's markup for it:
//   <div class="markdown-alert markdown-alert-note">
//   <p class="markdown-alert-title"><svg class="octicon" ...>...</svg>Note</p>
//   ...the rest of the quote...
//   </div>
// The icon is the library's own inert SVG (paths only, aria-hidden, coloured by currentColor).
#include <cmark-gfm.h>

namespace sablet::markdown {

// New nodes come from `mem`, the tree's allocator.
void make_alerts(cmark_node* root, cmark_mem* mem);

}  // namespace sablet::markdown
