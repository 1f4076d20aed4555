#include "markdown/targets.hpp"

#include <cstddef>
#include <cstdint>

#include "sablet/utf8.hpp"

namespace sablet::markdown {
namespace {

bool is_unicode_space(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Length of the white-space character starting at text[i], or 0 when there is none.
size_t space_at(std::string_view text, size_t i) {
    char32_t c;
    size_t len = decode_utf8(text, i, c);
    return len && is_unicode_space(c) ? len : 0;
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

// Whether the text before a value's opening quotation mark ends in the attribute name and
// equals sign given, standing on their own after white space.
bool attribute_named(std::string_view before, std::string_view name_eq) {
    if (!before.ends_with(name_eq) || before.size() == name_eq.size()) return false;
    char c = before[before.size() - name_eq.size() - 1];
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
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

bool is_local_target(std::string_view target) {
    std::string_view t = trim(target);
    if (t.empty() || t == "#" || t.starts_with("//")) return false;
    if (t.front() == '#' || starts_with_folded(t, "file:")) return true;
    // A scheme is a letter followed by letters, digits, "+", "-" or "." up to a colon.
    auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!is_alpha(t.front())) return true;
    for (char c : t.substr(1)) {
        if (c == ':') return false;
        if (!(is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return true;
    }
    return true;
}

// The pass follows the tag structure of the written HTML instead of searching the text for
// `href="`: an alt or title value that ends in "src=" or "href=" would otherwise pair its own
// closing quotation mark with the next attribute's opening one, and the rewrite would move
// document text out of its attribute value (an `onerror` written as an image title, say).
std::string rewrite_attributes(std::string_view html, bool keep_local) {
    constexpr size_t npos = std::string_view::npos;
    std::string out;
    out.reserve(html.size());
    size_t pos = 0;    // input before pos is already in out
    size_t scan = 0;   // where to look for the next tag
    while (true) {
        size_t lt = html.find('<', scan);
        if (lt == npos) break;
        size_t i = lt + 1;
        while (i < html.size() && html[i] != '>') {
            if (html[i] != '"') {
                ++i;
                continue;
            }
            size_t close = html.find('"', i + 1);
            if (close == npos) {
                i = html.size();
                break;
            }
            std::string_view before = html.substr(0, i);
            bool is_href = attribute_named(before, "href=");
            bool is_src = attribute_named(before, "src=");
            if (is_href || is_src) {
                std::string_view value = html.substr(i + 1, close - i - 1);
                out.append(html, pos, i + 1 - pos);
                bool safe = is_href ? is_safe_href(value) : is_safe_img_src(value);
                if (safe) {
                    out.append(value);
                } else if (is_href) {
                    out.push_back('#');
                }
                out.push_back('"');
                if (!safe && keep_local && is_local_target(value)) {
                    out.append(" data-target=\"");
                    out.append(value);
                    out.push_back('"');
                }
                pos = close + 1;
            }
            i = close + 1;
        }
        scan = i;
        if (scan >= html.size()) break;
    }
    out.append(html, pos, npos);
    return out;
}

}  // namespace sablet::markdown
