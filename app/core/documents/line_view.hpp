#pragma once
// A line-addressed view of a JSON, YAML or text document, so that a page can hold only the lines
// near its viewport and the backend never holds the whole rendering: lines are written on demand
// by the rendering library's line ranges (sablet/line_ranges.hpp), which keep the document's
// canonical text and the highlighter's state every few lines. `lines(a, n)` is balanced HTML
// for lines [a, min(a + n, count)), exactly those lines cut out of the whole rendering: the tags
// open at line a, verbatim, then the body bytes of those lines separated by their line breaks
// (none after the last), then the closing tags of whatever is open at that point. `text()` is the
// whole body as a page's text nodes read it: entities decoded, line breaks as "\n" (a final one
// kept), and each run of tags, where one text node ends and the next begins, marked by one
// kBoundary (NUL, which a page's text never holds: the parser drops it), so that find can keep to
// text nodes as it does in a whole rendering; without the marks it is the rendering's
// textContent. All members are const and safe to call from several threads at once.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace sablet {
class LineRanges;
}

namespace quillora {

class LineView {
public:
    static constexpr char kBoundary = '\0';

    // Null when `ranges` is.
    static std::shared_ptr<const LineView> build(std::shared_ptr<const sablet::LineRanges> ranges);

    size_t line_count() const;
    // The whole rendering's length, which the view never holds.
    size_t html_bytes() const;
    // The rendering with an empty body and `data-line-count` on its outermost element.
    std::string frame() const;

    std::string lines(size_t start, size_t count) const;
    // Made on the first call and kept with the view.
    std::shared_ptr<const std::string> text() const;

    // The text the view shows (JSON laid out or canonical, YAML, plain text), unescaped.
    std::string_view shown_text() const;

    // Bytes the view holds: the document's text and kept states.
    size_t bytes() const;

    LineView(const LineView&) = delete;
    LineView& operator=(const LineView&) = delete;

private:
    explicit LineView(std::shared_ptr<const sablet::LineRanges> ranges) : ranges_(std::move(ranges)) {}

    std::shared_ptr<const sablet::LineRanges> ranges_;
    mutable std::mutex text_mutex_;
    mutable std::shared_ptr<const std::string> text_;
};

}  // namespace quillora
