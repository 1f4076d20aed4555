#include "core/documents/line_view.hpp"

#include <algorithm>

#include "sablet/line_ranges.hpp"
#include "sablet/utf8.hpp"

namespace quillora {
namespace {

constexpr size_t npos = std::string_view::npos;

// The '>' ending the tag that starts at `lt`, skipping quoted attribute values; npos when none.
size_t tag_end(std::string_view s, size_t lt) {
    char quote = 0;
    for (size_t i = lt + 1; i < s.size(); ++i) {
        char c = s[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return npos;
}

// A page reads NUL, surrogates and values beyond Unicode from a reference as U+FFFD.
void append_reference(std::string& out, uint32_t cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    sablet::append_utf8(out, static_cast<char32_t>(cp));
}

// Decodes the character reference at s[at] == '&' into out and returns the length it took; 0 when
// it is not one this decoder knows, so that the '&' is kept as it stands.
size_t decode_reference(std::string_view s, size_t at, std::string& out) {
    size_t semi = s.find(';', at + 1);
    if (semi == npos || semi - at > 10) return 0;
    std::string_view name = s.substr(at + 1, semi - at - 1);
    static const std::pair<std::string_view, char> named[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [word, c] : named) {
        if (name == word) {
            out += c;
            return semi - at + 1;
        }
    }
    if (name.size() < 2 || name[0] != '#') return 0;
    bool hex = name[1] == 'x' || name[1] == 'X';
    std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    uint32_t cp = 0;
    for (char c : digits) {
        uint32_t d;
        if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
        else return 0;
        cp = std::min<uint32_t>(cp * (hex ? 16 : 10) + d, 0x110000);
    }
    append_reference(out, cp);
    return semi - at + 1;
}

}  // namespace

std::shared_ptr<const LineView> LineView::build(std::shared_ptr<const sablet::LineRanges> ranges) {
    if (!ranges) return nullptr;
    return std::shared_ptr<const LineView>(new LineView(std::move(ranges)));
}

size_t LineView::line_count() const { return ranges_->line_count(); }

size_t LineView::html_bytes() const { return ranges_->html_bytes(); }

std::string LineView::lines(size_t start, size_t count) const { return ranges_->lines(start, count); }

size_t LineView::bytes() const { return sizeof(LineView) + ranges_->bytes(); }

std::shared_ptr<const std::string> LineView::text() const {
    std::lock_guard<std::mutex> lock(text_mutex_);
    if (text_) return text_;
    auto out = std::make_shared<std::string>();
    // Pieces end at line breaks, so no tag, reference or "\r\n" is split between two.
    ranges_->write_body([&](std::string_view body) {
        const size_t n = body.size();
        for (size_t i = 0; i < n;) {
            char c = body[i];
            if (c == '<') {
                size_t end = tag_end(body, i);
                i = end == npos ? n : end + 1;
                if (out->empty() || out->back() != kBoundary) *out += kBoundary;
            } else if (c == '&') {
                size_t used = decode_reference(body, i, *out);
                if (used == 0) *out += '&';
                i += used ? used : 1;
            } else if (c == '\r') {
                *out += '\n';
                i += i + 1 < n && body[i + 1] == '\n' ? 2 : 1;
            } else if (c == '\0') {
                ++i;  // an HTML parser drops it from text, which leaves it free to mark boundaries
            } else {
                size_t run = i + 1;
                while (run < n && body[run] != '<' && body[run] != '&' && body[run] != '\r' && body[run] != '\0') ++run;
                out->append(body.substr(i, run - i));
                i = run;
            }
        }
    });
    out->shrink_to_fit();
    text_ = std::move(out);
    return text_;
}

std::string_view LineView::shown_text() const { return ranges_->shown_text(); }

std::string LineView::frame() const {
    std::string_view head = ranges_->head();
    std::string out;
    size_t lt = head.find('<');
    size_t gt = lt == npos ? npos : tag_end(head, lt);
    if (gt == npos) {
        out.append(head);
    } else {
        if (head[gt - 1] == '/') --gt;
        out.append(head.substr(0, gt));
        out += " data-line-count=\"" + std::to_string(ranges_->line_count()) + "\"";
        out.append(head.substr(gt));
    }
    out.append(ranges_->tail());
    return out;
}

}  // namespace quillora
