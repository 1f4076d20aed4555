#pragma once
// UTF-8 helpers of the backend: the library's strict checks.
#include "sablet/utf8.hpp"

namespace quillora {

using sablet::find_invalid_utf8;
using sablet::is_valid_utf8;
using sablet::utf8_lossy;

// What the reader is told, after the error's fixed prefix, of a file that is not UTF-8.
inline constexpr const char* kNotUtf8Text = "This file is not UTF-8 text";

}  // namespace quillora
