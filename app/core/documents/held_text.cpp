/*
 * Keeps a UTF-16 copy of a text in step with lists of changes, and converts between UTF-8 and
 * UTF-16. A change list is first checked as a whole by misfit and then applied from its end, so a
 * list that does not fit never leaves the text half changed. The two converters are strict in both
 * directions: malformed input gives nullopt and no replacement character, so a text that converts
 * at all converts without loss.
 */
#include "core/documents/held_text.hpp"

namespace quillora {
namespace {

bool is_high(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// True when `at` falls between the two halves of a surrogate pair.
bool splits_pair(const std::u16string& text, uint64_t at) {
    // The start and the end of the text split nothing, and testing for them first keeps both index
    // reads in range.
    return at > 0 && at < text.size() && is_high(text[at - 1]) && is_low(text[at]);
}

// Why the changes do not fit the text; empty when they do.
std::string misfit(const std::u16string& text, const std::vector<HeldChange>& changes) {
    // Zero lets the first change start at offset 0. A later change may start exactly where the
    // previous one ended, so [0,1] followed by [1,2] is accepted and [0,2] followed by [1,3] is
    // not.
    uint64_t previous_end = 0;
    for (const HeldChange& c : changes) {
        if (c.from > c.to) return "a change ends (" + std::to_string(c.to) + ") before it starts (" + std::to_string(c.from) + ")";
        // With `from` not above `to`, this one test bounds both offsets; std::u16string::replace
        // would throw for a start beyond the end.
        if (c.to > text.size()) {
            return "a change ends at " + std::to_string(c.to) + ", beyond the text's " + std::to_string(text.size()) + " units";
        }
        if (c.from < previous_end) return "the changes are out of order or overlap at " + std::to_string(c.from);
        for (uint64_t at : {c.from, c.to}) {
            if (splits_pair(text, at)) return "a change splits a character at " + std::to_string(at);
        }
        previous_end = c.to;
    }
    return {};
}

}  // namespace

void apply_held_changes(HeldText& held, const std::vector<HeldChange>& changes) {
    // Counted and marked unsaved even when the list is refused below, so a text that became
    // unusable is still known to have unsaved edits.
    held.changes++;
    held.unsaved = true;
    // The first reason is kept; later lists have no trustworthy text to be checked against.
    if (!held.unusable.empty()) return;
    if (std::string fault = misfit(held.text, changes); !fault.empty()) {
        held.unusable = fault;
        held.text.clear();
        return;
    }
    // From the last change back, so the offsets of the earlier ones still hold.
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) held.text.replace(it->from, it->to - it->from, it->insert);
}

std::optional<std::u16string> utf16_of(const std::string& utf8) {
    std::u16string out;
    // Enough for any input, since no UTF-8 sequence yields more UTF-16 units than it has bytes.
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    for (size_t i = 0; i < n;) {
        unsigned char b = s[i];
        uint32_t cp = 0;
        size_t len = 0;
        if (b < 0x80) {
            cp = b;
            // Lead bytes 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they fall
            // through to the refusal.
            len = 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            cp = b & 0x1F;
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            cp = b & 0x0F;
            len = 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            cp = b & 0x07;
            len = 4;
        } else {
            return std::nullopt;
        }
        // A sequence cut off by the end of the input is refused before its missing bytes are read.
        if (i + len > n) return std::nullopt;
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return std::nullopt;
        }
        if (cp >= 0x10000) {
            // U+1F600 becomes 0xF600 here; its upper ten bits, 0x3D, give 0xD83D and its lower
            // ten, 0x200, give 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

std::optional<std::string> utf8_of(const std::u16string& utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        uint32_t cp = utf16[i];
        if (is_high(utf16[i])) {
            // A high half needs a low half right after it; at the end of the text there is none to
            // read.
            if (i + 1 >= utf16.size() || !is_low(utf16[i + 1])) return std::nullopt;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (is_low(utf16[i])) {
            return std::nullopt;
        }
        // The ranges pick the shortest form, as UTF-8 demands: U+00E9 takes two bytes, 0xC3 0xA9.
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

}  // namespace quillora
