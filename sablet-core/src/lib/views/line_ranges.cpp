// Long views written a range of lines at a time: the highlighted ones from the highlighter's kept
// states, plain text straight from its line starts.
#include "sablet/line_ranges.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "highlight/engine.hpp"
#include "highlight/highlight.hpp"
#include "sablet/document.hpp"
#include "sablet/html.hpp"
#include "sablet/utf8.hpp"
#include "views/view_text.hpp"

namespace sablet {
namespace {

// The size write_body aims at for a plain text piece; a longer line makes a longer piece.
constexpr std::size_t kPieceBytes = 64 * 1024;
constexpr std::size_t npos = std::string_view::npos;

// A text's lines as a page breaks them ("\n", "\r\n", a lone "\r"), with where every
// kStartEvery-th line starts.
struct PlainLines {
    static constexpr std::size_t kStartEvery = 64;  // lines between two kept starts
    std::size_t count = 0;
    std::vector<std::uint64_t> starts;

    // Where the break ending the line that starts at `pos` is (the text's end when none), and
    // where the next line starts.
    static std::size_t line_end(std::string_view text, std::size_t pos, std::size_t& next) {
        // `pos` is taken by value, so callers may pass the same variable for `pos` and `next`. For
        // "a\r\nb" from 0 the line ends at 1 and the next starts at 3.
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == npos) {
            next = text.size();
            return text.size();
        }
        next = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
        return end;
    }

    // The loop ends when a line's break is the last thing in the text, so "a\n" is one line,
    // "a\n\n" two, and an empty text has none.
    explicit PlainLines(std::string_view text) {
        std::size_t pos = 0;
        while (pos < text.size()) {
            if (count % kStartEvery == 0) starts.push_back(pos);
            ++count;
            line_end(text, pos, pos);
        }
        starts.shrink_to_fit();
    }

    std::size_t start_of(std::string_view text, std::size_t line) const {
        std::size_t pos = starts[line / kStartEvery];
        for (std::size_t i = line / kStartEvery * kStartEvery; i < line; ++i) line_end(text, pos, pos);
        return pos;
    }
};

}  // namespace

// A finished Impl has either a grammar with its states or `plain`, and the methods below choose
// their path by whether `plain` is set.
struct LineRanges::Impl {
    std::string text;  // the text the view shows: JSON or YAML in its form, or the plain text
    std::string head;
    // Can be a view because it refers to one of the constant tails, not to text owned here.
    std::string_view tail;
    const highlight::engine::CompiledGrammar* grammar = nullptr;  // none for plain text
    highlight::engine::LineStates states;
    std::optional<PlainLines> plain;
    // The length of the body as HTML, escapes and markup included, without head and tail.
    std::size_t body_bytes = 0;
};

LineRanges::LineRanges(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LineRanges::~LineRanges() = default;

// A null result has two meanings: with `error` set the document or its grammar failed, and with
// `error` empty this kind of view is not offered, as for Markdown, PDF or highlighted text that
// holds a '\r'.
std::shared_ptr<const LineRanges> LineRanges::make(std::string_view path, std::string_view text, std::string& error,
                                                   DataForm form) {
    const bool canonical = form == DataForm::Canonical;
    error.clear();
    auto impl = std::make_unique<Impl>();
    const highlight::Grammar* grammar = nullptr;
    const DocumentKind kind = document_kind(path);
    Outcome made = Outcome::success(std::string());
    switch (kind) {
        case DocumentKind::Markdown:
        case DocumentKind::Pdf: return nullptr;
        case DocumentKind::PlainText:
            impl->text = is_valid_utf8(text) ? std::string(text) : utf8_lossy(text);
            impl->head = views::kPlainTextHead;
            impl->tail = views::kPlainTextTail;
            break;
        case DocumentKind::Json:
            made = canonical ? views::canonical_json_text(text, impl->text) : views::laid_out_json_text(text, impl->text);
            if (made.ok()) made = views::json_grammar(grammar);
            impl->head = views::highlighted_head("json");
            break;
        case DocumentKind::Yaml:
            made = views::yaml_grammar(grammar);
            if (!made.ok()) break;
            if (canonical) {
                made = views::canonical_yaml_text(text, impl->text);
                impl->head = views::highlighted_head("yaml");
            } else {
                // As-written YAML that does not read still gets a view; the reader's message goes
                // into the head and `made` stays successful.
                std::string problem;
                views::written_yaml_text(text, impl->text, problem);
                impl->head = views::highlighted_head("yaml", problem);
            }
            break;
    }
    if (!made.ok()) {
        error = made.value();
        return nullptr;
    }
    if (grammar) {
        if (impl->text.find('\r') != std::string::npos) return nullptr;
        // Done before the states are built; from here on the text no longer changes, and the
        // states are later used together with it.
        impl->text.shrink_to_fit();
        impl->tail = views::kHighlightedTail;
        impl->grammar = &highlight::compiled_grammar(*grammar);
        impl->states = highlight::engine::line_states(*impl->grammar, impl->text);
        impl->body_bytes = impl->states.html_bytes;
    } else {
        impl->plain.emplace(impl->text);
        // Every character escapes on its own, so the body's length is the sum of theirs.
        for (char c : impl->text) {
            // These lengths must agree with what append_escaped_html writes, or html_bytes() will
            // not match the body. `a<b` counts 1 + 4 + 1 = 6.
            switch (c) {
                case '&': impl->body_bytes += 5; break;
                case '<': case '>': impl->body_bytes += 4; break;
                case '"': case '\'': impl->body_bytes += 6; break;
                default: impl->body_bytes += 1;
            }
        }
    }
    return std::shared_ptr<const LineRanges>(new LineRanges(std::move(impl)));
}

std::size_t LineRanges::line_count() const { return impl_->plain ? impl_->plain->count : impl_->states.lines; }

std::size_t LineRanges::html_bytes() const { return impl_->head.size() + impl_->body_bytes + impl_->tail.size(); }

std::string_view LineRanges::head() const { return impl_->head; }

std::string_view LineRanges::tail() const { return impl_->tail; }

// Gives the HTML of the lines without head or tail. A `first` past the last line gives an empty
// string, and `count` is cut to what remains by subtraction, so a huge count cannot overflow.
std::string LineRanges::lines(std::size_t first, std::size_t count) const {
    const std::size_t total = line_count();
    if (first >= total || count == 0) return {};
    count = std::min(count, total - first);
    std::string out;
    if (impl_->plain) {
        const std::string_view text = impl_->text;
        std::size_t begin = impl_->plain->start_of(text, first);
        std::size_t end = begin, next = begin;
        // `end` stops before the last line's break, while the breaks between lines stay in: the
        // first two lines of "a\nb\nc" come out as "a\nb".
        for (std::size_t i = 0; i < count; ++i) end = PlainLines::line_end(text, next, next);
        append_escaped_html(out, text.substr(begin, end - begin));
    } else {
        highlight::engine::write_line_range(*impl_->grammar, impl_->text, impl_->states, first, count, out);
    }
    return out;
}

// For plain text each piece is a view of a buffer that the next round reuses, so the callback must
// copy what it wants to keep.
void LineRanges::write_body(const std::function<void(std::string_view)>& pieces) const {
    if (!impl_->plain) {
        highlight::engine::write_all_lines(*impl_->grammar, impl_->text, impl_->states, pieces);
        return;
    }
    const std::string_view text = impl_->text;
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t cut = text.size();
        if (text.size() - pos > kPieceBytes) {
            // Looks back for the last '\n' within reach, and forward when this stretch has none,
            // so a cut falls right after a '\n' or at the end of the text. It therefore splits
            // neither a line, a "\r\n" pair nor a multi-byte character.
            std::size_t nl = text.rfind('\n', pos + kPieceBytes);
            if (nl == npos || nl < pos) nl = text.find('\n', pos + kPieceBytes);
            cut = nl == npos ? text.size() : nl + 1;
        }
        out.clear();
        append_escaped_html(out, text.substr(pos, cut - pos));
        pieces(out);
        pos = cut;
    }
}

std::string_view LineRanges::shown_text() const { return impl_->text; }

// Counts capacities instead of sizes, since that is what the strings and the vector hold in
// memory.
std::size_t LineRanges::bytes() const {
    std::size_t n = sizeof(LineRanges) + sizeof(Impl) + impl_->text.capacity() + impl_->head.capacity();
    if (impl_->plain) n += impl_->plain->starts.capacity() * sizeof(std::uint64_t);
    return n + impl_->states.bytes();
}

}  // namespace sablet
