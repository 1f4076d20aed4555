#pragma once
// Type checks of JSON values with the JSON reader's own wording for a mismatch
// ("invalid type: string \"x\", expected u32"). Each check returns the empty text when the value
// fits. And the parse of text that comes from outside the program (a file), bounded in nesting:
// copying, printing and comparing a value recurse once per level, so a value nested beyond the
// bound is refused before it is built.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/support/json.hpp"

namespace quillora::json_reader {

// How the reader names a value: "integer `5`", "string \"x\"", "boolean `true`", "map", ...
std::string describe(const Json& v);
std::string invalid_type(const Json& v, const std::string& expected);

std::string check_string(const Json& v);
std::string check_bool(const Json& v);
std::string check_f64(const Json& v);
// Unsigned integer no larger than `max`; `name` is the reader's name of the type ("u32").
std::string check_unsigned(const Json& v, uint64_t max, const char* name);
inline std::string check_u32(const Json& v) { return check_unsigned(v, std::numeric_limits<uint32_t>::max(), "u32"); }
inline std::string check_u16(const Json& v) { return check_unsigned(v, std::numeric_limits<uint16_t>::max(), "u16"); }

std::string missing_field(const char* field);
// An array record of the wrong length.
std::string invalid_length(size_t got, const char* record, size_t fields);

struct FieldRule {
    const char* name;
    std::function<std::string(const Json&)> check;
    bool optional = false;  // may be missing or null
};

// Reads a record given as an object (unknown keys ignored) or as an array with one value per
// field in order. Returns the reader's description of the first fault, or the empty text with
// `values` holding each field's value in field order (null for an absent optional field).
std::string read_record(const Json& v, const char* record, const std::vector<FieldRule>& fields, std::vector<Json>* values);

// The value `text` holds, when it is JSON whose arrays and objects nest at most `max_depth`
// deep (a scalar is depth 0, `[]` and `{"a": 1}` depth 1). Otherwise nullopt, with `fault`
// (when given) describing why: the parser's message, a NUL byte in the text, or "nested deeper
// than N levels". Never throws, and never recurses per level of the text.
std::optional<Json> parse_bounded(const std::string& text, size_t max_depth, std::string* fault = nullptr);

}  // namespace quillora::json_reader
