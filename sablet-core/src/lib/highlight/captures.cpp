/*
 * Fills in group references in one left-to-right pass, copying all other bytes unchanged. Both
 * public functions read the digits after the marker, use the number as an index into the captures,
 * and copy that span out of the line. Inserted text goes straight to the output and is not scanned
 * again, so a captured `$1` stays literal. The positions must have been measured in the same
 * `text` that is passed in.
 */
#include "highlight/captures.hpp"

#include <cstdlib>
#include <string_view>

namespace sablet::highlight::engine {
namespace {

// Puts a backslash before each listed character, so `a.b` becomes `a\.b`. Going byte by byte
// cannot split a UTF-8 character, whose multibyte sequences hold no ASCII bytes.
std::string escape_regex_chars(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '\\': case '|': case '(': case '[': case '{': case '}': case ']': case ')':
            case '.': case '?': case '*': case '+': case '^': case '$':
                out += '\\';
                break;
            default:
                break;
        }
        out += c;
    }
    return out;
}

}  // namespace

std::string name_with_captures(const std::string& raw, const char* text, const std::vector<CaptureIndex>& caps) {
    std::string out;
    std::size_t i = 0;
    while (i < raw.size()) {
        if (raw[i] == '$' && i + 1 < raw.size()) {
            std::size_t j = i + 1;
            bool braced = false;
            std::string command;
            if (raw[j] == '{') {
                braced = true;
                ++j;
            }
            std::size_t digits = j;
            while (j < raw.size() && raw[j] >= '0' && raw[j] <= '9') ++j;
            if (j > digits) {
                bool ok = true;
                if (braced) {
                    std::string_view rest = std::string_view(raw).substr(j);
                    if (rest.starts_with(":/downcase}")) {
                        command = "downcase";
                        // The length of `:/downcase}`, which puts j just past the closing brace.
                        j += 11;
                    } else if (rest.starts_with(":/upcase}")) {
                        command = "upcase";
                        j += 9;
                    } else {
                        // A braced number without a known command, such as `${1}`, is no
                        // reference: the `$` is copied alone and the rest follows as plain text.
                        ok = false;
                    }
                }
                if (ok) {
                    // An overlong number saturates at LONG_MAX and so fails the size check below.
                    long n = std::strtol(raw.c_str() + digits, nullptr, 10);
                    if (n >= 0 && static_cast<std::size_t>(n) < caps.size()) {
                        const CaptureIndex& c = caps[static_cast<std::size_t>(n)];
                        std::string v;
                        if (c.start >= 0 && c.end > c.start) v.assign(text + c.start, static_cast<std::size_t>(c.end - c.start));
                        std::size_t lead = 0;
                        while (lead < v.size() && v[lead] == '.') ++lead;
                        // With the dots gone, `source.$1` and a captured `.x` give `source.x`, not
                        // `source..x`.
                        v.erase(0, lead);
                        if (command == "downcase") {
                            for (char& ch : v) if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
                        } else if (command == "upcase") {
                            for (char& ch : v) if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
                        }
                        out += v;
                        i = j;
                        continue;
                    }
                    out.append(raw, i, j - i);
                    i = j;
                    continue;
                }
            }
        }
        out += raw[i++];
    }
    return out;
}

std::string pattern_with_captures(const std::string& src, const char* text, const std::vector<CaptureIndex>& caps) {
    std::string out;
    for (std::size_t i = 0; i < src.size(); ++i) {
        if (src[i] == '\\' && i + 1 < src.size() && src[i + 1] >= '0' && src[i + 1] <= '9') {
            std::size_t j = i + 1;
            while (j < src.size() && src[j] >= '0' && src[j] <= '9') ++j;
            // The whole run of digits counts: `\12` is group 12, not group 1 followed by a 2.
            long n = std::strtol(src.c_str() + i + 1, nullptr, 10);
            if (n >= 0 && static_cast<std::size_t>(n) < caps.size()) {
                const CaptureIndex& c = caps[static_cast<std::size_t>(n)];
                if (c.start >= 0 && c.end > c.start)
                    out += escape_regex_chars(std::string_view(text + c.start, static_cast<std::size_t>(c.end - c.start)));
            }
            // The loop's own ++i then lands on j, the first byte after the digits.
            i = j - 1;
            continue;
        }
        out += src[i];
    }
    return out;
}

}  // namespace sablet::highlight::engine
