#pragma once
// GitHub's alerts: a quote at the top level of the document whose first line is only "[!NOTE]",
// "[!TIP]", "[!IMPORTANT]", "[!WARNING]" or "[!CAUTION]" (any case), with something after it,
// becomes GitHub's markup for it:
//   <div class="markdown-alert markdown-alert-note">
//   <p class="markdown-alert-title"><span class="markdown-alert-icon" aria-hidden="true"></span>Note</p>
//   ...the rest of the quote...
//   </div>
// The icon is an empty element that the viewer's stylesheet draws (a mask per kind), so that the
// markup holds no SVG, which would be foreign content to the page's parser.
#include <cmark-gfm.h>

namespace sablet::markdown {

// New nodes come from `mem`, the tree's allocator.
void make_alerts(cmark_node* root, cmark_mem* mem);

}  // namespace sablet::markdown
