// Paths and values of laid-out JSON lines, from the layout's indentation.
#include "sablet/json_paths.hpp"

#include <cstring>
#include <vector>

namespace sablet {
namespace {

// Finds the path or the value of a numbered line in laid-out JSON, and the line ranges of its
// containers, from indentation and brackets alone. This relies on two spaces per level, one
// element or member per line, an opening bracket last on its line and a closing bracket first on
// its own. Paths and values begin at value_line, which swaps a closing line for its opener; a path
// then climbs to ever shallower lines, while a value runs down to its matching close. Folds come
// from one downward pass with a stack.
constexpr std::size_t npos = std::string_view::npos;

struct Line {
    std::size_t begin = 0;
    std::size_t end = 0;  // the line break after it, or the text's end
};

// Keeps no index of lines: at() scans from the start of the text, while before() and after() step
// from a known line. It holds only a view, so the text must outlive it.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}

    std::optional<Line> at(std::size_t n) const {
        std::size_t begin = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const void* nl = std::memchr(text_.data() + begin, '\n', text_.size() - begin);
            if (!nl) return std::nullopt;
            begin = static_cast<std::size_t>(static_cast<const char*>(nl) - text_.data()) + 1;
        }
        // A last line holding no text after the final break is not a line.
        if (begin >= text_.size() && n > 0) return std::nullopt;
        return Line{begin, end_from(begin)};
    }

    std::optional<Line> before(const Line& line) const {
        if (line.begin == 0) return std::nullopt;
        const std::size_t end = line.begin - 1;
        // With end at 0 the line above is empty and first; end - 1 would wrap around and make
        // rfind search the whole text.
        const std::size_t nl = end == 0 ? npos : text_.rfind('\n', end - 1);
        return Line{nl == npos ? 0 : nl + 1, end};
    }

    std::optional<Line> after(const Line& line) const {
        if (line.end >= text_.size()) return std::nullopt;
        const std::size_t begin = line.end + 1;
        if (begin >= text_.size()) return std::nullopt;
        return Line{begin, end_from(begin)};
    }

    std::size_t indent(const Line& line) const {
        std::size_t i = line.begin;
        while (i < line.end && text_[i] == ' ') ++i;
        // Counted in levels, not spaces; an odd space is rounded down.
        return (i - line.begin) / 2;
    }

    std::string_view body(const Line& line) const {
        std::size_t i = line.begin;
        while (i < line.end && text_[i] == ' ') ++i;
        return text_.substr(i, line.end - i);
    }

    // A string holding a bracket starts with its quotation mark, and "[]" starts with its opening
    // bracket, so neither counts as closing.
    bool closes(const Line& line) const {
        std::string_view b = body(line);
        return !b.empty() && (b[0] == '}' || b[0] == ']');
    }

    bool opens(const Line& line) const {
        std::string_view b = body(line);
        return !b.empty() && (b.back() == '{' || b.back() == '[');
    }

private:
    std::size_t end_from(std::size_t begin) const {
        const void* nl = std::memchr(text_.data() + begin, '\n', text_.size() - begin);
        return nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text_.data()) : text_.size();
    }

    std::string_view text_;
};

// The length of the JSON string at the start of `s` (quotes included), or 0.
std::size_t string_length(std::string_view s) {
    if (s.empty() || s[0] != '"') return 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
        // Skips the escaped character, so the \" inside "a\"b" does not end the string.
        if (s[i] == '\\') ++i;
        else if (s[i] == '"') return i + 1;
    }
    return 0;
}

// The key of a member's line (quotes included), or empty for an element's.
std::string_view key_of(std::string_view body) {
    const std::size_t n = string_length(body);
    // A string element such as "a", has no colon after it and so gives no key.
    if (n == 0 || body.substr(n, 2) != ": ") return {};
    return body.substr(0, n);
}

bool is_identifier(std::string_view name) {
    if (name.empty()) return false;
    auto start = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$'; };
    if (!start(name[0])) return false;
    for (char c : name.substr(1)) {
        if (!start(c) && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

// The line that opens the container a closing line closes: the nearest line above at its depth.
Line opener_of(const Lines& lines, Line line) {
    const std::size_t depth = lines.indent(line);
    // Everything inside the container is indented deeper, so the first line met at the same depth
    // is its opener.
    for (auto above = lines.before(line); above; above = lines.before(*above)) {
        if (lines.indent(*above) == depth) return *above;
    }
    return line;
}

// The line a value starts on, for a line that starts or closes it.
std::optional<Line> value_line(std::string_view text, std::size_t n) {
    const Lines lines(text);
    std::optional<Line> line = lines.at(n);
    if (!line) return std::nullopt;
    if (lines.closes(*line)) return opener_of(lines, *line);
    return line;
}

}  // namespace

// For "b": 2 inside the second element of the array under "a", the climb collects .b, then [1],
// then .a, and the parts are joined in reverse as .a[1].b.
std::optional<std::string> json_path_at(std::string_view text, std::size_t n) {
    const Lines lines(text);
    std::optional<Line> start = value_line(text, n);
    if (!start) return std::nullopt;
    std::vector<std::string> parts;
    Line line = *start;
    std::size_t depth = lines.indent(line);
    while (depth > 0) {
        // The parent opens on the nearest line above one level out; the element's siblings before
        // it start on lines of its own depth.
        std::size_t siblings = 0;
        std::optional<Line> above = lines.before(line);
        for (; above && lines.indent(*above) >= depth; above = lines.before(*above)) {
            // A sibling container has two lines at this depth; only its opening one is counted.
            if (lines.indent(*above) == depth && !lines.closes(*above)) ++siblings;
        }
        if (!above) break;
        if (lines.body(*above).back() == '[') {
            parts.push_back("[" + std::to_string(siblings) + "]");
        } else {
            const std::string_view key = key_of(lines.body(line));
            const std::string_view name = key.size() >= 2 ? key.substr(1, key.size() - 2) : key;
            // The key stays as written, so one with an escape, a hyphen or a leading digit goes in
            // brackets with its quotes: ["a-b"].
            parts.push_back(is_identifier(name) ? "." + std::string(name) : "[" + std::string(key) + "]");
        }
        line = *above;
        depth = lines.indent(line);
    }
    // The root itself is "."; a path into a root array starts with its index, as in [0].x.
    std::string path = parts.empty() ? "." : "";
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) path += *it;
    return path;
}

std::optional<std::string> json_value_at(std::string_view text, std::size_t n) {
    const Lines lines(text);
    std::optional<Line> start = value_line(text, n);
    if (!start) return std::nullopt;
    std::string_view first = lines.body(*start);
    if (std::string_view key = key_of(first); !key.empty()) first.remove_prefix(key.size() + 2);
    auto without_comma = [](std::string_view s) { return !s.empty() && s.back() == ',' ? s.substr(0, s.size() - 1) : s; };
    // Scalars and empty containers end on their own line.
    if (!lines.opens(*start)) return std::string(without_comma(first));
    const std::size_t depth = lines.indent(*start);
    std::string value(first);
    for (auto below = lines.after(*start); below; below = lines.after(*below)) {
        // Takes off the container's own indentation so the value starts at the left edge; the
        // minimum keeps the skip within a short line.
        const std::size_t skip = std::min(2 * depth, below->end - below->begin);
        const std::string_view rest = text.substr(below->begin + skip, below->end - below->begin - skip);
        value += '\n';
        if (lines.indent(*below) == depth && lines.closes(*below)) {
            value += without_comma(rest);
            break;
        }
        value += rest;
    }
    return value;
}

std::vector<JsonFold> json_folds(std::string_view text) {
    const Lines lines(text);
    std::vector<JsonFold> folds;
    // Indices rather than pointers, since folds may reallocate as it grows.
    std::vector<std::size_t> open;  // indices into folds of the containers open at this line
    std::size_t n = 0;
    std::optional<Line> line = lines.at(0);
    for (; line; line = lines.after(*line), ++n) {
        if (lines.closes(*line)) {
            if (!open.empty()) {
                folds[open.back()].last = n;
                open.pop_back();
            }
        } else if (!open.empty()) {
            // Counted before this line's own container is pushed, so an opening line is a child of
            // its parent and not of itself.
            ++folds[open.back()].children;
        }
        if (lines.opens(*line)) {
            open.push_back(folds.size());
            std::string_view b = lines.body(*line);
            folds.push_back(JsonFold{n, n, b.back() == '[', 0});
        }
    }
    const std::size_t last = n == 0 ? 0 : n - 1;
    // Containers still open at the end of the text fold down to its last line.
    for (std::size_t i : open) folds[i].last = last;
    return folds;
}

}  // namespace sablet
