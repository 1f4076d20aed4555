#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quillora::base64 {

std::string encode_standard(std::string_view bytes);  // with "=" padding
std::string encode_url_safe(std::string_view bytes);  // "-" and "_", no padding

// Strict URL-safe decoding without padding: any "=", a character outside the alphabet, an
// impossible length or non-zero trailing bits is an error described in `error`.
std::optional<std::string> decode_url_safe(std::string_view text, std::string* error);

}  // namespace quillora::base64
