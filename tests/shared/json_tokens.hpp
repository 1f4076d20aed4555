#pragma once
// What laying JSON out may not change, for the tests and the fuzz target alike: the text without
// the white space outside strings. Meant for JSON a reader accepted.
#include <string>
#include <string_view>

inline std::string json_tokens_only(std::string_view text) {
    std::string out;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            continue;
        }
        out += c;
    }
    return out;
}
