/*
 * Turns the bytes of a document into a short string that stands for its content. content_version
 * takes the bytes, has hash64 reduce them to 64 bits, and joins that number to the length. hash64
 * picks its path by length: inputs of 32 bytes or more go through four parallel lanes first, and
 * what is left is folded in by ever smaller steps before a final mix. Nothing is kept between
 * calls, so equal bytes give equal strings on hosts of the same byte order.
 */
#include "core/documents/file_version.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace quillora {
namespace {

// XXH64 with seed 0: fast on long documents (several GB/s) and well mixed for short ones.
constexpr uint64_t P1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t P2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t P3 = 0x165667B19E3779F9ull;
constexpr uint64_t P4 = 0x85EBCA77C2B2AE63ull;
constexpr uint64_t P5 = 0x27D4EB2F165667C5ull;

// `r` must stay within 1 to 63, because a shift by 64 is undefined; the callers pass constants
// from 1 to 31.
uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
uint64_t read64(const unsigned char* p) {
    uint64_t v;
    // memcpy because `p` may have any alignment, which a cast to uint64_t* would not allow.
    std::memcpy(&v, p, 8);
    return v;  // native order: the reference values on little-endian hosts
}
uint32_t read32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint64_t round(uint64_t acc, uint64_t input) { return rotl(acc + input * P2, 31) * P1; }
uint64_t merge(uint64_t acc, uint64_t val) { return (acc ^ round(0, val)) * P1 + P4; }

uint64_t hash64(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* end = p + bytes.size();
    uint64_t h;
    if (bytes.size() >= 32) {
        // Unsigned arithmetic wraps, so `0 - P1` is the two's complement of P1 and no overflow
        // error.
        uint64_t v1 = P1 + P2, v2 = P2, v3 = 0, v4 = 0 - P1;
        // The last place where a whole 32-byte block still fits, so the loop never reads past
        // `end`.
        const unsigned char* limit = end - 32;
        do {
            v1 = round(v1, read64(p));
            v2 = round(v2, read64(p + 8));
            v3 = round(v3, read64(p + 16));
            v4 = round(v4, read64(p + 24));
            p += 32;
        } while (p <= limit);
        h = rotl(v1, 1) + rotl(v2, 7) + rotl(v3, 12) + rotl(v4, 18);
        h = merge(merge(merge(merge(h, v1), v2), v3), v4);
    } else {
        h = P5;
    }
    h += static_cast<uint64_t>(bytes.size());
    // At most 31 bytes remain after the lanes. For 45 bytes, one block takes 32, then this loop
    // takes 8, the next step 4 and the last loop 1.
    for (; p + 8 <= end; p += 8) h = rotl(h ^ round(0, read64(p)), 27) * P1 + P4;
    if (p + 4 <= end) {
        h = rotl(h ^ (static_cast<uint64_t>(read32(p)) * P1), 23) * P2 + P3;
        p += 4;
    }
    for (; p < end; ++p) h = rotl(h ^ (*p * P5), 11) * P1;
    h ^= h >> 33;
    h *= P2;
    h ^= h >> 29;
    h *= P3;
    h ^= h >> 32;
    return h;
}

}  // namespace

std::string content_version(std::string_view bytes) {
    // Two 64-bit numbers need at most 16 digits each, so with the dash and the terminator 34 of
    // the 48 bytes are used.
    char buf[48];
    std::snprintf(buf, sizeof buf, "%llx-%016llx", static_cast<unsigned long long>(bytes.size()),
                  static_cast<unsigned long long>(hash64(bytes)));
    return buf;
}

}  // namespace quillora
