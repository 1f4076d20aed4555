/*
 * Indexes the body of a rendered `<pre>` once, then cuts balanced pieces of HTML out of it by line
 * number. The scan keeps a stack of open elements and records, for each line start, a byte offset
 * and the node of the stack open there; nodes link to their parents, so equal stacks share one
 * chain. A request for lines walks that chain to reopen and close the elements around the copied
 * bytes. The index does not change after it is built, while the decoded text is made on demand
 * under a lock.
 */
#include "core/line_view.hpp"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "sablet/utf8.hpp"

namespace quillora {
namespace {

constexpr size_t npos = std::string_view::npos;

// The '>' ending the tag that starts at `lt`, skipping quoted attribute values; npos when none.
size_t tag_end(std::string_view s, size_t lt) {
    // Holds the quote character that opened the current value, so in `<a title="x>y">` the first
    // '>' is passed over and the last one ends the tag.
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

// Expects an opening tag with its '<' at index 0: `<span class="k">` gives `span`.
std::string_view tag_name(std::string_view tag) {
    size_t end = 1;
    while (end < tag.size() && tag[end] != ' ' && tag[end] != '\t' && tag[end] != '\n' && tag[end] != '/' &&
           tag[end] != '>')
        ++end;
    return tag.substr(1, end - 1);
}

bool is_special(char c) { return c == '<' || c == '\n' || c == '\r'; }

// A page reads NUL, surrogates and values beyond Unicode from a reference as U+FFFD.
void append_reference(std::string& out, uint32_t cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    sablet::append_utf8(out, static_cast<char32_t>(cp));
}

// Decodes the character reference at s[at] == '&' into out and returns the length it took; 0 when
// it is not one this decoder knows, so that the '&' is kept as it stands.
size_t decode_reference(std::string_view s, size_t at, std::string& out) {
    size_t semi = s.find(';', at + 1);
    // At most nine characters may stand between '&' and ';'. The highest code point needs eight,
    // as in `&#x10FFFF;`; the limit also keeps a stray '&' from pairing with a distant semicolon.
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
        // Held just above the last code point after each digit, so that a long number cannot wrap
        // round to a valid character; append_reference then turns it into U+FFFD.
        cp = std::min<uint32_t>(cp * (hex ? 16 : 10) + d, 0x110000);
    }
    append_reference(out, cp);
    return semi - at + 1;
}

}  // namespace

// The index is finished before the view is handed out as const, so readers need no lock for it. A
// failed scan drops the half-filled view.
std::shared_ptr<const LineView> LineView::build(std::shared_ptr<const std::string> html) {
    if (!html) return nullptr;
    std::shared_ptr<LineView> view(new LineView(std::move(html)));
    if (!view->index()) return nullptr;
    return view;
}

bool LineView::index() {
    const std::string_view html = *html_;
    size_t pre = html.find("<pre");
    if (pre == npos) return false;
    size_t gt = tag_end(html, pre);
    if (gt == npos) return false;
    body_begin_ = gt + 1;
    bool code = html.compare(body_begin_, 5, "<code") == 0;
    if (code) {
        gt = tag_end(html, body_begin_);
        if (gt == npos) return false;
        body_begin_ = gt + 1;
    }
    // The last closing tag is taken, and it must not lie before the end of the opening one.
    size_t close = html.rfind("</pre>");
    if (close == npos || close < body_begin_) return false;
    if (code) {
        // With a `<code>` wrapper its closing tag, 7 bytes long, must stand directly before
        // `</pre>`; otherwise the wrapper's end would be unclear and the rendering is not indexed.
        if (close < body_begin_ + 7 || html.compare(close - 7, 7, "</code>") != 0) return false;
        close -= 7;
    }
    body_end_ = close;

    // The elements open at the scan position; those below `interned` have their node already.
    struct Open {
        size_t offset;
        uint32_t length;
        uint32_t node;
    };
    // Two stacks are equal when their top tags have the same text and their parents are the same
    // node. Comparing text rather than offsets lets repeated tags share a node; the views point
    // into the HTML, which outlives the map.
    struct Key {
        uint32_t parent;
        std::string_view tag;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const { return std::hash<std::string_view>{}(k.tag) * 31 + k.parent; }
    };
    std::vector<Open> open;
    size_t interned = 0;
    std::unordered_map<Key, uint32_t, KeyHash> ids;
    // Node 0 stands for the empty stack and ends each walk along the parents, so real elements are
    // numbered from 1.
    nodes_.push_back({0, 0, 0});
    // Nodes are made only for stacks seen at a line start, so most tags never reach the map.
    constexpr uint32_t kTooManyStacks = ~uint32_t{0};
    // Gives a node to each open element that has none yet, from the outermost in, and returns the
    // top one. With `<i><b>` open, `<i>` gets node 1 under 0 and `<b>` node 2 under 1; a later
    // line with the same two tags finds both again.
    auto current_stack = [&]() -> uint32_t {
        for (; interned < open.size(); ++interned) {
            uint32_t parent = interned ? open[interned - 1].node : 0;
            std::string_view text = html.substr(open[interned].offset, open[interned].length);
            auto [it, fresh] = ids.try_emplace(Key{parent, text}, static_cast<uint32_t>(nodes_.size()));
            if (fresh) {
                if (nodes_.size() >= (size_t{1} << kStackBits)) return kTooManyStacks;
                nodes_.push_back({open[interned].offset, open[interned].length, parent});
            }
            open[interned].node = it->second;
        }
        return open.empty() ? 0 : open.back().node;
    };

    const std::string_view body = this->body();
    const char* b = body.data();
    const size_t n = body.size();
    // The offset shares a 64-bit word with the 24-bit node, which leaves it 40 bits.
    if (n >= (uint64_t{1} << (64 - kStackBits))) return false;
    starts_.push_back(0);
    bool text_since_break = false;
    for (size_t i = 0; i < n;) {
        char c = b[i];
        if (c == '<') {
            size_t end = tag_end(body, i);
            if (end == npos) return false;
            if (i + 1 < n && b[i + 1] == '/') {
                // A closing tag ends the innermost element without a look at its name, so the
                // index relies on balanced markup. `interned` must drop with the stack, or an
                // element pushed later at that depth would be taken to have its node already.
                if (!open.empty()) open.pop_back();
                interned = std::min(interned, open.size());
            } else if (b[end - 1] != '/') {
                // The offset counts from the start of the whole rendering, as tag() expects, while
                // line offsets count from the body. A tag ending in "/>" opens nothing and is not
                // pushed.
                open.push_back({body_begin_ + i, static_cast<uint32_t>(end + 1 - i), 0});
            }
            i = end + 1;
        } else if (c == '\n' || c == '\r') {
            size_t next = i + 1;
            if (c == '\r' && next < n && b[next] == '\n') ++next;
            uint32_t stack = current_stack();
            if (stack == kTooManyStacks) return false;
            // For example, a line starting at byte 10 under node 3 is stored as 10 * 2^24 + 3 =
            // 167772163.
            starts_.push_back((static_cast<uint64_t>(next) << kStackBits) | stack);
            text_since_break = false;
            i = next;
        } else {
            text_since_break = true;
            for (++i; i < n && !is_special(b[i]);) ++i;
        }
    }
    end_stack_ = current_stack();
    if (end_stack_ == kTooManyStacks) return false;
    // There is one start more than there are line breaks. The body "a\nb" has two starts and two
    // lines; "a\n" has two starts but one line, and an empty body has one start and none.
    count_ = starts_.size() - (text_since_break ? 0 : 1);
    starts_.shrink_to_fit();
    nodes_.shrink_to_fit();
    return true;
}

uint32_t LineView::stack_at(size_t line) const {
    // Reached when a range runs to the end of the body and no further line start was recorded.
    if (line >= starts_.size()) return end_stack_;
    return static_cast<uint32_t>(starts_[line] & ((uint64_t{1} << kStackBits) - 1));
}

size_t LineView::line_end(size_t line) const {
    if (line + 1 >= starts_.size()) return body_end_ - body_begin_;
    size_t next = line_begin(line + 1);
    std::string_view body = this->body();
    return next - (next >= 2 && body[next - 1] == '\n' && body[next - 2] == '\r' ? 2 : 1);
}

std::string LineView::lines(size_t start, size_t count) const {
    if (start >= count_ || count == 0) return {};
    // The minimum is taken before the addition, so a huge count cannot overflow.
    size_t end = start + std::min(count, count_ - start);
    // Parents lead from the innermost element outwards, so the opening tags are written in
    // reverse.
    std::vector<uint32_t> opened;
    for (uint32_t node = stack_at(start); node != 0; node = nodes_[node].parent) opened.push_back(node);
    size_t from = line_begin(start);
    size_t to = line_end(end - 1);
    std::string out;
    out.reserve(to - from + opened.size() * 64 + 64);
    for (auto it = opened.rbegin(); it != opened.rend(); ++it) out += tag(*it);
    out.append(body().substr(from, to - from));
    // A line break changes no element, so the stack at the start of line `end` is also the one
    // open where the copied bytes stop. Here the parent order is the right one, since the
    // innermost element closes first.
    for (uint32_t node = stack_at(end); node != 0; node = nodes_[node].parent) {
        out += "</";
        out += tag_name(tag(node));
        out += '>';
    }
    return out;
}

std::shared_ptr<const std::string> LineView::text() const {
    // Held during the decoding too, so that threads arriving together do the work once and share
    // one string.
    std::lock_guard<std::mutex> lock(text_mutex_);
    if (text_) return text_;
    const std::string_view body = this->body();
    const size_t n = body.size();
    auto out = std::make_shared<std::string>();
    for (size_t i = 0; i < n;) {
        char c = body[i];
        if (c == '<') {
            size_t end = tag_end(body, i);
            i = end == npos ? n : end + 1;
            // Neighbouring tags leave a single mark: `a</b><i>c` gives "a", one boundary and "c".
            if (out->empty() || out->back() != kBoundary) *out += kBoundary;
        } else if (c == '&') {
            size_t used = decode_reference(body, i, *out);
            // An unknown reference such as `&nbsp;` stays as written: the '&' is copied and the
            // scan goes on right behind it.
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
    out->shrink_to_fit();
    text_ = std::move(out);
    return text_;
}

std::string LineView::shell() const {
    std::string_view head = this->head();
    std::string out;
    size_t lt = head.find('<');
    size_t gt = lt == npos ? npos : tag_end(head, lt);
    if (gt == npos) {
        out.append(head);
    } else {
        // The attribute goes before the closing '>' or "/>": `<pre class="x">` becomes `<pre
        // class="x" data-line-count="12">`.
        if (head[gt - 1] == '/') --gt;
        out.append(head.substr(0, gt));
        out += " data-line-count=\"" + std::to_string(count_) + "\"";
        out.append(head.substr(gt));
    }
    out.append(tail());
    return out;
}

// The decoded text kept by text() is not counted here.
size_t LineView::index_bytes() const {
    return sizeof(LineView) + starts_.capacity() * sizeof(uint64_t) + nodes_.capacity() * sizeof(Node);
}

}  // namespace quillora
