#include "sablet/utf8.hpp"

#include <cstdint>

namespace sablet {
namespace {

// Length of the valid UTF-8 sequence at bytes[i], or 0 when it is not valid.
size_t valid_sequence_length(std::string_view bytes, size_t i) {
    auto b = [&](size_t k) { return uint8_t(bytes[k]); };
    uint8_t c = b(i);
    if (c < 0x80) return 1;
    size_t n = bytes.size() - i;
    auto cont = [&](size_t k) { return k < bytes.size() && (b(k) & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) return n >= 2 && cont(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (n < 3 || !cont(i + 1) || !cont(i + 2)) return 0;
        if (c == 0xE0 && b(i + 1) < 0xA0) return 0;   // overlong
        if (c == 0xED && b(i + 1) >= 0xA0) return 0;  // surrogates
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (n < 4 || !cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
        if (c == 0xF0 && b(i + 1) < 0x90) return 0;
        if (c == 0xF4 && b(i + 1) >= 0x90) return 0;
        return 4;
    }
    return 0;
}

}  // namespace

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
            ++i;
            for (size_t k = 0; k < need && i < bytes.size(); ++k, ++i) {
                uint8_t d = uint8_t(bytes[i]);
                uint8_t lo = 0x80, hi = 0xBF;
                if (k == 0) {
                    if (c == 0xE0) lo = 0xA0;
                    if (c == 0xED) hi = 0x9F;
                    if (c == 0xF0) lo = 0x90;
                    if (c == 0xF4) hi = 0x8F;
                }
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
