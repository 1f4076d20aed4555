#pragma once
// Strict UTF-8 checks shared by the library, its tool and the backend.
#include <string>
#include <string_view>

namespace sablet {

// Position of the first byte that does not start a valid UTF-8 sequence (overlong forms and
// surrogates are invalid), or npos when the whole text is valid.
size_t find_invalid_utf8(std::string_view bytes);
inline bool is_valid_utf8(std::string_view bytes) { return find_invalid_utf8(bytes) == std::string_view::npos; }

// Decodes bytes as UTF-8, replacing every maximal invalid sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace sablet
