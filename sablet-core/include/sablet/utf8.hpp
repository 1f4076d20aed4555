#pragma once
// The library's one UTF-8 decoder and the checks built on it, shared with its tool and the
// backend. Strict: overlong forms, surrogates and code points above U+10FFFF are invalid.
#include <cstddef>
#include <string>
#include <string_view>

namespace sablet {

// The valid UTF-8 sequence starting at bytes[i]: its length (1 to 4) with its code point in
// `cp`, or 0 when the bytes there are not one.
inline std::size_t decode_utf8(std::string_view bytes, std::size_t i, char32_t& cp) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;  // overlong
        if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;  // overlong
        if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (bytes.size() - i < len || b(i + 1) < lo || b(i + 1) > hi) return 0;
    char32_t value = c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        const unsigned char d = b(i + k);
        if ((d & 0xC0) != 0x80) return 0;
        value = (value << 6) | (d & 0x3F);
    }
    cp = value;
    return len;
}

// Appends the UTF-8 form of a code point (a Unicode scalar value).
void append_utf8(std::string& out, char32_t cp);

// Position of the first byte that does not start a valid UTF-8 sequence (overlong forms and
// surrogates are invalid), or npos when the whole text is valid.
size_t find_invalid_utf8(std::string_view bytes);
inline bool is_valid_utf8(std::string_view bytes) { return find_invalid_utf8(bytes) == std::string_view::npos; }

// Decodes bytes as UTF-8, replacing every maximal invalid sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace sablet
