/*
 * Walks a JSON text once from front to back without recursion: run() alternates between reading a
 * value and handling what follows one, and keeps the open containers on two parallel vectors. The
 * scan methods each consume one token through the shared cursor p_, and the sink gets its key or
 * value call only once that token has scanned completely. A failure passes up as a false return,
 * with message and offset left in failure_, and the sink keeps whatever it had received by then.
 * Nothing resets the cursor or the stacks, so a scanner serves a single run.
 */
#pragma once
// The JSON grammar checked token by token (RFC 8259): one value surrounded only by white space,
// strict UTF-8, no comments, no trailing commas, arrays and objects nested less than
// kJsonDepthLimit deep. The scanner tells a sink what it meets in document order; the reader's
// sink builds the value tree and the layout writer's sink writes the tokens out again, so both
// accept exactly the same texts and fail with the same messages.
//
// A sink provides:
//   static constexpr bool kDecodes;  whether string contents are decoded into chars()
//   std::string& chars();            (used only when kDecodes)
//   void open(bool object);          at `{` or `[`
//   void item(bool first);           before each element or member of the open container
//   void key(std::string_view raw, const JsonNode& node);    a member's key, quotes included
//   void value(std::string_view raw, const JsonNode& node);  a string, number or literal
//   void close(bool object, bool empty);                     at `}` or `]`
//   void finish(std::string_view trailing);                  the white space after the value
// `raw` is the token exactly as written. `node` is the token's value; a string's node refers to
// chars() when the sink decodes and is empty otherwise.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "sablet/utf8.hpp"
#include "views/json_doc.hpp"
#include "views/number_text.hpp"

namespace sablet::views::json_scan {

// The kind sits in the low 8 bits and the size in the 56 above them, so a 5-byte string has the
// first word (5 << 8) | kind. The payload depends on the kind: an integer's value, a double's bit
// pattern, or a string's offset into chars().
inline JsonNode make_node(JsonKind kind, std::uint64_t size, std::uint64_t payload) {
    return JsonNode{(size << 8) | static_cast<std::uint64_t>(kind), payload};
}

// A non-digit gives -1, which callers must test before using the result as a number.
inline int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The messages passed in are string literals, so the pointer stays valid after the scanner is
// gone.
struct Failure {
    const char* message;
    std::size_t offset;  // the offending byte, or the text's size at end of input
};

template <class Sink>
class Scanner {
public:
    // Keeps pointers into `text` and a reference to `sink`, so both must outlive the scanner. The
    // bytes are viewed as unsigned so that tests such as `>= 0x80` also work where char is signed.
    Scanner(std::string_view text, Sink& sink)
        : begin_(reinterpret_cast<const unsigned char*>(text.data())),
          p_(begin_),
          end_(begin_ + text.size()),
          sink_(sink) {}

    // False on failure, which failure_ then describes.
    bool run();
    // Meaningful only after run() has returned false; until then the message is null.
    Failure failure_{nullptr, 0};

private:
    enum class Frame : std::uint8_t { Array, Object };

    // Returns false so that callers can write `return fail(...)`. `at` must lie between begin_ and
    // end_; end_ itself gives the text's size as the offset.
    bool fail(const char* message, const unsigned char* at) {
        failure_ = Failure{message, static_cast<std::size_t>(at - begin_)};
        return false;
    }
    // May stop at end_, so callers compare p_ with end_ before they read *p_.
    void skip_ws() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }
    // The view runs from `start` up to the cursor, so it has to be taken before skip_ws() moves
    // past the token.
    std::string_view since(const unsigned char* start) const {
        return std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p_ - start));
    }
    bool scan_string(JsonNode& node);  // at the opening quote
    bool scan_number(JsonNode& node);
    bool scan_literal(const char* word, std::size_t len);
    bool scan_key();  // at a quote, then white space and the colon
    // Both stacks are read before they are popped, and the sink is told last. A container on which
    // item() was never called, such as `[]`, is reported as empty.
    void close() {
        bool object = frames_.back() == Frame::Object;
        bool empty = !has_items_.back();
        frames_.pop_back();
        has_items_.pop_back();
        sink_.close(object, empty);
    }
    // The flag is read before it is set: for `[1,2]` the sink gets item(true) and then
    // item(false).
    void item() {
        sink_.item(!has_items_.back());
        has_items_.back() = true;
    }

    const unsigned char* begin_;
    const unsigned char* p_;
    const unsigned char* end_;
    Sink& sink_;
    // Pushed in run() and popped in close() together with has_items_, so the two keep the same
    // length, which is the current nesting depth.
    std::vector<Frame> frames_;
    std::vector<bool> has_items_;  // per open container
};

// Compares byte by byte so that the offset names the exact spot: `trux` fails at offset 3, and
// `tr` at the end of input, offset 2. What follows the word is not looked at here; for `truex` the
// literal succeeds and run() then refuses the `x`.
template <class Sink>
bool Scanner<Sink>::scan_literal(const char* word, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i) {
        if (p_ == end_) return fail("unexpected end of input while parsing a value", p_);
        if (*p_ != static_cast<unsigned char>(word[i])) return fail(i == 0 ? "expected value" : "invalid literal", p_);
        ++p_;
    }
    return true;
}

// Checks the grammar first while moving p_ over the token, then picks the narrowest kind: UInt for
// integers from zero up, Int for negative ones, Float for the rest. The caller has already seen a
// `-` or a digit at p_, so the first read is within the text.
template <class Sink>
bool Scanner<Sink>::scan_number(JsonNode& node) {
    const unsigned char* start = p_;
    bool negative = false;
    if (*p_ == '-') {
        negative = true;
        ++p_;
    }
    if (p_ == end_) return fail("unexpected end of input while parsing a number", p_);
    const unsigned char* int_start = p_;
    // After a leading zero only a point, an exponent or the end of the number may follow: `0.5`
    // and `0` pass, `01` fails at the `1`.
    if (*p_ == '0') {
        ++p_;
        if (p_ < end_ && *p_ >= '0' && *p_ <= '9') return fail("invalid number: leading zero", p_);
    } else if (*p_ >= '1' && *p_ <= '9') {
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    } else {
        return fail("invalid number", p_);
    }
    // Marks the end of the integer digits before a fraction or exponent is consumed; the
    // conversion below reads only int_start to int_end, without the sign.
    const unsigned char* int_end = p_;
    bool is_float = false;
    if (p_ < end_ && *p_ == '.') {
        is_float = true;
        ++p_;
        if (p_ == end_) return fail("unexpected end of input while parsing a number", p_);
        if (!(*p_ >= '0' && *p_ <= '9')) return fail("invalid number: expected digit after the decimal point", p_);
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
        is_float = true;
        ++p_;
        // The sign is optional, but a digit must follow it, so `1e+` fails.
        if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
        if (p_ == end_) return fail("unexpected end of input while parsing a number", p_);
        if (!(*p_ >= '0' && *p_ <= '9')) return fail("invalid number: expected digit in the exponent", p_);
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (!is_float) {
        std::uint64_t magnitude = 0;
        bool overflow = false;
        for (const unsigned char* q = int_start; q < int_end; ++q) {
            unsigned digit = *q - '0';
            // Tests before multiplying, since unsigned arithmetic would wrap silently. With
            // magnitude 1844674407370955161 a digit 5 still fits and gives exactly UINT64_MAX,
            // while for a digit 6 the bound drops to 1844674407370955160 and the number counts as
            // overflowing.
            if (magnitude > (UINT64_MAX - digit) / 10) {
                overflow = true;
                break;
            }
            magnitude = magnitude * 10 + digit;
        }
        if (!overflow) {
            if (!negative || magnitude == 0) {
                // "-0" is the integer zero.
                node = make_node(JsonKind::UInt, 0, magnitude);
                return true;
            }
            // The negative range reaches one further than the positive one. 2^63 cannot be held as
            // a positive int64_t to be negated, so it maps straight to INT64_MIN;
            // -9223372036854775809 goes on to the double below.
            if (magnitude <= (std::uint64_t{1} << 63)) {
                std::int64_t value = magnitude == (std::uint64_t{1} << 63)
                                         ? INT64_MIN
                                         : -static_cast<std::int64_t>(magnitude);
                node = make_node(JsonKind::Int, 0, static_cast<std::uint64_t>(value));
                return true;
            }
        }
    }
    // A number too large for a double is refused whoever reads it, so that every sink accepts
    // the same texts.
    double value = 0;
    // Reached by numbers with a fraction or exponent and by integers outside the 64-bit ranges, so
    // 18446744073709551616 becomes a Float. `1e400` fails here, with the offset of the number's
    // first byte.
    if (!read_decimal(since(start), value)) return fail("number out of range", start);
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    node = make_node(JsonKind::Float, 0, bits);
    return true;
}

// Appends the decoded contents to the end of chars() when the sink decodes; otherwise it only
// checks them. On failure the part already decoded stays in chars().
template <class Sink>
bool Scanner<Sink>::scan_string(JsonNode& node) {
    ++p_;  // opening quote
    std::string* chars = nullptr;
    if constexpr (Sink::kDecodes) chars = &sink_.chars();
    // An offset is kept instead of a pointer because appending can move the buffer.
    const std::size_t offset = chars ? chars->size() : 0;
    auto keep = [&](const unsigned char* from, std::size_t len) {
        if constexpr (Sink::kDecodes) chars->append(reinterpret_cast<const char*>(from), len);
    };
    auto keep_char = [&](char c) {
        if constexpr (Sink::kDecodes) *chars += c;
    };
    for (;;) {
        // Plain ASCII is passed over in one go and copied with a single append; the loop stops
        // only at a quote, a backslash, a control character, a non-ASCII byte or the end.
        const unsigned char* run = p_;
        while (p_ < end_ && *p_ >= 0x20 && *p_ < 0x80 && *p_ != '"' && *p_ != '\\') ++p_;
        keep(run, static_cast<std::size_t>(p_ - run));
        if (p_ == end_) return fail("unexpected end of input while parsing a string", p_);
        unsigned char c = *p_;
        if (c == '"') {
            ++p_;
            break;
        }
        if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string", p_);
        if (c >= 0x80) {
            char32_t cp;
            // A length of 0 means a malformed sequence. Valid ones are copied through byte for
            // byte.
            std::size_t len = decode_utf8(
                std::string_view(reinterpret_cast<const char*>(p_), static_cast<std::size_t>(end_ - p_)), 0, cp);
            if (len == 0) return fail("invalid UTF-8 in string", p_);
            keep(p_, len);
            p_ += len;
            continue;
        }
        // Backslash escape.
        const unsigned char* escape = p_;
        ++p_;
        if (p_ == end_) return fail("unexpected end of input while parsing a string", p_);
        // The cursor moves past the escape letter before the cases run, so `u` starts at its first
        // digit and the default case steps back one to point at the bad letter.
        switch (*p_++) {
            case '"': keep_char('"'); break;
            case '\\': keep_char('\\'); break;
            case '/': keep_char('/'); break;
            case 'b': keep_char('\b'); break;
            case 'f': keep_char('\f'); break;
            case 'n': keep_char('\n'); break;
            case 'r': keep_char('\r'); break;
            case 't': keep_char('\t'); break;
            case 'u': {
                // Takes exactly four digits and leaves p_ after them, so `00e9` gives 0xE9. A
                // failure points at the first bad digit, not at the backslash.
                auto read_hex = [&](std::uint32_t& cp) -> bool {
                    cp = 0;
                    for (int i = 0; i < 4; ++i) {
                        if (p_ == end_) return fail("unexpected end of input while parsing a string", p_);
                        int h = hex_value(*p_);
                        if (h < 0) return fail("invalid \\u escape: expected four hexadecimal digits", p_);
                        cp = cp * 16 + static_cast<std::uint32_t>(h);
                        ++p_;
                    }
                    return true;
                };
                std::uint32_t cp;
                if (!read_hex(cp)) return false;
                if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone trailing surrogate in \\u escape", escape);
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    // The length is tested first so that p_[0] and p_[1] are not read past the
                    // end. The failure points at the backslash of the first escape.
                    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
                        return fail("lone leading surrogate in \\u escape", escape);
                    p_ += 2;
                    std::uint32_t low;
                    if (!read_hex(low)) return false;
                    if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in \\u escape", escape);
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                if constexpr (Sink::kDecodes) append_utf8(*chars, cp);
                break;
            }
            default:
                return fail("invalid escape", p_ - 1);
        }
    }
    node = make_node(JsonKind::String, chars ? chars->size() - offset : 0, offset);
    return true;
}

// run() has already skipped the white space before the key. The sink receives the key before the
// colon is checked, so a missing colon fails after key() was called.
template <class Sink>
bool Scanner<Sink>::scan_key() {
    if (p_ == end_) return fail("unexpected end of input while parsing an object", p_);
    if (*p_ != '"') return fail("key must be a string", p_);
    const unsigned char* start = p_;
    JsonNode node;
    if (!scan_string(node)) return false;
    sink_.key(since(start), node);
    skip_ws();
    if (p_ == end_) return fail("unexpected end of input while parsing an object", p_);
    if (*p_ != ':') return fail("expected `:`", p_);
    ++p_;
    return true;
}

template <class Sink>
bool Scanner<Sink>::run() {
    // True while a value must come next, false once one has ended and a comma, a closing bracket
    // or the end of the text is due.
    bool expect_value = true;
    for (;;) {
        if (expect_value) {
            skip_ws();
            if (p_ == end_) return fail("unexpected end of input while parsing a value", p_);
            const unsigned char* start = p_;
            JsonNode node;
            switch (*p_) {
                case '{':
                case '[': {
                    // Counts the container about to open, so at most kJsonDepthLimit - 1 are ever
                    // open at once. The check comes before the push, and the offset is that of the
                    // bracket.
                    if (frames_.size() + 1 >= kJsonDepthLimit) return fail("recursion limit exceeded", p_);
                    bool object = *p_ == '{';
                    ++p_;
                    frames_.push_back(object ? Frame::Object : Frame::Array);
                    has_items_.push_back(false);
                    sink_.open(object);
                    skip_ws();
                    // An empty container is a finished value: the break leaves the switch and goes
                    // on to the handling after a value.
                    if (p_ < end_ && *p_ == (object ? '}' : ']')) {
                        ++p_;
                        close();
                        break;
                    }
                    // item() precedes scan_key(), which gives the sink the order item, key, value
                    // for members.
                    item();
                    if (object && !scan_key()) return false;
                    continue;  // the first element or member value
                }
                case '"':
                    if (!scan_string(node)) return false;
                    sink_.value(since(start), node);
                    break;
                case 't':
                    if (!scan_literal("true", 4)) return false;
                    sink_.value(since(start), make_node(JsonKind::True, 0, 0));
                    break;
                case 'f':
                    if (!scan_literal("false", 5)) return false;
                    sink_.value(since(start), make_node(JsonKind::False, 0, 0));
                    break;
                case 'n':
                    if (!scan_literal("null", 4)) return false;
                    sink_.value(since(start), make_node(JsonKind::Null, 0, 0));
                    break;
                default:
                    if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) {
                        if (!scan_number(node)) return false;
                        sink_.value(since(start), node);
                        break;
                    }
                    return fail("expected value", p_);
            }
            expect_value = false;
        }
        // After a value.
        const unsigned char* after = p_;
        // `after` was saved first so that the white space can be handed to finish() once the
        // outermost value is done.
        skip_ws();
        if (frames_.empty()) {
            if (p_ != end_) return fail("trailing characters", p_);
            sink_.finish(std::string_view(reinterpret_cast<const char*>(after), static_cast<std::size_t>(p_ - after)));
            return true;
        }
        bool object = frames_.back() == Frame::Object;
        if (p_ == end_) return fail(object ? "unexpected end of input while parsing an object" : "unexpected end of input while parsing a list", p_);
        if (*p_ == ',') {
            ++p_;
            skip_ws();
            // Caught here so that `[1,]` gets its own message, at the closing bracket, instead of
            // the general one for a missing value.
            if (p_ < end_ && *p_ == (object ? '}' : ']')) return fail("trailing comma", p_);
            item();
            if (object && !scan_key()) return false;
            expect_value = true;
        } else if (*p_ == (object ? '}' : ']')) {
            ++p_;
            // expect_value stays false, so the next round handles what follows the container just
            // closed; `]]` unwinds this way, one level per round.
            close();
        } else {
            return fail(object ? "expected `,` or `}`" : "expected `,` or `]`", p_);
        }
    }
}

}  // namespace sablet::views::json_scan
