// A small exact JSON reader (RFC 8259): one value surrounded only by white space, strict UTF-8,
// no comments, no trailing commas.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <numeric>
#include <system_error>

#include "sablet/utf8.hpp"
#include "views/json_doc.hpp"
#include "views/number_text.hpp"
#include "views/text_position.hpp"

namespace sablet::views {
namespace {

// The size sits above the low byte that holds the kind, so it has 56 bits. A string of 3 bytes
// gets the head (3 << 8) | 6 = 774.
JsonNode make_node(JsonKind kind, std::uint64_t size, std::uint64_t payload) {
    return JsonNode{(size << 8) | static_cast<std::uint64_t>(kind), payload};
}

struct Failure {
    const char* message;
    std::size_t offset;  // the offending byte, or the text's size at end of input
};

// Parses without recursion: run() loops over the values, frames_ and frame_starts_ remember the
// open containers, and finished values wait on pending_ until their container closes. These stacks
// start empty and are not reset, so a Reader serves for one run().
class Reader {
public:
    Reader(std::string_view text, JsonDoc& doc)
        : begin_(reinterpret_cast<const unsigned char*>(text.data())),
          p_(begin_),
          end_(begin_ + text.size()),
          doc_(doc) {}

    // False on failure, which failure_ then describes.
    bool run();
    Failure failure_{nullptr, 0};

private:
    enum class Frame : std::uint8_t { Array, Object };

    // Returns false so that callers can write return fail(...) and pass the failure straight up.
    // The pointer becomes an offset from the start of the text, which read_json later turns into a
    // line and column.
    bool fail(const char* message, const unsigned char* at) {
        failure_ = Failure{message, static_cast<std::size_t>(at - begin_)};
        return false;
    }
    void skip_ws() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }
    bool parse_string();  // at the opening quote; pushes a String node
    bool parse_number();
    bool parse_literal(const char* word, std::size_t len, JsonKind kind);
    bool parse_key();     // at a quote, then white space and the colon
    bool close_container();
    void sort_members(std::size_t start);

    const unsigned char* begin_;
    const unsigned char* p_;
    const unsigned char* end_;
    JsonDoc& doc_;
    std::vector<JsonNode> pending_;  // finished values not yet placed in their container
    std::vector<Frame> frames_;
    std::vector<std::size_t> frame_starts_;  // index in pending_ of each open container's first child
    std::vector<std::size_t> order_;         // scratch for sorting members
};

// Compares byte by byte so that a failure points at the first wrong byte: nulx fails at offset 3.
// What follows the word is not looked at here. In truex the literal is accepted, and run() then
// rejects the x as it would after any other value.
bool Reader::parse_literal(const char* word, std::size_t len, JsonKind kind) {
    for (std::size_t i = 0; i < len; ++i) {
        if (p_ == end_) return fail("unexpected end of input while parsing a value", p_);
        if (*p_ != static_cast<unsigned char>(word[i])) return fail(i == 0 ? "expected value" : "invalid literal", p_);
        ++p_;
    }
    pending_.push_back(make_node(kind, 0, 0));
    return true;
}

// Expects p_ on a minus sign or a digit, as run() guarantees. The whole number is first scanned
// against the grammar, and only then is the kind chosen: UInt, Int or, with a fraction, an
// exponent or too large a magnitude, Float.
bool Reader::parse_number() {
    const unsigned char* start = p_;
    bool negative = false;
    if (*p_ == '-') {
        negative = true;
        ++p_;
    }
    if (p_ == end_) return fail("unexpected end of input while parsing a number", p_);
    const unsigned char* int_start = p_;
    if (*p_ == '0') {
        ++p_;
        // A leading zero must be the whole integer part, so 01 fails at the 1, while 0.5 and 0e3
        // go on below.
        if (p_ < end_ && *p_ >= '0' && *p_ <= '9') return fail("invalid number: leading zero", p_);
    } else if (*p_ >= '1' && *p_ <= '9') {
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    } else {
        return fail("invalid number", p_);
    }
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
            // Tests before multiplying, because unsigned arithmetic would wrap silently. With
            // magnitude 1844674407370955161, a next digit of 5 gives exactly UINT64_MAX and
            // passes; a 6 lowers the bound to 1844674407370955160 and counts as overflow.
            if (magnitude > (UINT64_MAX - digit) / 10) {
                overflow = true;
                break;
            }
            magnitude = magnitude * 10 + digit;
        }
        if (!overflow) {
            if (!negative || magnitude == 0) {
                // "-0" is the integer zero.
                pending_.push_back(make_node(JsonKind::UInt, 0, magnitude));
                return true;
            }
            // The magnitude 2^63 fits only as INT64_MIN and has no positive int64 counterpart to
            // negate, hence the separate case. Anything more negative falls through and becomes a
            // Float.
            if (magnitude <= (std::uint64_t{1} << 63)) {
                std::int64_t value = magnitude == (std::uint64_t{1} << 63)
                                         ? INT64_MIN
                                         : -static_cast<std::int64_t>(magnitude);
                pending_.push_back(make_node(JsonKind::Int, 0, static_cast<std::uint64_t>(value)));
                return true;
            }
        }
    }
    // Reached by fractions, by exponents and by integers beyond 64 bits, so 18446744073709551616
    // is kept as the nearest double. The text starts at the minus sign, which lets -0.0 keep its
    // sign although -0 became a UInt. A value such as 1e400 is refused, with the error at the
    // number's first byte.
    double value = 0;
    if (!read_decimal(std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p_ - start)), value))
        return fail("number out of range", start);
    // The payload carries the bit pattern of the double, not a converted integer; write_value
    // copies it back the same way.
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    pending_.push_back(make_node(JsonKind::Float, 0, bits));
    return true;
}

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes straight into doc_.chars and records an offset, which stays valid when that buffer
// grows; a pointer would not. Bytes appended before a failure stay there until read_json clears
// the document.
bool Reader::parse_string() {
    ++p_;  // opening quote
    std::string& chars = doc_.chars;
    std::size_t offset = chars.size();
    for (;;) {
        // Plain ASCII is copied a run at a time. The loop stops at a quote, a backslash, a control
        // character, a non-ASCII byte or the end, and each of these is handled below.
        const unsigned char* run = p_;
        while (p_ < end_ && *p_ >= 0x20 && *p_ < 0x80 && *p_ != '"' && *p_ != '\\') ++p_;
        chars.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
        if (p_ == end_) return fail("unexpected end of input while parsing a string", p_);
        unsigned char c = *p_;
        if (c == '"') {
            ++p_;
            break;
        }
        if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string", p_);
        if (c >= 0x80) {
            char32_t cp;
            // A length of 0 marks a malformed sequence. A valid one is copied byte for byte, so
            // the decoded code point itself is not needed.
            std::size_t len = decode_utf8(
                std::string_view(reinterpret_cast<const char*>(p_), static_cast<std::size_t>(end_ - p_)), 0, cp);
            if (len == 0) return fail("invalid UTF-8 in string", p_);
            chars.append(reinterpret_cast<const char*>(p_), len);
            p_ += len;
            continue;
        }
        // Backslash escape.
        const unsigned char* escape = p_;
        ++p_;
        if (p_ == end_) return fail("unexpected end of input while parsing a string", p_);
        switch (*p_++) {
            case '"': chars += '"'; break;
            case '\\': chars += '\\'; break;
            case '/': chars += '/'; break;
            case 'b': chars += '\b'; break;
            case 'f': chars += '\f'; break;
            case 'n': chars += '\n'; break;
            case 'r': chars += '\r'; break;
            case 't': chars += '\t'; break;
            case 'u': {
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
                // A trailing surrogate may only come second, where it is read as low below.
                // Surrogate errors point at the backslash of the first escape, not at the place
                // where reading stopped.
                if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone trailing surrogate in \\u escape", escape);
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    // The length is tested first, so p_[0] and p_[1] are read only when both bytes
                    // exist.
                    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
                        return fail("lone leading surrogate in \\u escape", escape);
                    p_ += 2;
                    std::uint32_t low;
                    if (!read_hex(low)) return false;
                    if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in \\u escape", escape);
                    // Joins the two halves, ten bits from each: D83D and DE00 give 0x10000 + (0x3D
                    // << 10) + 0x200 = 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                append_utf8(chars, cp);
                break;
            }
            default:
                // The switch has already stepped past the escape letter, so go back one byte to
                // report the letter itself.
                return fail("invalid escape", p_ - 1);
        }
    }
    // The size counts decoded bytes, so an escaped line feed adds 1 rather than 2.
    pending_.push_back(make_node(JsonKind::String, chars.size() - offset, offset));
    return true;
}

// The key goes onto pending_ as an ordinary String node and its value is pushed right after it.
// That gives the alternating key/value order which sort_members and the finished object rely on.
bool Reader::parse_key() {
    if (p_ == end_) return fail("unexpected end of input while parsing an object", p_);
    if (*p_ != '"') return fail("key must be a string", p_);
    if (!parse_string()) return false;
    skip_ws();
    if (p_ == end_) return fail("unexpected end of input while parsing an object", p_);
    if (*p_ != ':') return fail("expected `:`", p_);
    ++p_;
    return true;
}

// From start on, pending_ holds complete key/value pairs, and member i has its key at start + 2 *
// i. The comparison is strict, so equal neighbours also end the quick path; an object that returns
// early has no repeated keys. An empty object or one with a single member returns at once.
void Reader::sort_members(std::size_t start) {
    std::size_t count = (pending_.size() - start) / 2;
    auto key = [&](std::size_t member) { return doc_.string_of(pending_[start + 2 * member]); };
    bool strictly_sorted = true;
    for (std::size_t i = 1; i < count && strictly_sorted; ++i) strictly_sorted = key(i - 1) < key(i);
    if (strictly_sorted) return;
    // Sorts member numbers rather than nodes, so that each key stays with its value. For the keys
    // b, a, b the order becomes 1, 0, 2; member 0 is then skipped because member 2 has the same
    // key. The result is built in a separate vector, since the numbers refer to places in pending_
    // that must not change meanwhile.
    order_.resize(count);
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    // Keep the last member of every run of equal keys (stable sort keeps their input order).
    std::vector<JsonNode> sorted;
    sorted.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        if (i + 1 < count && key(order_[i]) == key(order_[i + 1])) continue;
        sorted.push_back(pending_[start + 2 * order_[i]]);
        sorted.push_back(pending_[start + 2 * order_[i] + 1]);
    }
    pending_.resize(start);
    pending_.insert(pending_.end(), sorted.begin(), sorted.end());
}

// Moves the children from pending_ to the end of doc_.nodes, where they are consecutive, and
// leaves one node for the container as a value of its parent. Inner containers close first:
// [1,[2]] stores the 2 at index 0, then the 1 and the inner array at 1 and 2, and run() puts the
// root at 3.
bool Reader::close_container() {
    Frame frame = frames_.back();
    std::size_t start = frame_starts_.back();
    frames_.pop_back();
    frame_starts_.pop_back();
    if (frame == Frame::Object) sort_members(start);
    std::size_t first = doc_.nodes.size();
    // Counted after sort_members, which may have dropped pairs.
    std::size_t children = pending_.size() - start;
    doc_.nodes.insert(doc_.nodes.end(), pending_.begin() + static_cast<std::ptrdiff_t>(start), pending_.end());
    pending_.resize(start);
    if (frame == Frame::Array) {
        pending_.push_back(make_node(JsonKind::Array, children, first));
    } else {
        pending_.push_back(make_node(JsonKind::Object, children / 2, first));
    }
    return true;
}

// Alternates between two states: reading a value, and deciding what may follow it. Within the
// switch, break means that a value is finished, while continue keeps expect_value true and goes on
// to a container's first child.
bool Reader::run() {
    bool expect_value = true;
    for (;;) {
        if (expect_value) {
            skip_ws();
            if (p_ == end_) return fail("unexpected end of input while parsing a value", p_);
            switch (*p_) {
                case '{':
                case '[': {
                    // With a limit of 128, 127 containers may be open at once and the 128th is
                    // refused. write_value recurses once per level, and write_indent has spaces
                    // for that depth, so both depend on this check.
                    if (frames_.size() + 1 >= kJsonDepthLimit) return fail("recursion limit exceeded", p_);
                    bool object = *p_ == '{';
                    ++p_;
                    frames_.push_back(object ? Frame::Object : Frame::Array);
                    frame_starts_.push_back(pending_.size());
                    skip_ws();
                    // An empty container has to be caught here, because a closing bracket is not
                    // accepted where a value is expected.
                    if (p_ < end_ && *p_ == (object ? '}' : ']')) {
                        ++p_;
                        close_container();
                        break;
                    }
                    if (object && !parse_key()) return false;
                    continue;  // the first element or member value
                }
                case '"':
                    if (!parse_string()) return false;
                    break;
                case 't':
                    if (!parse_literal("true", 4, JsonKind::True)) return false;
                    break;
                case 'f':
                    if (!parse_literal("false", 5, JsonKind::False)) return false;
                    break;
                case 'n':
                    if (!parse_literal("null", 4, JsonKind::Null)) return false;
                    break;
                default:
                    if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) {
                        if (!parse_number()) return false;
                        break;
                    }
                    return fail("expected value", p_);
            }
            expect_value = false;
        }
        // After a value.
        skip_ws();
        // With no container open, pending_ holds just the finished root. It is appended last,
        // after all its descendants.
        if (frames_.empty()) {
            if (p_ != end_) return fail("trailing characters", p_);
            doc_.root = doc_.nodes.size();
            doc_.nodes.push_back(pending_.back());
            return true;
        }
        bool object = frames_.back() == Frame::Object;
        if (p_ == end_) return fail(object ? "unexpected end of input while parsing an object" : "unexpected end of input while parsing a list", p_);
        if (*p_ == ',') {
            ++p_;
            skip_ws();
            // Tested before the next key or value is read, so the message names the comma's fault
            // and not a missing value.
            if (p_ < end_ && *p_ == (object ? '}' : ']')) return fail("trailing comma", p_);
            if (object && !parse_key()) return false;
            expect_value = true;
        } else if (*p_ == (object ? '}' : ']')) {
            ++p_;
            // expect_value stays false, so the next pass looks at what follows the container just
            // closed.
            close_container();
        } else {
            return fail(object ? "expected `,` or `}`" : "expected `,` or `]`", p_);
        }
    }
}

}  // namespace

bool read_json(std::string_view text, JsonDoc& doc, std::string& error) {
    doc.nodes.clear();
    doc.chars.clear();
    doc.root = 0;
    // Decoded strings never exceed the text; a node per 8 bytes covers typical data, so most
    // regrowth copies are avoided.
    doc.chars.reserve(text.size());
    doc.nodes.reserve(text.size() / 8 + 16);
    Reader reader(text, doc);
    if (reader.run()) return true;
    error = std::string(reader.failure_.message) + position_suffix(text, reader.failure_.offset);
    // Leaves no half-read nodes or strings behind. The document then has no root node, so it must
    // not go to write_json.
    doc.nodes.clear();
    doc.chars.clear();
    return false;
}

}  // namespace sablet::views
