/*
 * Checks JSON values against expected types and reports a mismatch as text, with the empty string
 * meaning success. The single-value checks build their messages from describe, and read_record
 * runs such checks through its field rules, stopping at the first fault. Nothing is kept between
 * calls.
 */
#include "core/json_reader.hpp"

namespace quillora::json_reader {

std::string describe(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
        // The replace handler substitutes invalid UTF-8, where the default one would throw while
        // an error message is being built.
        case Json::value_t::string: return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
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

// Integers pass too, since is_number covers them.
std::string check_f64(const Json& v) { return v.is_number() ? std::string() : invalid_type(v, "f64"); }

// A non-negative integer may be stored as signed or unsigned, so both forms are tried. With a
// maximum of 65535, 70000 is an "invalid value", while 1.5 or a string is an "invalid type".
std::string check_unsigned(const Json& v, uint64_t max, const char* name) {
    if (v.is_number_unsigned() && v.get<uint64_t>() <= max) return {};
    if (!v.is_number_unsigned() && v.is_number_integer() && v.get<int64_t>() >= 0 &&
        static_cast<uint64_t>(v.get<int64_t>()) <= max) {
        return {};
    }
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
    // Slots start as null, which is what an absent or null optional field leaves behind.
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
                // Marked before the null test, so a required field given as null reaches its check
                // instead of being reported as missing.
                seen[i] = true;
                if (fields[i].optional && it->is_null()) break;
                if (std::string fault = fields[i].check(*it); !fault.empty()) return fault;
                out[i] = *it;
                break;
            }
        }
        // Missing fields are looked for last, so a bad value in a present key is reported first.
        for (size_t i = 0; i < fields.size(); ++i)
            if (!seen[i] && !fields[i].optional) return missing_field(fields[i].name);
    } else {
        return invalid_type(v, std::string("struct ") + record);
    }
    // The caller's vector is written only on success, and a null pointer asks for validation
    // alone.
    if (values) *values = std::move(out);
    return {};
}

}  // namespace quillora::json_reader
