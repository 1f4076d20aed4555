#pragma once
// A line-addressed view of one rendering of a JSON, YAML or text document, so that a page can hold
// only the lines near its viewport. The view shares the rendering's HTML (never copies it) and
// indexes its body, the part between the `<pre>` (or `<pre><code>`) opening and its closing: for
// every line start, its byte offset and the stack of elements open there, each distinct stack
// stored once. Lines are what the page shows: the body split at "\n", "\r\n" and a lone "\r" (an
// HTML parser turns both of the latter into "\n"); a last line holding no text (only the closing
// tags after a final line break) is not counted, as a `<pre>` shows none there. `lines(a, n)` is
// balanced HTML for lines [a, min(a + n, count)): the opening tags open at line a, verbatim, then
// the body bytes of those lines separated by "\n" (none after the last), then the closing tags of
// whatever is open at that point; so it renders the same text with the same classes as the same
// lines of the whole rendering. `text()` is the whole body as a page's text nodes read it: entities
// decoded, line breaks as "\n" (a final one kept), and each run of tags, where one text node ends
// and the next begins, marked by one kBoundary (NUL, which a page's text never holds: the parser
// drops it), so that find can keep to text nodes as it does in a whole rendering; without the marks
// it is the rendering's textContent. All members are const and safe to call from several threads
// at once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quillora {

class LineView {
public:
    static constexpr char kBoundary = '\0';

    // Null when the rendering has no `<pre>` body to index, or one beyond the index's reach (2^40
    // bytes, 2^24 distinct stacks at line starts); such a rendering is shown whole.
    static std::shared_ptr<const LineView> build(std::shared_ptr<const std::string> html);

    size_t line_count() const { return count_; }
    // The rendering up to its body, and from the end of its body.
    std::string_view head() const { return std::string_view(*html_).substr(0, body_begin_); }
    std::string_view tail() const { return std::string_view(*html_).substr(body_end_); }
    // The rendering with an empty body and `data-line-count` on its outermost element.
    std::string shell() const;

    std::string lines(size_t start, size_t count) const;
    // Made on the first call and kept with the view.
    std::shared_ptr<const std::string> text() const;

    // Bytes the index takes beside the shared rendering (its per-line entries and stacks).
    size_t index_bytes() const;
    // Bytes of the rendering the view keeps alive.
    size_t html_bytes() const { return html_->size(); }

    LineView(const LineView&) = delete;
    LineView& operator=(const LineView&) = delete;

private:
    // An element open at some line start: its opening tag in the rendering and the element that
    // encloses it. Node 0 is the empty stack.
    struct Node {
        uint64_t tag_offset;
        uint32_t tag_length;
        uint32_t parent;
    };

    explicit LineView(std::shared_ptr<const std::string> html) : html_(std::move(html)) {}
    bool index();  // false when there is no body, a tag in it does not end, or it is out of reach
    std::string_view body() const { return std::string_view(*html_).substr(body_begin_, body_end_ - body_begin_); }
    size_t line_begin(size_t line) const { return static_cast<size_t>(starts_[line] >> kStackBits); }
    uint32_t stack_at(size_t line) const;
    size_t line_end(size_t line) const;  // where the line's text ends, before its line break
    std::string_view tag(uint32_t node) const {
        return std::string_view(*html_).substr(nodes_[node].tag_offset, nodes_[node].tag_length);
    }

    // Each line start is one word: the body offset above, the stack's node below.
    static constexpr unsigned kStackBits = 24;

    std::shared_ptr<const std::string> html_;
    size_t body_begin_ = 0;
    size_t body_end_ = 0;
    size_t count_ = 0;              // lines shown
    std::vector<uint64_t> starts_;  // one per line break + 1, including an uncounted textless last line
    uint32_t end_stack_ = 0;        // what is open at the end of the body
    std::vector<Node> nodes_;
    mutable std::mutex text_mutex_;
    mutable std::shared_ptr<const std::string> text_;
};

}  // namespace quillora
