#pragma once
// UTF-8 helpers of the backend: the library's strict checks.
#include "sablet/utf8.hpp"

namespace quillora {

using sablet::find_invalid_utf8;
using sablet::is_valid_utf8;
using sablet::utf8_lossy;

}  // namespace quillora
