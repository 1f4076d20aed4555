// The canonical YAML text: block layout, two-space indentation, sequences under a mapping key at
// the key's indentation, no line folding, no document marker.
#include <cmath>
#include <cstring>

#include "sablet/utf8.hpp"
#include "views/number_text.hpp"
#include "views/yaml_doc.hpp"

namespace sablet::views {
namespace {

constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";
// Longer keys are written in the explicit "? key" form (implicit keys are limited to 1024 characters).
constexpr std::size_t kImplicitKeyMax = 1000;

// Decodes one UTF-8 code point at s[i] and advances i. The text comes from the readers, which
// accept only valid UTF-8; a byte that is not would stand for itself.
std::uint32_t next_code_point(std::string_view s, std::size_t& i) {
    char32_t cp;
    std::size_t len = decode_utf8(s, i, cp);
    if (len == 0) return static_cast<unsigned char>(s[i++]);
    i += len;
    return cp;
}

// Characters written as themselves in any scalar style (YAML's printable set, without the
// characters that some readers take as line breaks or byte order marks).
bool printable(std::uint32_t cp) {
    if (cp == '\t') return true;
    if (cp < 0x20 || cp == 0x7F) return false;
    if (cp >= 0x80 && cp <= 0x9F) return false;
    if (cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF) return false;
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    return true;
}

bool all_printable(std::string_view s, bool allow_line_feed) {
    for (std::size_t i = 0; i < s.size();) {
        std::uint32_t cp = next_code_point(s, i);
        if (cp == '\n' && allow_line_feed) continue;
        if (!printable(cp)) return false;
    }
    return true;
}

// Whether `s` written without quotes reads back as the very same string.
bool plain_safe(std::string_view s) {
    if (s.empty()) return false;
    if (resolve_plain(s).kind != YamlKind::String) return false;
    if (s.find_first_of("\t\n\r") != std::string_view::npos) return false;
    if (s.front() == ' ' || s.back() == ' ') return false;
    if (s.substr(0, 3) == "---" || s.substr(0, 3) == "...") return false;
    char first = s.front();
    if (std::strchr(",[]{}#&*!|>'\"%@`", first) != nullptr) return false;
    if (first == '-' || first == '?' || first == ':') {
        if (s.size() == 1 || s[1] == ' ') return false;
    }
    if (s.back() == ':') return false;
    if (s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos) return false;
    return all_printable(s, false);
}

void append_single_quoted(std::string& out, std::string_view s) {
    out += '\'';
    for (char c : s) {
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
}

void append_double_quoted(std::string& out, std::string_view s) {
    static const char kHex[] = "0123456789ABCDEF";
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        std::size_t start = i;
        std::uint32_t cp = next_code_point(s, i);
        switch (cp) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\t': out += "\\t"; continue;
            case '\r': out += "\\r"; continue;
            case 0: out += "\\0"; continue;
            case 0x07: out += "\\a"; continue;
            case 0x08: out += "\\b"; continue;
            case 0x0B: out += "\\v"; continue;
            case 0x0C: out += "\\f"; continue;
            case 0x1B: out += "\\e"; continue;
            case 0x85: out += "\\N"; continue;
            case 0x2028: out += "\\L"; continue;
            case 0x2029: out += "\\P"; continue;
            default: break;
        }
        if (printable(cp)) {
            out.append(s.substr(start, i - start));
        } else if (cp <= 0xFF) {
            out += "\\x";
            out += kHex[cp >> 4];
            out += kHex[cp & 0xF];
        } else {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
        }
    }
    out += '"';
}

bool tag_shorthand_safe(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  std::strchr("-_./~:", c) != nullptr;
        if (!ok || c == '\0') return false;
    }
    return true;
}

void append_tag(std::string& out, std::string_view tag) {
    if (tag.substr(0, kCoreTagPrefix.size()) == kCoreTagPrefix && tag_shorthand_safe(tag.substr(kCoreTagPrefix.size()))) {
        out += "!!";
        out += tag.substr(kCoreTagPrefix.size());
        return;
    }
    if (tag.size() > 1 && tag[0] == '!' && tag_shorthand_safe(tag.substr(1))) {
        out += tag;
        return;
    }
    // Verbatim form; characters outside the URI set are percent-encoded.
    static const char kHex[] = "0123456789ABCDEF";
    out += "!<";
    for (char ch : tag) {
        unsigned char c = static_cast<unsigned char>(ch);
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  (c != 0 && std::strchr("-#;/?:@&=+$,_.!~*'()[]%", c) != nullptr);
        if (ok) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    out += '>';
}

class Writer {
public:
    Writer(const YamlDoc& doc, std::string& out) : doc_(doc), out_(out) {}

    void root(std::size_t node) {
        const YamlNode& n = doc_.nodes[node];
        if (inline_node(n)) {
            write_inline(n, 2, true);
            out_ += '\n';
            return;
        }
        const YamlNode& inner = untag(n);
        if (&inner != &n) {
            append_tag(out_, doc_.tags[n.tag]);
            out_ += '\n';
        }
        block(inner, 0, false);
    }

private:
    const YamlNode& node(std::size_t i) const { return doc_.nodes[i]; }
    const YamlNode& untag(const YamlNode& n) const { return n.kind == YamlKind::Tagged ? node(n.payload) : n; }
    std::size_t child(const YamlNode& n, std::uint64_t i) const { return doc_.children[n.payload + i]; }

    // Scalars, empty collections, and tagged forms of these fit on the current line.
    bool inline_node(const YamlNode& n) const {
        const YamlNode& v = untag(n);
        return (v.kind != YamlKind::Seq && v.kind != YamlKind::Map) || v.size == 0;
    }

    void indent(std::size_t n) { out_.append(n, ' '); }

    // A non-empty sequence or mapping whose items start at column `col`; when `continue_line`,
    // the first item goes on the current line (after "- ", "? " or ": ").
    void block(const YamlNode& n, std::size_t col, bool continue_line) {
        if (n.kind == YamlKind::Seq) {
            for (std::uint64_t i = 0; i < n.size; ++i) {
                if (i > 0 || !continue_line) indent(col);
                out_ += "- ";
                compact(child(n, i), col + 2);
            }
            return;
        }
        for (std::uint64_t i = 0; i < n.size; ++i) {
            if (i > 0 || !continue_line) indent(col);
            entry(child(n, 2 * i), child(n, 2 * i + 1), col);
        }
    }

    void entry(std::size_t key, std::size_t value, std::size_t col) {
        const YamlNode& k = node(key);
        if (inline_node(k)) {
            std::string text;
            std::swap(text, out_);
            write_inline(k, 0, false);
            std::swap(text, out_);
            if (text.size() <= kImplicitKeyMax && text.find('\n') == std::string::npos) {
                out_ += text;
                out_ += ':';
                after_colon(value, col);
                return;
            }
        }
        out_ += "? ";
        compact(key, col + 2);
        indent(col);
        out_ += ": ";
        compact(value, col + 2);
    }

    // The value of an implicit-key entry whose key is at column `col`.
    void after_colon(std::size_t value, std::size_t col) {
        const YamlNode& v = node(value);
        if (inline_node(v)) {
            out_ += ' ';
            write_inline(v, col + 2, true);
            out_ += '\n';
            return;
        }
        const YamlNode& inner = untag(v);
        if (&inner != &v) {
            out_ += ' ';
            append_tag(out_, doc_.tags[v.tag]);
        }
        out_ += '\n';
        block(inner, inner.kind == YamlKind::Seq ? col : col + 2, false);
    }

    // A node after "- ", "? " or ": "; its block content is at column `col`.
    void compact(std::size_t index, std::size_t col) {
        const YamlNode& v = node(index);
        if (inline_node(v)) {
            write_inline(v, col, true);
            out_ += '\n';
            return;
        }
        const YamlNode& inner = untag(v);
        if (&inner != &v) {
            append_tag(out_, doc_.tags[v.tag]);
            out_ += '\n';
            block(inner, col, false);
            return;
        }
        block(inner, col, true);
    }

    // A scalar or empty collection (possibly tagged) without its final line break. A literal
    // block scalar (allowed when `allow_block`) puts its lines at column `col`.
    void write_inline(const YamlNode& n, std::size_t col, bool allow_block) {
        if (n.kind == YamlKind::Tagged) {
            append_tag(out_, doc_.tags[n.tag]);
            out_ += ' ';
            write_inline(node(n.payload), col, allow_block);
            return;
        }
        switch (n.kind) {
            case YamlKind::Null: out_ += "null"; return;
            case YamlKind::Bool: out_ += n.payload ? "true" : "false"; return;
            case YamlKind::UInt: append_uint(out_, n.payload); return;
            case YamlKind::Int: append_int(out_, static_cast<std::int64_t>(n.payload)); return;
            case YamlKind::Float: {
                double d = doc_.float_of(n);
                if (std::isnan(d)) {
                    out_ += ".nan";
                } else if (std::isinf(d)) {
                    out_ += d < 0 ? "-.inf" : ".inf";
                } else {
                    append_float(out_, d);
                }
                return;
            }
            case YamlKind::Seq: out_ += "[]"; return;
            case YamlKind::Map: out_ += "{}"; return;
            case YamlKind::String: write_string(doc_.string_of(n), col, allow_block); return;
            case YamlKind::Tagged: return;
        }
    }

    void write_string(std::string_view s, std::size_t col, bool allow_block) {
        if (plain_safe(s)) {
            out_ += s;
            return;
        }
        if (s.find('\n') != std::string_view::npos) {
            if (allow_block && literal_ok(s)) {
                literal(s, col);
                return;
            }
            append_double_quoted(out_, s);
            return;
        }
        if (all_printable(s, false)) {
            append_single_quoted(out_, s);
        } else {
            append_double_quoted(out_, s);
        }
    }

    // A literal block scalar keeps every character when the text has something besides line
    // breaks, does not start with a space (that would need an indentation indicator) and holds
    // only printable characters.
    static bool literal_ok(std::string_view s) {
        std::size_t first = s.find_first_not_of('\n');
        if (first == std::string_view::npos || s[first] == ' ') return false;
        return all_printable(s, true);
    }

    // "|", its chomping indicator, and the lines at column `col` (empty lines without spaces).
    // The last line break is left to the caller.
    void literal(std::string_view s, std::size_t col) {
        std::size_t body_end = s.find_last_not_of('\n') + 1;
        std::size_t trailing = s.size() - body_end;
        out_ += '|';
        if (trailing == 0) out_ += '-';
        if (trailing >= 2) out_ += '+';
        std::string_view body = s.substr(0, body_end);
        std::size_t pos = 0;
        for (;;) {
            std::size_t nl = body.find('\n', pos);
            std::string_view line = body.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
            out_ += '\n';
            if (!line.empty()) {
                indent(col);
                out_ += line;
            }
            if (nl == std::string_view::npos) break;
            pos = nl + 1;
        }
        for (std::size_t i = 1; i < trailing; ++i) out_ += '\n';
    }

    const YamlDoc& doc_;
    std::string& out_;
};

}  // namespace

void write_yaml(const YamlDoc& doc, std::string& out) {
    Writer(doc, out).root(doc.root);
}

}  // namespace sablet::views
