// YAML reader: libfyaml's event parser builds the value tree; plain scalars resolve under the
// YAML 1.2 core schema.
#include <libfyaml.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "sablet/utf8.hpp"
#include "views/number_text.hpp"
#include "views/text_position.hpp"
#include "views/yaml_doc.hpp"

namespace sablet::views {

// The payload holds the bit pattern of the double, which Builder::scalar stores with the opposite
// memcpy. Copying bytes keeps every value exact, including infinities and the sign of zero.
double YamlDoc::float_of(const YamlNode& n) const {
    double d;
    std::memcpy(&d, &n.payload, sizeof d);
    return d;
}

namespace {

// An empty view gives false, so a lone "-" or "+", whose digits are empty once the sign is
// removed, is not taken for an integer.
bool all_of_range(std::string_view s, bool (*pred)(char)) {
    if (s.empty()) return false;
    for (char c : s) {
        if (!pred(c)) return false;
    }
    return true;
}
bool is_dec(char c) { return c >= '0' && c <= '9'; }
bool is_oct(char c) { return c >= '0' && c <= '7'; }
bool is_hex(char c) { return is_dec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool is_core_float(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    std::size_t int_digits = 0;
    while (i < s.size() && is_dec(s[i])) ++i, ++int_digits;
    std::size_t frac_digits = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_dec(s[i])) ++i, ++frac_digits;
    }
    // One side of the point may lack digits but not both: "1." and ".5" pass, while "." and "+" do
    // not.
    if (int_digits == 0 && frac_digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
        std::size_t exp_digits = 0;
        while (i < s.size() && is_dec(s[i])) ++i, ++exp_digits;
        // An exponent letter needs at least one digit after it, so "1e" and "1e+" stay strings.
        if (exp_digits == 0) return false;
    }
    // Anything left over refuses the text: "1.2.3" stops at the second point with i = 3 of 5.
    return i == s.size();
}

// Returns false when the value does not fit 64 bits. The caller must already have checked that
// each character is a digit of the radix, since none is checked here.
bool parse_radix(std::string_view digits, unsigned radix, std::uint64_t& out) {
    out = 0;
    for (char c : digits) {
        // Setting bit 0x20 turns an upper-case letter into its lower-case form, so 'A' and 'a'
        // both give 10.
        unsigned v = is_dec(c) ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
        // Tests before multiplying, so `out` never wraps. In decimal, with out =
        // 1844674407370955161, a next digit 5 passes and gives the largest 64-bit value, while a 6
        // lowers the bound to 1844674407370955160 and is refused.
        if (out > (UINT64_MAX - v) / radix) return false;
        out = out * radix + v;
    }
    return true;
}

}  // namespace

// Tries the forms from narrow to wide: null, boolean, octal or hex, decimal integer, float,
// infinity, NaN. The order matters because is_core_float also accepts plain digits such as "12",
// which must already have been taken as an integer. Text that fits no form stays a String.
PlainScalar resolve_plain(std::string_view s) {
    PlainScalar r{YamlKind::String};
    if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") {
        r.kind = YamlKind::Null;
        return r;
    }
    if (s == "true" || s == "True" || s == "TRUE" || s == "false" || s == "False" || s == "FALSE") {
        r.kind = YamlKind::Bool;
        r.boolean = s[0] == 't' || s[0] == 'T';
        return r;
    }
    char c0 = s[0];
    // Each numeric form below starts with a digit, a sign or a point, so ordinary words leave here
    // after a single test.
    if (!(is_dec(c0) || c0 == '-' || c0 == '+' || c0 == '.')) return r;
    // "0x1F" gives 31 and "0o17" gives 15. With a wrong digit or a value beyond 64 bits the text
    // stays a string; unlike decimal integers, these do not fall back to a float. A sign in front,
    // as in "-0x1F", does not match here and also ends as a string.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'o' || s[1] == 'x')) {
        std::string_view digits = s.substr(2);
        bool octal = s[1] == 'o';
        if (all_of_range(digits, octal ? is_oct : is_hex) && parse_radix(digits, octal ? 8 : 16, r.u)) {
            r.kind = YamlKind::UInt;
        }
        return r;
    }
    {
        std::string_view digits = s;
        bool negative = false;
        if (digits[0] == '-' || digits[0] == '+') {
            negative = digits[0] == '-';
            digits.remove_prefix(1);
        }
        if (all_of_range(digits, is_dec)) {
            std::uint64_t magnitude;
            if (parse_radix(digits, 10, magnitude)) {
                // A value that is not negative is held as UInt, "+5" and "-0" included, so Int
                // holds only values below zero. Equal integers therefore share one kind, which
                // Builder::equal relies on.
                if (!negative || magnitude == 0) {
                    r.kind = YamlKind::UInt;
                    r.u = magnitude;
                    return r;
                }
                if (magnitude <= (std::uint64_t{1} << 63)) {
                    r.kind = YamlKind::Int;
                    // A magnitude of 2^63 has no positive int64_t counterpart to negate, so the
                    // smallest value is written directly.
                    r.i = magnitude == (std::uint64_t{1} << 63) ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
                    return r;
                }
            }
            // Too large for 64 bits: held as a float.
            r.kind = YamlKind::Float;
            read_decimal(s, r.d);
            return r;
        }
    }
    if (is_core_float(s)) {
        r.kind = YamlKind::Float;
        read_decimal(s, r.d);  // overflow gives the infinity
        return r;
    }
    std::string_view t = s;
    bool negative = false;
    if (t[0] == '-' || t[0] == '+') {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    // The sign has been removed for this test, so "-.inf" and "+.inf" match. The NaN test below
    // looks at the whole text instead, so "-.nan" stays a string.
    if (t == ".inf" || t == ".Inf" || t == ".INF") {
        r.kind = YamlKind::Float;
        r.d = negative ? -HUGE_VAL : HUGE_VAL;
        return r;
    }
    if (s == ".nan" || s == ".NaN" || s == ".NAN") {
        r.kind = YamlKind::Float;
        r.d = std::nan("");
    }
    return r;
}

namespace {

constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

// The view points to text that belongs to the token, so it must be used or copied before run()
// frees the event. A missing token gives an empty view, which callers read as "no tag" or "no
// anchor".
std::string_view token_text(fy_token* token) {
    if (token == nullptr) return {};
    std::size_t len = 0;
    const char* s = fy_token_get_text(token, &len);
    return s == nullptr ? std::string_view() : std::string_view(s, len);
}

// The value of a single-quoted scalar from its source text between the quotes: '' is a quote, and
// line breaks fold (one break becomes a space, n breaks become n - 1 line feeds) with the white
// space around them dropped. libfyaml's own text for these scalars is wrong when two escaped
// quotes follow each other ('''''ab' reads as '''a).
std::string decode_single_quoted(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    std::size_t i = 0;
    while (i < raw.size()) {
        char c = raw[i];
        if (c == '\'' && i + 1 < raw.size() && raw[i + 1] == '\'') {
            out += '\'';
            i += 2;
            continue;
        }
        // Blanks before the break are already in `out` and are removed first; blanks after it are
        // skipped below. For example "a  \n\n  b" counts two breaks and becomes "a\nb", while "a
        // \n b" counts one and becomes "a b".
        if (c == '\n' || c == '\r') {
            while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
            std::size_t breaks = 0;
            for (;;) {
                // Taking an optional carriage return and then an optional line feed makes CR LF
                // count as one break, and either one alone as one too.
                if (i < raw.size() && raw[i] == '\r') ++i;
                if (i < raw.size() && raw[i] == '\n') ++i;
                ++breaks;
                while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t')) ++i;
                if (i >= raw.size() || (raw[i] != '\n' && raw[i] != '\r')) break;
            }
            if (breaks == 1) {
                out += ' ';
            } else {
                out.append(breaks - 1, '\n');
            }
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// An offset of SIZE_MAX means the message already ends with its position, so read_yaml must not
// add another.
struct ReadError {
    std::string message;
    std::size_t offset;  // byte offset in the text
};

// Turns parser events into the nodes of `doc_`. An open collection is a Frame in frames_, and
// finished nodes wait on stack_ until the end event of their collection moves them to
// doc_.children. Scalars, aliases and finished collections all pass through add_node, which sets
// the root, checks the expansion limit and refuses duplicate keys. A Builder serves one run() on
// an empty document, and the text must outlive it.
class Builder {
public:
    Builder(std::string_view text, YamlDoc& doc) : text_(text), doc_(doc) {}

    bool run();
    ReadError error_;
    // Lets read_yaml tell a real depth failure from an error that comes only from cutting the text
    // short.
    bool too_deep_ = false;

private:
    // A collection whose end event has not come yet. Anchor and tag are kept as copies because the
    // start event is freed long before the node exists.
    struct Frame {
        bool mapping;
        std::size_t start;  // index in stack_ of the first child
        std::string anchor;
        std::string tag;
        std::size_t offset;  // where the collection starts
        // Starts at 1 for the collection itself; add_node adds the weight of each child.
        std::uint64_t weight = 1;
        // The keys seen so far, as node indices compared by value. Stays null for sequences and
        // for mappings with few keys.
        std::unique_ptr<std::unordered_set<std::size_t, std::function<std::size_t(std::size_t)>,
                                           std::function<bool(std::size_t, std::size_t)>>>
            keys;
    };

    // Records the error and returns false, so a caller can pass the failure on in one return
    // statement.
    bool fail(std::string message, std::size_t offset) {
        error_ = ReadError{std::move(message), offset};
        return false;
    }
    // A missing mark counts as the end of the text. The clamp keeps the result within the text,
    // which matters because callers look at the byte before it.
    std::size_t offset_of(const fy_mark* mark) const {
        return mark == nullptr ? text_.size() : std::min(mark->input_pos, text_.size());
    }
    bool handle(fy_event* event);
    bool scalar(fy_event* event);
    bool add_node(std::size_t node, std::size_t offset);  // a finished node goes to its parent
    std::size_t new_node(YamlKind kind, std::uint64_t size, std::uint64_t payload, std::uint64_t weight);
    bool wrap_tag(std::size_t& node, std::string_view tag, std::size_t offset);
    bool equal(std::size_t a, std::size_t b) const;
    std::size_t hash(std::size_t a) const;
    std::string describe_key(std::size_t key) const;

    std::string_view text_;
    YamlDoc& doc_;
    std::vector<std::uint64_t> weight_;  // per node: node count with aliases expanded
    std::vector<Frame> frames_;
    std::vector<std::size_t> stack_;
    // Maps a name to the finished node. A repeated anchor name overwrites the entry, so later
    // aliases get the newer node while earlier ones keep theirs.
    std::unordered_map<std::string, std::size_t> anchors_;
    std::uint64_t written_nodes_ = 0;
    int documents_ = 0;
    bool have_root_ = false;
};

// Nodes and weights grow together, so one index fits both vectors. The push may move the nodes, so
// a YamlNode reference taken earlier must not be used after this call.
std::size_t Builder::new_node(YamlKind kind, std::uint64_t size, std::uint64_t payload, std::uint64_t weight) {
    doc_.nodes.push_back(YamlNode{kind, 0, size, payload});
    weight_.push_back(weight);
    return doc_.nodes.size() - 1;
}

// Compares by value, for duplicate keys. Kinds must match, so the integer 1 and the float 1.0 are
// different keys, while "1", "+1" and "0x1" all read as UInt 1 and collide.
bool Builder::equal(std::size_t a, std::size_t b) const {
    // Beyond saving time for a key that is the same aliased node, this skips the walk through
    // everything below it.
    if (a == b) return true;
    const YamlNode& x = doc_.nodes[a];
    const YamlNode& y = doc_.nodes[b];
    if (x.kind != y.kind || x.size != y.size) return false;
    switch (x.kind) {
        case YamlKind::Null: return true;
        case YamlKind::Bool:
        case YamlKind::UInt:
        case YamlKind::Int: return x.payload == y.payload;
        case YamlKind::Float: {
            double dx = doc_.float_of(x), dy = doc_.float_of(y);
            // Floats compare by bits, so 0.0 and -0.0 are distinct keys, but NaNs count as equal
            // whatever their bits.
            return x.payload == y.payload || (std::isnan(dx) && std::isnan(dy));
        }
        case YamlKind::String: return doc_.string_of(x) == doc_.string_of(y);
        // Comparing tag indices is enough because wrap_tag stores each distinct tag text once.
        case YamlKind::Tagged: return x.tag == y.tag && equal(x.payload, y.payload);
        case YamlKind::Seq:
        case YamlKind::Map: {
            // A mapping of n entries has 2n children, key and value in turn.
            std::uint64_t n = x.kind == YamlKind::Map ? 2 * x.size : x.size;
            for (std::uint64_t i = 0; i < n; ++i) {
                if (!equal(doc_.children[x.payload + i], doc_.children[y.payload + i])) return false;
            }
            return true;
        }
    }
    return false;
}

// Has to agree with equal(): nodes that compare equal must hash alike, or the key set would miss
// duplicates. A change to one function needs the matching change in the other.
std::size_t Builder::hash(std::size_t a) const {
    const YamlNode& x = doc_.nodes[a];
    std::size_t h = static_cast<std::size_t>(x.kind) * 0x9E3779B97F4A7C15ull;
    auto mix = [&](std::size_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
    switch (x.kind) {
        case YamlKind::Null: break;
        case YamlKind::Bool:
        case YamlKind::UInt:
        case YamlKind::Int: mix(x.payload); break;
        // All NaNs get one fixed value since equal() treats them as the same key.
        case YamlKind::Float: mix(std::isnan(doc_.float_of(x)) ? 1 : x.payload); break;
        case YamlKind::String: mix(std::hash<std::string_view>()(doc_.string_of(x))); break;
        case YamlKind::Tagged:
            mix(x.tag);
            mix(hash(x.payload));
            break;
        case YamlKind::Seq:
        case YamlKind::Map: {
            std::uint64_t n = x.kind == YamlKind::Map ? 2 * x.size : x.size;
            mix(n);
            for (std::uint64_t i = 0; i < n; ++i) mix(hash(doc_.children[x.payload + i]));
            break;
        }
    }
    return h;
}

// Gives the quoted key for an error message, or nothing when the key is not a string, is longer
// than 80 bytes or holds a line break, so the message stays short and on one line.
std::string Builder::describe_key(std::size_t key) const {
    const YamlNode& n = doc_.nodes[key];
    if (n.kind == YamlKind::String && n.size <= 80) {
        std::string_view s = doc_.string_of(n);
        if (s.find_first_of("\n\r") == std::string_view::npos) return " \"" + std::string(s) + "\"";
    }
    return "";
}

// Called once for each node written in the text, an alias included. An alias adds one written node
// but the full weight of its target, which is how the limit notices expansion.
bool Builder::add_node(std::size_t node, std::size_t offset) {
    ++written_nodes_;
    // The limit grows with the text: after 100 written nodes it is 1,000,000 + 10 * 100 =
    // 1,001,000. Large documents without aliases therefore stay below it.
    std::uint64_t limit = kYamlExpansionBase + kYamlExpansionFactor * written_nodes_;
    // With no open collection this is the top node. Its weight needs no check here, because a
    // collection was already checked as each child was added.
    if (frames_.empty()) {
        doc_.root = node;
        have_root_ = true;
        return true;
    }
    Frame& frame = frames_.back();
    frame.weight += weight_[node];
    if (frame.weight > limit) {
        return fail("aliases expand the document to more than " + std::to_string(limit) + " nodes", offset);
    }
    // Children of a mapping alternate key, value, so an even number of waiting children means the
    // next one is a key. This must be worked out before the push below.
    bool is_key = frame.mapping && (stack_.size() - frame.start) % 2 == 0;
    if (is_key) {
        std::size_t count = (stack_.size() - frame.start) / 2;
        constexpr std::size_t kLinearScan = 16;
        bool duplicate = false;
        // Up to the sixteenth key, comparing with each earlier key avoids building a set. At the
        // seventeenth, count is 16 and the set is built from the keys on stack_, then used for the
        // rest of the mapping.
        if (!frame.keys && count < kLinearScan) {
            for (std::size_t i = 0; i < count && !duplicate; ++i) duplicate = equal(stack_[frame.start + 2 * i], node);
        } else {
            if (!frame.keys) {
                frame.keys = std::make_unique<std::unordered_set<std::size_t, std::function<std::size_t(std::size_t)>,
                                                                 std::function<bool(std::size_t, std::size_t)>>>(
                    64, [this](std::size_t a) { return hash(a); },
                    [this](std::size_t a, std::size_t b) { return equal(a, b); });
                for (std::size_t i = 0; i < count; ++i) frame.keys->insert(stack_[frame.start + 2 * i]);
            }
            duplicate = !frame.keys->insert(node).second;
        }
        if (duplicate) return fail("duplicate mapping key" + describe_key(node), offset);
    }
    stack_.push_back(node);
    return true;
}

// Applies a tag to a finished node: core tags check or convert the value, the non-specific tag
// "!" changes nothing, every other tag wraps the value.
bool Builder::wrap_tag(std::size_t& node, std::string_view tag, std::size_t offset) {
    // The caller clears the tag once a core scalar tag has been applied, so an empty tag means
    // there is nothing left to do.
    if (tag.empty() || tag == "!") return true;
    YamlNode& n = doc_.nodes[node];
    if (tag.substr(0, kCoreTagPrefix.size()) == kCoreTagPrefix) {
        std::string_view name = tag.substr(kCoreTagPrefix.size());
        if ((name == "seq" && n.kind == YamlKind::Seq) || (name == "map" && n.kind == YamlKind::Map)) return true;
    }
    // Reuses the index of a tag text seen before and adds the text only when it is new.
    auto found = std::find(doc_.tags.begin(), doc_.tags.end(), tag);
    std::uint32_t index = static_cast<std::uint32_t>(found - doc_.tags.begin());
    if (found == doc_.tags.end()) doc_.tags.emplace_back(tag);
    (void)offset;
    // The wrapper's payload is the index of the value, and it counts as one more node. `n` may
    // dangle after this call; only `node`, an index, stays valid.
    std::size_t wrapped = new_node(YamlKind::Tagged, 1, node, weight_[node] + 1);
    doc_.nodes[wrapped].tag = index;
    node = wrapped;
    return true;
}

// Finds the exact text, settles the kind from style and tag, stores the node, then applies a
// remaining tag and the anchor. A quoted or block scalar without a core tag stays a string, so
// "12" in quotes is text while a plain 12 is a number.
bool Builder::scalar(fy_event* event) {
    std::size_t offset = offset_of(fy_event_start_mark(event));
    std::string_view value = token_text(event->scalar.value);
    std::string_view tag = token_text(event->scalar.tag);
    enum fy_scalar_style style = fy_token_scalar_style(event->scalar.value);
    // The mark of a quoted scalar is its text's: point at the opening quotation mark.
    char quote = style == FYSS_SINGLE_QUOTED ? '\'' : style == FYSS_DOUBLE_QUOTED ? '"' : 0;
    if (quote != 0 && offset > 0 && text_[offset - 1] == quote) --offset;
    std::string decoded;
    if (style == FYSS_SINGLE_QUOTED) {
        const fy_mark* begin = fy_token_start_mark(event->scalar.value);
        const fy_mark* end = fy_token_end_mark(event->scalar.value);
        // The source text is used only when both marks lie within the input with a quotation mark
        // directly outside each; otherwise the text from libfyaml stands. The bounds tests come
        // first because they guard the two index reads.
        if (begin != nullptr && end != nullptr && begin->input_pos > 0 && begin->input_pos <= end->input_pos &&
            end->input_pos < text_.size() && text_[begin->input_pos - 1] == '\'' && text_[end->input_pos] == '\'') {
            decoded = decode_single_quoted(text_.substr(begin->input_pos, end->input_pos - begin->input_pos));
            // `value` now points into `decoded`, which is declared outside the block so that it
            // lives until the bytes are copied into doc_.chars.
            value = decoded;
        }
    }
    bool plain = style == FYSS_PLAIN && tag.empty();
    PlainScalar resolved{YamlKind::String};
    std::string_view inner_tag = tag;  // the tag still to apply after resolution
    if (plain) {
        resolved = resolve_plain(value);
    } else if (tag.substr(0, kCoreTagPrefix.size()) == kCoreTagPrefix) {
        std::string_view name = tag.substr(kCoreTagPrefix.size());
        // Either way the tag is used up: on success inner_tag is empty, so wrap_tag leaves the
        // node unwrapped, and on failure the error is already recorded.
        auto expect = [&](bool ok) {
            if (!ok) fail("invalid value for tag !!" + std::string(name), offset);
            inner_tag = {};
            return ok;
        };
        // `resolved` is still String, so "!!str 12" keeps the text "12" instead of becoming a
        // number.
        if (name == "str") {
            inner_tag = {};
        } else if (name == "null") {
            resolved = resolve_plain(value);
            if (!expect(resolved.kind == YamlKind::Null)) return false;
        } else if (name == "bool") {
            resolved = resolve_plain(value);
            if (!expect(resolved.kind == YamlKind::Bool)) return false;
        } else if (name == "int") {
            resolved = resolve_plain(value);
            if (!expect(resolved.kind == YamlKind::UInt || resolved.kind == YamlKind::Int)) return false;
        } else if (name == "float") {
            resolved = resolve_plain(value);
            // Integers are accepted and converted, so "!!float 3" is stored as the float 3.0.
            if (resolved.kind == YamlKind::UInt) resolved.d = static_cast<double>(resolved.u);
            if (resolved.kind == YamlKind::Int) resolved.d = static_cast<double>(resolved.i);
            if (!expect(resolved.kind == YamlKind::Float || resolved.kind == YamlKind::UInt ||
                        resolved.kind == YamlKind::Int))
                return false;
            resolved.kind = YamlKind::Float;
        } else if (style == FYSS_PLAIN) {
            resolved = resolve_plain(value);
        }
    } else if (style == FYSS_PLAIN && tag != "!") {
        resolved = resolve_plain(value);
    }
    std::size_t node;
    switch (resolved.kind) {
        case YamlKind::Null: node = new_node(YamlKind::Null, 0, 0, 1); break;
        case YamlKind::Bool: node = new_node(YamlKind::Bool, 0, resolved.boolean ? 1 : 0, 1); break;
        case YamlKind::UInt: node = new_node(YamlKind::UInt, 0, resolved.u, 1); break;
        case YamlKind::Int: node = new_node(YamlKind::Int, 0, static_cast<std::uint64_t>(resolved.i), 1); break;
        case YamlKind::Float: {
            std::uint64_t bits;
            std::memcpy(&bits, &resolved.d, sizeof bits);
            node = new_node(YamlKind::Float, 0, bits, 1);
            break;
        }
        default: {
            // Strings are held as an offset into doc_.chars, not a pointer, because the buffer may
            // move as it grows.
            std::size_t start = doc_.chars.size();
            doc_.chars.append(value);
            node = new_node(YamlKind::String, value.size(), start, 1);
        }
    }
    if (!wrap_tag(node, inner_tag, offset)) return false;
    std::string_view anchor = token_text(event->scalar.anchor);
    // Registered after tagging, so an alias stands for the value with its tag.
    if (!anchor.empty()) anchors_[std::string(anchor)] = node;
    return add_node(node, offset);
}

bool Builder::handle(fy_event* event) {
    switch (event->type) {
        case FYET_NONE:
        case FYET_STREAM_START:
        case FYET_DOCUMENT_END:
            return true;
        case FYET_STREAM_END:
            if (documents_ == 0) return fail("unexpected end of input: the text holds no YAML document", text_.size());
            return true;
        case FYET_DOCUMENT_START:
            if (++documents_ > 1) {
                return fail("more than one document in the stream", offset_of(fy_event_start_mark(event)));
            }
            // Anchors belong to one document, so none carries over.
            anchors_.clear();
            return true;
        case FYET_SCALAR:
            return scalar(event);
        case FYET_ALIAS: {
            std::size_t offset = offset_of(fy_event_start_mark(event));
            if (offset > 0 && text_[offset - 1] == '*') --offset;  // the mark is the name's
            std::string name(token_text(event->alias.anchor));
            auto found = anchors_.find(name);
            // A collection's anchor is registered only at its end, so an alias inside it finds no
            // entry yet. The open frames then tell "&a [*a]", which refers to itself, from a name
            // that was not defined.
            if (found == anchors_.end()) {
                for (const Frame& f : frames_) {
                    if (f.anchor == name) return fail("alias *" + name + " refers to a node that contains it", offset);
                }
                return fail("unknown anchor *" + name, offset);
            }
            return add_node(found->second, offset);
        }
        case FYET_SEQUENCE_START:
        case FYET_MAPPING_START: {
            std::size_t offset = offset_of(fy_event_start_mark(event));
            // With 128 collections open, the next start event is refused, so the tree as written
            // has at most 128 levels.
            if (frames_.size() >= kYamlDepthLimit) {
                too_deep_ = true;
                return fail("recursion limit exceeded", offset);
            }
            bool mapping = event->type == FYET_MAPPING_START;
            // `start` is the current stack height; whatever is pushed above it until the end event
            // belongs to this collection.
            Frame frame{mapping, stack_.size(), {}, {}, offset};
            frame.anchor = token_text(mapping ? event->mapping_start.anchor : event->sequence_start.anchor);
            frame.tag = token_text(mapping ? event->mapping_start.tag : event->sequence_start.tag);
            frames_.push_back(std::move(frame));
            return true;
        }
        case FYET_SEQUENCE_END:
        case FYET_MAPPING_END: {
            // The frame is popped before add_node runs, so the finished collection goes to its
            // parent rather than to itself.
            Frame frame = std::move(frames_.back());
            frames_.pop_back();
            std::size_t count = stack_.size() - frame.start;
            // Inner collections end first and copy their children out earlier, so each collection
            // gets one unbroken run. For [a, [b, c]] the inner one puts b and c at 0 and 1, and
            // the outer one puts a and the inner node at 2 and 3.
            std::size_t first = doc_.children.size();
            doc_.children.insert(doc_.children.end(), stack_.begin() + static_cast<std::ptrdiff_t>(frame.start),
                                 stack_.end());
            stack_.resize(frame.start);
            std::size_t node = new_node(frame.mapping ? YamlKind::Map : YamlKind::Seq,
                                        frame.mapping ? count / 2 : count, first, frame.weight);
            if (!wrap_tag(node, frame.tag, frame.offset)) return false;
            if (!frame.anchor.empty()) anchors_[frame.anchor] = node;
            return add_node(node, frame.offset);
        }
    }
    return true;
}

struct ParserDeleter {
    void operator()(fy_parser* p) const { fy_parser_destroy(p); }
};
struct DiagDeleter {
    void operator()(fy_diag* d) const { fy_diag_destroy(d); }
};

// Feeds the events to handle() until the stream ends or a step fails. True means doc_ holds the
// whole document.
bool Builder::run() {
    // Typical text holds a node every 10 to 30 bytes; reserving avoids most regrowth copies.
    std::size_t expected_nodes = text_.size() / 16 + 16;
    doc_.nodes.reserve(expected_nodes);
    weight_.reserve(expected_nodes);
    doc_.children.reserve(expected_nodes);
    fy_diag_cfg diag_cfg;
    fy_diag_cfg_default(&diag_cfg);
    diag_cfg.fp = nullptr;
    // The empty callback keeps libfyaml from printing diagnostics; the errors are collected
    // instead and read after the loop.
    diag_cfg.output_fn = [](fy_diag*, void*, const char*, size_t) {};
    diag_cfg.colorize = false;
    std::unique_ptr<fy_diag, DiagDeleter> diag(fy_diag_create(&diag_cfg));
    if (!diag) return fail("out of memory", 0);
    fy_diag_set_collect_errors(diag.get(), true);

    fy_parse_cfg cfg{};
    // The parser's own depth limit is turned off because handle() applies kYamlDepthLimit and
    // reports it with a position.
    cfg.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DISABLE_DEPTH_LIMIT | FYPCF_DEFAULT_VERSION_1_2 |
                                                FYPCF_JSON_NONE | FYPCF_DISABLE_RECYCLING);
    cfg.diag = diag.get();
    // Declared after `diag`, so it is destroyed first; the parser uses the diagnostics object
    // through cfg.
    std::unique_ptr<fy_parser, ParserDeleter> parser(fy_parser_create(&cfg));
    if (!parser) return fail("out of memory", 0);
    if (fy_parser_set_string(parser.get(), text_.data(), text_.size()) != 0) return fail("out of memory", 0);

    for (;;) {
        fy_event* event = fy_parser_parse(parser.get());
        if (event == nullptr) break;
        bool ok = handle(event);
        // The type is saved because the event must not be read once it has been freed. Freeing
        // comes before the test of `ok` so that a failure frees the event too.
        fy_event_type type = event->type;
        fy_parser_event_free(parser.get(), event);
        if (!ok) return false;
        if (type == FYET_STREAM_END) return true;
    }
    // No event came before the stream end, so the cause is either a syntax error or an input with
    // nothing more to give. Only the first collected error is reported.
    if (fy_parser_get_stream_error(parser.get())) {
        void* iter = nullptr;
        if (fy_diag_error* e = fy_diag_errors_iterate(diag.get(), &iter)) {
            error_.message = e->msg != nullptr ? e->msg : "syntax error";
            error_.offset = SIZE_MAX;  // libfyaml gives the 1-based line and column
            error_.message += " at line " + std::to_string(e->line) + " column " + std::to_string(e->column);
            return false;
        }
        return fail("syntax error", text_.size());
    }
    if (documents_ == 0) return fail("unexpected end of input: the text holds no YAML document", text_.size());
    return have_root_;
}

}  // namespace

// libfyaml holds back every token of a flow collection while the collection could still turn out
// to be a mapping key, so a few megabytes of "[[[[..." take seconds and gigabytes before the first
// event arrives. Where the brackets alone (a crude count that ignores quoting) would nest too deep,
// the text up to that bracket is read first: if that already nests too deep, that is the answer.
std::size_t crude_deep_bracket(std::string_view text) {
    std::size_t depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '[' || c == '{') {
            if (++depth > kYamlDepthLimit) return i;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return std::string_view::npos;
}

// The first byte of `text` that is not valid UTF-8 or not a printable YAML character (tab, line
// feed, carriage return, U+0020-U+007E, U+0085, U+00A0 and above except surrogates, U+FFFE and
// U+FFFF), or npos. libfyaml 0.7 can loop forever on such bytes in a directive line, so they are
// refused before it sees them; YAML does not allow them anywhere in a stream anyway.
std::size_t first_unreadable(std::string_view text, std::string& why) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        unsigned char c = s[i];
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                // The two hex digits come from the high and low four bits: byte 0x0B gives '0' and
                // 'B', so the message says U+000B.
                why = "control character U+00" + std::string(1, "0123456789ABCDEF"[c >> 4]) +
                      "0123456789ABCDEF"[c & 15] + " is not allowed";
                return i;
            }
            if (c == 0x7F) {
                why = "control character U+007F is not allowed";
                return i;
            }
            ++i;
            continue;
        }
        char32_t cp;
        std::size_t len = decode_utf8(text, i, cp);
        if (len == 0) {
            why = "invalid UTF-8";
            return i;
        }
        if ((cp >= 0x80 && cp <= 0x9F && cp != 0x85) || cp == 0xFFFE || cp == 0xFFFF) {
            why = "non-printable character is not allowed";
            return i;
        }
        i += len;
    }
    return std::string_view::npos;
}

// libfyaml 0.7 frees memory twice (and crashes) where, inside an explicit key, a ':' is followed
// by white space holding a tab and then one of ':', '?', '-', '|' or '>' ("? a:\t:", "? a:\t|").
// Such text is refused beforehand wherever a '?' precedes it. Returns the offset of the tab, or npos.
std::size_t tab_after_colon_in_explicit_key(std::string_view text) {
    std::size_t question = text.find('?');
    if (question == std::string_view::npos) return std::string_view::npos;
    // Looks at each colon after the first '?', without asking whether that '?' really starts an
    // explicit key, so some readable text may be refused as well. In "? a:\t:" the colon at 3 is
    // followed by a tab at 4 and a colon at 5, and the result is 4.
    for (std::size_t i = text.find(':', question); i != std::string_view::npos; i = text.find(':', i + 1)) {
        std::size_t j = i + 1;
        std::size_t tab = std::string_view::npos;
        while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) {
            if (text[j] == '\t' && tab == std::string_view::npos) tab = j;
            ++j;
        }
        // strchr also matches the terminating zero, but read_yaml has refused zero bytes before
        // this runs.
        if (tab != std::string_view::npos && j < text.size() && std::strchr(":?-|>", text[j]) != nullptr) return tab;
    }
    return std::string_view::npos;
}

// The two byte scans must come before any parse, since they keep out text that libfyaml cannot
// handle. Next comes a trial read of the prefix if the brackets look too deep, then the full read.
// On each failure `doc` is left empty.
bool read_yaml(std::string_view text, YamlDoc& doc, std::string& error) {
    doc = YamlDoc();
    std::string why;
    std::size_t bad = first_unreadable(text, why);
    if (bad != std::string_view::npos) {
        error = why + position_suffix(text, bad);
        return false;
    }
    std::size_t tab = tab_after_colon_in_explicit_key(text);
    if (tab != std::string_view::npos) {
        error = "tab after ':' inside an explicit key cannot be read" + position_suffix(text, tab);
        return false;
    }
    // Adds the position unless the message has one, and drops the half-built tree. Offsets from
    // the prefix read are valid in the full text because both start at the same byte.
    auto report = [&](const Builder& builder) {
        error = builder.error_.message;
        if (builder.error_.offset != SIZE_MAX) error += position_suffix(text, builder.error_.offset);
        doc = YamlDoc();
        return false;
    };
    std::size_t deep = crude_deep_bracket(text);
    if (deep != std::string_view::npos) {
        doc = YamlDoc();
        Builder prefix(text.substr(0, deep + 1), doc);
        // Only a depth failure counts here. The cut text is likely to fail for its missing end
        // anyway, and that says nothing about the whole, so any other result is dropped.
        if (!prefix.run() && prefix.too_deep_) return report(prefix);
    }
    // The trial read filled the same document, so its nodes are cleared before the full read
    // starts with a fresh Builder.
    doc = YamlDoc();
    Builder builder(text, doc);
    if (builder.run()) return true;
    return report(builder);
}

}  // namespace sablet::views
