#include "markdown/targets.hpp"

#include <cstddef>
#include <cstdint>

namespace sablet::markdown {
namespace {

bool is_unicode_space(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Length of the white-space character starting at text[i], or 0 when there is none.
size_t space_at(std::string_view text, size_t i) {
    unsigned char b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) return is_unicode_space(b0) ? 1 : 0;
    size_t len = (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : 0;  // spaces are in the BMP
    if (len == 0 || i + len > text.size()) return 0;
    uint32_t c = b0 & (len == 2 ? 0x1F : 0x0F);
    for (size_t k = 1; k < len; ++k) {
        unsigned char b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    return is_unicode_space(c) ? len : 0;
}

// Length of the white-space character ending just before text[end], or 0.
size_t space_before(std::string_view text, size_t end) {
    for (size_t len = 1; len <= 3 && len <= end; ++len) {
        size_t start = end - len;
        unsigned char b = static_cast<unsigned char>(text[start]);
        if ((b & 0xC0) == 0x80) continue;  // continuation byte: look further back
        return space_at(text, start) == len ? len : 0;
    }
    return 0;
}

std::string_view trim(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end) {
        size_t n = space_at(text, begin);
        if (n == 0) break;
        begin += n;
    }
    while (end > begin) {
        size_t n = space_before(text, end);
        if (n == 0) break;
        end -= n;
    }
    return text.substr(begin, end - begin);
}

// Case-insensitive prefix test against a lower-case ASCII prefix. Lower-casing beyond ASCII
// cannot make a non-ASCII character equal to one of the prefixes' letters, so ASCII folding
// gives the same answers as full Unicode lower-casing here.
bool starts_with_folded(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

bool is_safe_href(std::string_view target) {
    std::string_view t = trim(target);
    return starts_with_folded(t, "http:") || starts_with_folded(t, "https:") || starts_with_folded(t, "mailto:");
}

bool is_safe_img_src(std::string_view target) {
    std::string_view t = trim(target);
    return starts_with_folded(t, "http:") || starts_with_folded(t, "https:") ||
           starts_with_folded(t, "data:image/");
}

std::string rewrite_attributes(std::string_view html) {
    static constexpr std::string_view kHref = "href=\"";
    static constexpr std::string_view kSrc = "src=\"";
    constexpr size_t npos = std::string_view::npos;

    std::string out;
    out.reserve(html.size());
    size_t pos = 0;
    // Next occurrence of each opening at or after pos; searched again only once passed, so the
    // whole pass stays linear however the two kinds of openings interleave.
    size_t next_href = html.find(kHref);
    size_t next_src = html.find(kSrc);
    while (true) {
        if (next_href != npos && next_href < pos) next_href = html.find(kHref, pos);
        if (next_src != npos && next_src < pos) next_src = html.find(kSrc, pos);
        if (next_href == npos && next_src == npos) break;
        bool is_href = next_src == npos || (next_href != npos && next_href < next_src);
        size_t at = is_href ? next_href : next_src;
        size_t value_start = at + (is_href ? kHref.size() : kSrc.size());
        out.append(html, pos, value_start - pos);
        size_t close = html.find('"', value_start);
        if (close == npos) {
            pos = value_start;
            break;
        }
        std::string_view value = html.substr(value_start, close - value_start);
        if (is_href) {
            out.append(is_safe_href(value) ? value : std::string_view("#"));
        } else if (is_safe_img_src(value)) {
            out.append(value);
        }
        out.push_back('"');
        pos = close + 1;
    }
    out.append(html, pos, npos);
    return out;
}

}  // namespace sablet::markdown
