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

// Accepts a target that points into the reader's own files: a fragment ("#..."), a "file:" URL,
// or a relative reference (no scheme before the first "/", "?" or "#", and not "//host").
// An empty target and a bare "#" (the neutralised form itself) are not accepted: they name nothing.
bool is_local_target(std::string_view target);

// Final pass over written HTML: in every tag, an href="..." value that fails is_safe_href becomes
// "#" and a src="..." value that fails is_safe_img_src becomes empty. With keep_local, a value so
// neutralised that is_local_target accepts is also kept, as written, in a data-target="..."
// attribute right after it. Text outside tags and other attribute values are left alone. Linear
// in the input.
std::string rewrite_attributes(std::string_view html, bool keep_local = false);

}  // namespace sablet::markdown
