/*
 * Encodes bytes as Base64 in two alphabets through one shared routine, and strictly decodes the
 * URL-safe form. Decoding checks the symbols and the length first, then gathers bits and emits a
 * byte whenever eight are ready.
 */
#include "core/support/base64.hpp"

#include <array>
#include <cstdint>

namespace quillora::base64 {
namespace {

std::string encode(std::string_view bytes, const char* alphabet, bool pad) {
    std::string out;
    // Rounds up to whole groups: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    size_t rest = bytes.size() - i;
    // One leftover byte fills two symbols, its last four bits being zero: "M" becomes "TQ==", or
    // "TQ" unpadded.
    if (rest == 1) {
        uint32_t v = uint8_t(bytes[i]) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        if (pad) out += "==";
    } else if (rest == 2) {
        uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        if (pad) out += '=';
    }
    return out;
}

constexpr const char* kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr const char* kUrlSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

}  // namespace

std::string encode_standard(std::string_view bytes) { return encode(bytes, kStandard, true); }
std::string encode_url_safe(std::string_view bytes) { return encode(bytes, kUrlSafe, false); }

std::optional<std::string> decode_url_safe(std::string_view text, std::string* error) {
    std::array<int8_t, 256> value{};
    value.fill(-1);
    for (int i = 0; i < 64; ++i) value[uint8_t(kUrlSafe[i])] = int8_t(i);
    for (size_t i = 0; i < text.size(); ++i) {
        if (value[uint8_t(text[i])] < 0) {
            if (error) *error = "Invalid symbol " + std::to_string(uint8_t(text[i])) + ", offset " + std::to_string(i) + ".";
            return std::nullopt;
        }
    }
    // A lone symbol after full groups carries 6 bits, too few for a byte.
    if (text.size() % 4 == 1) {
        if (error) *error = "Invalid input length.";
        return std::nullopt;
    }
    std::string out;
    out.reserve(text.size() * 3 / 4);
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        // Old bits fall off the top of the unsigned value harmlessly, as at most the low 12 are
        // still needed.
        acc = (acc << 6) | uint32_t(value[uint8_t(c)]);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xFF);
        }
    }
    // Leftover bits must be zero, so that each byte string has one accepted spelling: "TQ" decodes
    // to "M", but "TR" leaves 0001 and is refused.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
        if (error) *error = "Invalid last symbol " + std::to_string(uint8_t(text.back())) + ", offset " +
                            std::to_string(text.size() - 1) + ".";
        return std::nullopt;
    }
    return out;
}

}  // namespace quillora::base64
