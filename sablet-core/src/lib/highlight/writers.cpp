// The writers: classed HTML (whole, in pieces as it is made, or a range of lines from a kept state)
// and token lists, each fed by the tokenizer line by line. Text that is not valid UTF-8 is read as
// its lossy decoding, so that the regex library only ever sees valid text; lines too long to
// tokenize, and every line once the text's time budget is spent, are written escaped and without
// scopes.
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "highlight/budget.hpp"
#include "highlight/engine.hpp"
#include "highlight/tokenizer.hpp"
#include "sablet/html.hpp"
#include "sablet/utf8.hpp"

namespace sablet::highlight::engine {
namespace {

// Grows the output string geometrically; large buffers are advised to use huge pages, which
// makes first-touch page faults (the main cost of writing tens of megabytes) much cheaper.
void reserve_output(std::string& out, std::size_t needed) {
    if (needed <= out.capacity()) return;
    std::size_t cap = std::max(needed, out.capacity() * 2);
    out.reserve(cap);
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    if (cap >= 2 * kHuge) {
        auto p = reinterpret_cast<std::uintptr_t>(out.data());
        std::uintptr_t first = (p + kHuge - 1) & ~(kHuge - 1);
        std::uintptr_t last = (p + cap) & ~(kHuge - 1);
        if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
}

// Classed HTML: a span per scope, opened and closed only where the scopes of two tokens differ.
class HtmlWriter : public Writer {
public:
    explicit HtmlWriter(std::string& out) : out_(&out) {}

    // Writes to `out` from now on; what is open stays open.
    void retarget(std::string& out) { out_ = &out; }
    const ScopeNode* open() const { return open_; }
    // Takes `open` as already written (its opening tags are elsewhere).
    void assume_open(const ScopeNode* open) { open_ = open ? open->shown : nullptr; }
    void write_open_tags() {
        opening_.clear();
        for (const ScopeNode* n = open_; n; n = n->parent) opening_.push_back(n);
        for (std::size_t i = opening_.size(); i-- > 0;) *out_ += opening_[i]->scope->open_tag;
    }
    void write_closing_tags() {
        for (const ScopeNode* n = open_; n; n = n->parent) out_->append("</span>", 7);
    }

    void start_line(const char* text) {
        text_ = text;
        last_ = 0;
    }

    void produce(const ScopeNode* scopes, int end) override {
        if (end <= last_) return;
        switch_to(scopes);
        auto n = static_cast<std::size_t>(end - last_);
        reserve_output(*out_, out_->size() + n * 6);
        append_escaped_html(*out_, std::string_view(text_ + last_, n));
        last_ = end;
    }

    void switch_to(const ScopeNode* target) {
        if (target) target = target->shown;
        if (target == open_) return;
        const ScopeNode* a = open_;
        const ScopeNode* b = target;
        int da = a ? a->depth : 0, db = b ? b->depth : 0;
        opening_.clear();
        std::size_t closes = 0;
        while (db > da) {
            opening_.push_back(b);
            b = b->parent;
            --db;
        }
        while (da > db) {
            ++closes;
            a = a->parent;
            --da;
        }
        while (a != b) {
            ++closes;
            a = a->parent;
            opening_.push_back(b);
            b = b->parent;
        }
        std::size_t need = closes * 7;
        for (const ScopeNode* n : opening_) need += n->scope->open_tag.size();
        reserve_output(*out_, out_->size() + need);
        for (std::size_t i = 0; i < closes; ++i) out_->append("</span>", 7);
        for (std::size_t i = opening_.size(); i-- > 0;) *out_ += opening_[i]->scope->open_tag;
        open_ = target;
    }

private:
    std::string* out_;
    const char* text_ = nullptr;
    int last_ = 0;
    const ScopeNode* open_ = nullptr;
    std::vector<const ScopeNode*> opening_;
};

// Token lists for a TokenSink: each token with its scope names, the line break left out.
class SinkWriter : public Writer {
public:
    explicit SinkWriter(TokenSink& sink) : sink_(sink) {}
    void start_line(int visible_len) {
        last_ = 0;
        visible_ = visible_len;
    }
    void produce(const ScopeNode* scopes, int end) override {
        if (end <= last_) return;
        int e = std::min(end, visible_);
        if (e > last_) {
            path_.clear();
            for (const ScopeNode* n = scopes; n; n = n->parent) path_.push_back(&n->scope->name);
            std::reverse(path_.begin(), path_.end());
            sink_.token(static_cast<std::size_t>(last_), static_cast<std::size_t>(e), path_);
        }
        last_ = end;
    }

private:
    TokenSink& sink_;
    int last_ = 0;
    int visible_ = 0;
    std::vector<const std::string*> path_;
};

template <typename OnLine>
void for_each_line(std::string_view text, OnLine&& on_line) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::size_t line_end = end;
        if (nl != std::string_view::npos && line_end > pos && text[line_end - 1] == '\r') --line_end;
        on_line(text.substr(pos, line_end - pos));
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
    }
}

// Writes one line of HTML with its line break: tokenized, or as it stands when `plain` or too long.
void write_line(HtmlWriter& writer, LineTokenizer& tok, std::string& out, std::string_view line, const char* text_end,
                std::string& buf, bool plain, bool& first) {
    if (line.size() > kMaxLineLength || plain) {
        writer.switch_to(nullptr);
        reserve_output(out, out.size() + line.size() * 6 + 1);
        append_escaped_html(out, line);
        out += '\n';
        first = false;
        return;
    }
    // Lines are tokenized with their line break; most can be used in place.
    const char* p = line.data();
    if (p + line.size() >= text_end || p[line.size()] != '\n') {
        buf.assign(line);
        buf += '\n';
        p = buf.data();
    }
    int len = static_cast<int>(line.size()) + 1;
    writer.start_line(p);
    tok.line(p, len, first);
    writer.produce(tok.current(), len);
    first = false;
}

// Writes the classed HTML of text into out. With `pieces`, out is handed over and emptied between
// lines whenever it holds kPieceBytes or more (a span may stay open from one piece into the next);
// otherwise it grows to hold the whole result.
void html_lines(const CompiledGrammar& grammar, std::string_view text, std::string& out, const HtmlPieces* pieces) {
    constexpr std::size_t kPieceBytes = 64 * 1024;
    std::string sanitized;
    if (!is_valid_utf8(text)) {
        sanitized = utf8_lossy(text);
        text = sanitized;
    }
    reserve_output(out, pieces ? kPieceBytes + 64 * 1024 : text.size() * 4 + 64);
    HtmlWriter writer(out);
    LineTokenizer tok(grammar, writer);
    std::string buf;
    bool first = true;
    bool estimated = pieces != nullptr;
    const char* text_end = text.data() + text.size();
    const CpuBudget budget = text_budget(text.size());
    bool out_of_time = false;
    std::size_t line_number = 0;
    for_each_line(text, [&](std::string_view line) {
        if (pieces && out.size() >= kPieceBytes) {
            (*pieces)(out);
            out.clear();
        }
        if (!out_of_time && (++line_number & 15) == 0) out_of_time = budget.spent();
        write_line(writer, tok, out, line, text_end, buf, out_of_time, first);
        // Once a sample is done, size the output for the whole text to avoid repeated copies. The
        // margin is generous: pages reserved but never written cost no memory, while outgrowing
        // the estimate near the end copies everything written so far.
        auto done = static_cast<std::size_t>(line.data() + line.size() - text.data());
        if (!estimated && done >= 65536 && text.size() >= 4 * done) {
            estimated = true;
            reserve_output(out, static_cast<std::size_t>(static_cast<double>(out.size()) / static_cast<double>(done) *
                                                         static_cast<double>(text.size()) * 1.5));
        }
    });
    writer.switch_to(nullptr);
    if (pieces && !out.empty()) {
        (*pieces)(out);
        out.clear();
    }
}

}  // namespace

std::string to_html(const CompiledGrammar& grammar, std::string_view text) {
    std::string out;
    html_lines(grammar, text, out, nullptr);
    return out;
}

void write_html(const CompiledGrammar& grammar, std::string_view text, const HtmlPieces& pieces) {
    std::string out;
    html_lines(grammar, text, out, &pieces);
}

std::size_t LineStates::bytes() const {
    return sizeof(LineStates) - sizeof(KeptStates) + offsets.capacity() * sizeof(std::uint64_t) + states.bytes();
}

LineStates line_states(const CompiledGrammar& grammar, std::string_view text) {
    LineStates states;
    std::string out;
    HtmlWriter writer(out);
    LineTokenizer tok(grammar, writer);
    std::string buf;
    bool first = true;
    const char* text_end = text.data() + text.size();
    const CpuBudget budget = text_budget(text.size());
    bool out_of_time = false;
    std::size_t line_number = 0;
    for_each_line(text, [&](std::string_view line) {
        if (states.lines % LineStates::kStateEvery == 0) {
            tok.keep(writer.open(), states.states);
            states.offsets.push_back(static_cast<std::uint64_t>(line.data() - text.data()));
        }
        if (!out_of_time && (++line_number & 15) == 0) {
            out_of_time = budget.spent();
            if (out_of_time) states.plain_from = states.lines;
        }
        write_line(writer, tok, out, line, text_end, buf, out_of_time, first);
        ++states.lines;
        if (out.size() >= 64 * 1024) {
            states.html_bytes += out.size();
            out.clear();
        }
    });
    writer.switch_to(nullptr);
    states.html_bytes += out.size();
    states.offsets.shrink_to_fit();
    states.states.shrink();
    return states;
}

namespace {

// Writes lines [first, end) from the state kept at or before `first`, the lines before `first`
// only to move the state on. `on_line` is called after each line written, with the output so far.
template <typename OnLine>
void replay_lines(const CompiledGrammar& grammar, std::string_view text, const LineStates& states, std::size_t first,
                  std::size_t end, HtmlWriter& writer, std::string& out, OnLine&& on_line) {
    const std::size_t at = first / LineStates::kStateEvery;
    std::size_t line = at * LineStates::kStateEvery;
    std::size_t pos = states.offsets[at];
    std::string skipped;
    writer.retarget(line == first ? out : skipped);
    LineTokenizer tok(grammar, writer);
    writer.assume_open(tok.restore(states.states, static_cast<std::uint32_t>(at)));
    std::string buf;
    bool first_line = line == 0;
    const char* text_end = text.data() + text.size();
    for (; line < end; ++line) {
        const bool shown = line >= first;
        if (line == first) {
            writer.retarget(out);
            writer.write_open_tags();
        }
        std::size_t nl = text.find('\n', pos);
        std::size_t stop = nl == std::string_view::npos ? text.size() : nl;
        if (nl != std::string_view::npos && stop > pos && text[stop - 1] == '\r') --stop;
        std::string& target = shown ? out : skipped;
        write_line(writer, tok, target, text.substr(pos, stop - pos), text_end, buf, line >= states.plain_from,
                   first_line);
        if (shown) on_line(); else skipped.clear();
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
    }
}

}  // namespace

void write_line_range(const CompiledGrammar& grammar, std::string_view text, const LineStates& states,
                      std::size_t first, std::size_t count, std::string& out) {
    std::string own;
    HtmlWriter writer(own);
    replay_lines(grammar, text, states, first, first + count, writer, out, [] {});
    out.pop_back();  // the last line's break: a window's lines end without one
    writer.write_closing_tags();
}

void write_all_lines(const CompiledGrammar& grammar, std::string_view text, const LineStates& states,
                     const HtmlPieces& pieces) {
    std::string out;
    if (states.lines > 0) {
        HtmlWriter writer(out);
        replay_lines(grammar, text, states, 0, states.lines, writer, out, [&] {
            if (out.size() < 64 * 1024) return;
            pieces(out);
            out.clear();
        });
        writer.switch_to(nullptr);
    }
    if (!out.empty()) pieces(out);
}

void tokenize(const CompiledGrammar& grammar, std::string_view text, TokenSink& sink) {
    std::string sanitized;
    if (!is_valid_utf8(text)) {
        sanitized = utf8_lossy(text);
        text = sanitized;
    }
    SinkWriter writer(sink);
    LineTokenizer tok(grammar, writer);
    std::string buf;
    bool first = true;
    const CpuBudget budget = text_budget(text.size());
    bool out_of_time = false;
    std::size_t line_number = 0;
    for_each_line(text, [&](std::string_view line) {
        sink.begin_line();
        if (!out_of_time && (++line_number & 15) == 0) out_of_time = budget.spent();
        if (line.size() > kMaxLineLength || out_of_time) {
            if (!line.empty()) sink.token(0, line.size(), {});
            first = false;
            return;
        }
        buf.assign(line);
        buf += '\n';
        writer.start_line(static_cast<int>(line.size()));
        tok.line(buf.data(), static_cast<int>(buf.size()), first);
        writer.produce(tok.current(), static_cast<int>(buf.size()));
        first = false;
    });
}

}  // namespace sablet::highlight::engine
