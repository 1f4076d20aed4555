// The canonical JSON text.
#include <cstring>

#include "views/json_doc.hpp"
#include "views/number_text.hpp"

namespace sablet::views {
namespace {

// Escapes only what JSON requires: the quote, the backslash and bytes below 0x20. Everything else,
// including UTF-8 sequences and the slash, is copied in runs unchanged.
void write_string(std::string& out, std::string_view s) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        const char* run = p;
        while (p < end && static_cast<unsigned char>(*p) >= 0x20 && *p != '"' && *p != '\\') ++p;
        out.append(run, static_cast<std::size_t>(p - run));
        if (p == end) break;
        unsigned char c = static_cast<unsigned char>(*p++);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default: {
                char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xf]};
                out.append(esc, sizeof esc);
            }
        }
    }
    out += '"';
}

// The reader allows 127 nested containers, so at most 254 of the 256 spaces are used. A greater
// depth would silently get too short an indent, because append stops at the end of kSpaces.
void write_indent(std::string& out, std::size_t depth) {
    static const std::string kSpaces(2 * kJsonDepthLimit, ' ');
    out.append(kSpaces, 0, 2 * depth);
}

// Calls itself for each child, with the recursion bounded by the reader's depth limit. The opening
// bracket goes where the caller left off, after the indent or the key; children are indented one
// level more.
void write_value(const JsonDoc& doc, const JsonNode& n, std::string& out, std::size_t depth) {
    switch (n.kind()) {
        case JsonKind::Null: out += "null"; return;
        case JsonKind::False: out += "false"; return;
        case JsonKind::True: out += "true"; return;
        case JsonKind::UInt: append_uint(out, n.payload); return;
        case JsonKind::Int: append_int(out, static_cast<std::int64_t>(n.payload)); return;
        case JsonKind::Float: {
            double d;
            std::memcpy(&d, &n.payload, sizeof d);
            append_float(out, d);
            return;
        }
        case JsonKind::String: write_string(out, doc.string_of(n)); return;
        case JsonKind::Array:
        case JsonKind::Object: {
            bool object = n.kind() == JsonKind::Object;
            std::uint64_t count = n.size();
            if (count == 0) {
                out += object ? "{}" : "[]";
                return;
            }
            out += object ? '{' : '[';
            const JsonNode* child = &doc.nodes[n.payload];
            for (std::uint64_t i = 0; i < count; ++i) {
                out += i == 0 ? "\n" : ",\n";
                write_indent(out, depth + 1);
                if (object) {
                    // Steps over the key so that child points at its value for the call below.
                    write_string(out, doc.string_of(*child++));
                    out += ": ";
                }
                write_value(doc, *child++, out, depth + 1);
            }
            out += '\n';
            write_indent(out, depth);
            out += object ? '}' : ']';
            return;
        }
    }
}

}  // namespace

// Needs a document that read_json filled successfully, since the root node is read without a
// check.
void write_json(const JsonDoc& doc, std::string& out) {
    write_value(doc, doc.nodes[doc.root], out, 0);
}

}  // namespace sablet::views
