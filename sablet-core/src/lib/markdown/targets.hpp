#pragma once
// Link and image target checks shared by the Markdown renderer's tree pass and its final
// attribute pass over the written HTML.
#include <string>
#include <string_view>

namespace sablet::markdown {

// Accepts a target that, once trimmed of white space and lower-cased, starts with
// "http:", "https:" or "mailto:".
bool is_safe_href(std::string_view target);

// Accepts an image source that, trimmed and lower-cased, starts with "http:", "https:" or
// "data:image/".
bool is_safe_img_src(std::string_view target);

// Textual pass over written HTML: every `href="..."` value that fails is_safe_href becomes "#",
// every `src="..."` value that fails is_safe_img_src becomes empty. Linear in the input.
std::string rewrite_attributes(std::string_view html);

}  // namespace sablet::markdown
