#pragma once
// A JSON document read exactly: integers that fit stay 64-bit integers, object members are kept
// sorted by the UTF-8 bytes of their keys with the last of a repeated key winning.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sablet::views {

enum class JsonKind : std::uint8_t { Null, False, True, UInt, Int, Float, String, Array, Object };

// One value, 16 bytes. `size` is the byte length of a string, the element count of an array or the
// member count of an object. `payload` holds the number, the offset of a string in JsonDoc::chars,
// or the index in JsonDoc::nodes of the first child. An array's elements are consecutive nodes; an
// object's members are consecutive key/value node pairs.
struct JsonNode {
    std::uint64_t head;  // (size << 8) | kind
    std::uint64_t payload;

    JsonKind kind() const { return static_cast<JsonKind>(head & 0xff); }
    std::uint64_t size() const { return head >> 8; }
};

struct JsonDoc {
    std::vector<JsonNode> nodes;
    std::string chars;  // decoded string contents, back to back
    std::size_t root = 0;

    std::string_view string_of(const JsonNode& n) const {
        return std::string_view(chars).substr(n.payload, n.size());
    }
};

// Nesting of arrays and objects this deep is refused.
inline constexpr std::size_t kJsonDepthLimit = 128;

// Reads `text` as one JSON value. On failure returns false and sets `error` to a message that
// names the fault and ends with " at line L column C".
bool read_json(std::string_view text, JsonDoc& doc, std::string& error);

// Appends the canonical text: two-space indentation, `"key": value`, no final line break.
void write_json(const JsonDoc& doc, std::string& out);

// Appends `text` laid out as the canonical text is (two-space indentation, one element or member
// per line, `"key": value`, "[]" and "{}" for empty containers) while every token stays exactly as
// written: member order, repeated keys, each number's digits, each string's escapes. Leading white
// space is dropped; the result ends with one line break when the white space after the value holds
// a line break, and with none otherwise. Reads as read_json does (the same texts fail with the same
// messages) without building a value tree; on failure returns false, sets `error` and appends
// nothing.
bool layout_json_text(std::string_view text, std::string& out, std::string& error);

}  // namespace sablet::views
