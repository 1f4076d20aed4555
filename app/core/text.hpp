#pragma once
#include <string>
#include <string_view>

namespace quillora {

// Position of the first byte that does not start a valid UTF-8 sequence, or npos when valid.
size_t find_invalid_utf8(std::string_view bytes);
inline bool is_valid_utf8(std::string_view bytes) { return find_invalid_utf8(bytes) == std::string_view::npos; }

// Decodes bytes as UTF-8, replacing every invalid sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace quillora
