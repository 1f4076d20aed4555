/*
 * Splits the scheme from a URL and turns the rest of a file URL into a local path. The path is
 * cleaned, its host checked and its dot segments resolved while still escaped; each remaining
 * segment is decoded last.
 */
#include "core/support/file_url.hpp"

#include <vector>

namespace quillora {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

int hex_digit_value(char c) {
    if (is_digit(c)) return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Output is not scanned again, so "%2541" gives "%41" and not "A". A cut-off escape such as "%4"
// at the end is copied as it stands, and "+" is not turned into a space.
std::string percent_decode(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hex_digit_value(s[i + 1]), lo = hex_digit_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

std::optional<std::string> url_scheme(const std::string& text) {
    size_t start = 0;
    while (start < text.size() && static_cast<unsigned char>(text[start]) <= 0x20) ++start;  // URL parsers trim C0 and space
    if (start >= text.size() || !is_alpha(text[start])) return std::nullopt;
    size_t i = start + 1;
    while (i < text.size() && (is_alpha(text[i]) || is_digit(text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.')) ++i;
    // Without a colon straight after the scheme characters there is no scheme: "notes/a:b" stops
    // at the slash. A drive path such as "C:\x" does yield "c".
    if (i >= text.size() || text[i] != ':') return std::nullopt;
    std::string scheme;
    for (size_t k = start; k < i; ++k) scheme += lower(text[k]);
    return scheme;
}

// For example, "//localhost/a/b/../c%20d.md?x" becomes "/a/c d.md".
std::optional<std::string> file_url_to_path(std::string rest) {
    // Trim trailing C0/space, drop tabs and newlines, unify backslashes, drop query and fragment.
    while (!rest.empty() && static_cast<unsigned char>(rest.back()) <= 0x20) rest.pop_back();
    std::string cleaned;
    for (char c : rest)
        if (c != '\t' && c != '\n' && c != '\r') cleaned += (c == '\\' ? '/' : c);
    // Cut before any decoding, so an escaped "%3F" or "%23" remains part of the file name.
    if (size_t q = cleaned.find_first_of("?#"); q != std::string::npos) cleaned.resize(q);
    std::string path;
    if (cleaned.rfind("//", 0) == 0) {
        // The search starts after the two slashes, so "///a" has an empty host and the path "/a".
        size_t end = cleaned.find('/', 2);
        std::string host = cleaned.substr(2, end == std::string::npos ? std::string::npos : end - 2);
        std::string host_lower;
        for (char c : percent_decode(host)) host_lower += lower(c);
        if (!host_lower.empty() && host_lower != "localhost") return std::nullopt;
        path = end == std::string::npos ? "/" : cleaned.substr(end);
    } else {
        // The leading slash is guaranteed here because the split below starts at position 1.
        path = cleaned.empty() || cleaned[0] != '/' ? "/" + cleaned : cleaned;
    }
    std::vector<std::string> segments;
    size_t pos = 1;
    while (true) {
        size_t next = path.find('/', pos);
        std::string seg = path.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        std::string seg_lower;
        for (char c : seg) seg_lower += lower(c);
        bool last = next == std::string::npos;
        if (seg_lower == ".." || seg_lower == ".%2e" || seg_lower == "%2e." || seg_lower == "%2e%2e") {
            // At the root there is nothing to remove, so "/../a" gives "/a".
            if (!segments.empty()) segments.pop_back();
            // A final dot segment leaves an empty one behind to keep the trailing slash: "/a/b/.."
            // becomes "/a/".
            if (last) segments.emplace_back();
        } else if (seg_lower == "." || seg_lower == "%2e") {
            if (last) segments.emplace_back();
        } else {
            segments.push_back(seg);
        }
        if (last) break;
        pos = next + 1;
    }
    std::string out;
    for (const auto& s : segments) out += "/" + percent_decode(s);
    if (out.empty()) out = "/";
    return out;
}

}  // namespace quillora
