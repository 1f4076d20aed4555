/*
 * Turns JSON text or values into checked data, reporting each mismatch as a message instead of an
 * exception. Text goes through two passes: an event walk that measures nesting and catches syntax
 * errors, then a parse that builds the value. Records are matched against a list of field rules,
 * whose check functions return an empty string for a fit. A fault travels up unchanged as soon as
 * it is found, so a caller sees only the first one.
 */
#include "core/support/json_reader.hpp"

namespace quillora::json_reader {
namespace {

// Walks the text without building anything and stops at the first level beyond the bound.
struct DepthCheck {
    size_t max_depth;
    size_t depth = 0;
    bool too_deep = false;
    std::string error;

    // The level is counted before it is compared, so with max_depth 1 the text `[[1]]` stops at
    // the second bracket, when depth becomes 2. Returning false makes the parser give up there;
    // too_deep tells that stop apart from a syntax error, which fills error instead.
    bool open() {
        if (++depth <= max_depth) return true;
        too_deep = true;
        return false;
    }
    bool close() {
        // Siblings must not add up: `[[],[]]` reaches depth 2, not 3.
        --depth;
        return true;
    }
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
    bool string(Json::string_t&) { return true; }
    bool binary(Json::binary_t&) { return true; }
    bool start_object(size_t) { return open(); }
    bool key(Json::string_t&) { return true; }
    bool end_object() { return close(); }
    bool start_array(size_t) { return open(); }
    bool end_array() { return close(); }
    bool parse_error(size_t, const std::string&, const Json::exception& e) {
        error = e.what();
        return false;
    }
};

}  // namespace

std::string describe(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
        // The replace handler substitutes invalid UTF-8; the default strict one would throw while
        // a fault message is being built.
        case Json::value_t::string: return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
        // Containers are named by kind alone, so describing a deeply nested value does not
        // recurse.
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "unsupported value";
    }
}

std::string invalid_type(const Json& v, const std::string& expected) {
    return "invalid type: " + describe(v) + ", expected " + expected;
}

std::string check_string(const Json& v) { return v.is_string() ? std::string() : invalid_type(v, "a string"); }

std::string check_bool(const Json& v) { return v.is_boolean() ? std::string() : invalid_type(v, "a boolean"); }

// Integers pass too, since is_number covers every numeric kind.
std::string check_f64(const Json& v) { return v.is_number() ? std::string() : invalid_type(v, "f64"); }

std::string check_unsigned(const Json& v, uint64_t max, const char* name) {
    if (v.is_number_unsigned() && v.get<uint64_t>() <= max) return {};
    // A non-negative number can also be stored as signed, for instance when built from an int. The
    // sign is tested before the cast, because -1 would otherwise turn into a huge unsigned value.
    if (!v.is_number_unsigned() && v.is_number_integer() && v.get<int64_t>() >= 0 &&
        static_cast<uint64_t>(v.get<int64_t>()) <= max) {
        return {};
    }
    // An integer out of range is a wrong value, anything else a wrong type: for u16, 70000 gives
    // "invalid value" and 1.5 gives "invalid type".
    if (v.is_number_integer()) return "invalid value: " + describe(v) + ", expected " + name;
    return invalid_type(v, name);
}

std::string missing_field(const char* field) { return std::string("missing field `") + field + "`"; }

std::string invalid_length(size_t got, const char* record, size_t fields) {
    if (got > fields) return "invalid length " + std::to_string(got) + ", expected fewer elements in array";
    return "invalid length " + std::to_string(got) + ", expected struct " + record + " with " + std::to_string(fields) +
           " elements";
}

std::string read_record(const Json& v, const char* record, const std::vector<FieldRule>& fields, std::vector<Json>* values) {
    // Slots start as null, which is what a skipped optional field leaves behind.
    std::vector<Json> out(fields.size());
    if (v.is_array()) {
        if (v.size() != fields.size()) return invalid_length(v.size(), record, fields.size());
        for (size_t i = 0; i < fields.size(); ++i) {
            const Json& item = v[i];
            if (fields[i].optional && item.is_null()) continue;
            if (std::string fault = fields[i].check(item); !fault.empty()) return fault;
            out[i] = item;
        }
    } else if (v.is_object()) {
        std::vector<bool> seen(fields.size(), false);
        for (auto it = v.begin(); it != v.end(); ++it) {
            for (size_t i = 0; i < fields.size(); ++i) {
                if (it.key() != fields[i].name) continue;
                seen[i] = true;
                if (fields[i].optional && it->is_null()) break;
                if (std::string fault = fields[i].check(*it); !fault.empty()) return fault;
                out[i] = *it;
                break;
            }
        }
        // Runs after all present keys were checked, so a badly typed field is reported ahead of a
        // missing one.
        for (size_t i = 0; i < fields.size(); ++i)
            if (!seen[i] && !fields[i].optional) return missing_field(fields[i].name);
    } else {
        return invalid_type(v, std::string("struct ") + record);
    }
    // Reached only without a fault; on failure the caller's vector keeps its earlier content.
    if (values) *values = std::move(out);
    return {};
}

std::optional<Json> parse_bounded(const std::string& text, size_t max_depth, std::string* fault) {
    // The parser takes a NUL byte for the end of the text and would accept what comes before it;
    // JSON holds none (inside strings they are escaped).
    if (text.find('\0') != std::string::npos) {
        if (fault) *fault = "a NUL byte in the text";
        return std::nullopt;
    }
    DepthCheck check{max_depth};
    if (!Json::sax_parse(text, &check)) {
        if (fault) *fault = check.too_deep ? "nested deeper than " + std::to_string(max_depth) + " levels" : check.error;
        return std::nullopt;
    }
    // The text is known to be valid and shallow: this parse neither fails nor nests too deep.
    Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    // With exceptions off, a failed parse shows up as a discarded value.
    if (value.is_discarded()) {
        if (fault) *fault = "not JSON";
        return std::nullopt;
    }
    return value;
}

}  // namespace quillora::json_reader
