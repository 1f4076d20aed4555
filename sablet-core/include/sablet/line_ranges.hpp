#pragma once
// A JSON, YAML or text view written a range of lines at a time, so that a long one is never held
// whole: `lines(first, count)` is exactly what cutting lines [first, min(first + count,
// line_count())) out of the view's whole rendering (render_document) gives, namely the opening tags
// of the elements open where line `first` begins, as the rendering writes them; the body's bytes
// of those lines with the line breaks between them (none after the last); then closing tags for the
// elements open where the line after them begins. Lines are the rendering's `<pre>` body split at
// "\n", "\r\n" and a lone "\r", as a page's HTML parser sees them, and a last line holding no text
// (only closing tags after a final line break) is not counted. head() + the body write_body()
// hands over + tail() is the whole rendering. All members are const and safe to call from several
// threads at once.
//
// The view keeps the text it shows (JSON or YAML in the form asked for, plain text) and, every few
// lines, where a line starts and the highlighter's state there (its rule stack and the spans open
// in the output); a range is highlighted from the nearest kept state before it. Highlighting is bounded by the time budget a
// whole rendering has: lines past the point where making the view ran out of it are written
// without scopes, as the whole rendering made then would have them.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "sablet/views.hpp"

namespace sablet {

class LineRanges {
public:
    // The view of `text` (valid UTF-8) as the document kind of `path`. nullptr with `error` set as
    // render_document fails ("Invalid JSON: ..."); nullptr with `error` empty when the kind is not
    // shown as lines (Markdown), or when the shown text holds a carriage return, which the
    // highlighter keeps inside a line and a page breaks at.
    // `form` applies to JSON and YAML only.
    static std::shared_ptr<const LineRanges> make(std::string_view path, std::string_view text, std::string& error,
                                                  DataForm form = DataForm::AsWritten);

    ~LineRanges();
    LineRanges(const LineRanges&) = delete;
    LineRanges& operator=(const LineRanges&) = delete;

    std::size_t line_count() const;
    // The length of the whole rendering.
    std::size_t html_bytes() const;
    std::string_view head() const;
    std::string_view tail() const;

    std::string lines(std::size_t first, std::size_t count) const;
    // The whole body, in pieces that each end at a line break (or at the body's end).
    void write_body(const std::function<void(std::string_view)>& pieces) const;

    // The text the view shows, before it is highlighted and escaped.
    std::string_view shown_text() const;

    // The memory the view holds: its text and kept states.
    std::size_t bytes() const;

    struct Impl;

private:
    explicit LineRanges(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace sablet
