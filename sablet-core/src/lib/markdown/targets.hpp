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

// Final pass over written HTML: in every tag, an href="..." value that fails is_safe_href becomes
// "#" and a src="..." value that fails is_safe_img_src becomes empty. Text outside tags and other
// attribute values are left alone. Linear in the input.
std::string rewrite_attributes(std::string_view html);

}  // namespace sablet::markdown
