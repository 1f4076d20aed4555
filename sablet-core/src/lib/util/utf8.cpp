/*
 * Writes code points as UTF-8 and checks or repairs byte strings. Both scans step through the
 * input by the length decode_utf8 reports, where 0 means invalid. One scan stops there and returns
 * the offset, while the other writes a replacement character and carries on.
 */
#include "sablet/utf8.hpp"

#include <cstdint>

namespace sablet {
namespace {

// Length of the valid UTF-8 sequence at bytes[i], or 0 when it is not valid.
size_t valid_sequence_length(std::string_view bytes, size_t i) {
    char32_t cp;
    return decode_utf8(bytes, i, cp);
}

}  // namespace

// The size of cp alone picks the length, so surrogates and values above 0x10FFFF are the caller's
// to exclude. U+20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

size_t find_invalid_utf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        size_t len = valid_sequence_length(bytes, i);
        if (len == 0) return i;
        i += len;
    }
    return std::string_view::npos;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        size_t len = valid_sequence_length(bytes, i);
        if (len == 0) {
            // One replacement per maximal invalid subpart: the lead byte and the continuation
            // bytes that could still have completed it.
            out += "\xEF\xBF\xBD";
            uint8_t c = uint8_t(bytes[i]);
            size_t need = (c >= 0xF0 && c <= 0xF4) ? 3 : (c >= 0xE0 && c <= 0xEF) ? 2 : (c >= 0xC2 && c <= 0xDF) ? 1 : 0;
            // The lead byte is always consumed, so the loop advances even when no continuation
            // byte fits.
            ++i;
            for (size_t k = 0; k < need && i < bytes.size(); ++k, ++i) {
                uint8_t d = uint8_t(bytes[i]);
                uint8_t lo = 0x80, hi = 0xBF;
                // Only the first continuation byte has a narrower range: E0 and F0 rule out
                // overlong forms, ED surrogates, and F4 values above 0x10FFFF.
                if (k == 0) {
                    if (c == 0xE0) lo = 0xA0;
                    if (c == 0xED) hi = 0x9F;
                    if (c == 0xF0) lo = 0x90;
                    if (c == 0xF4) hi = 0x8F;
                }
                // The byte that does not fit stays unread and is scanned afresh, so E2 82 41
                // becomes one replacement followed by "A".
                if (d < lo || d > hi) break;
            }
            continue;
        }
        out.append(bytes.substr(i, len));
        i += len;
    }
    return out;
}

}  // namespace sablet
