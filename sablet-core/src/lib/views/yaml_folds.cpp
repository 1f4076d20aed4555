// The blocks a YAML text folds, read from its indentation as the author wrote it.
#include <cstring>
#include <string_view>
#include <vector>

#include "sablet/json_paths.hpp"

namespace sablet {
namespace {

constexpr std::size_t npos_line = static_cast<std::size_t>(-1);

struct YamlLine {
    std::size_t indent = 0;
    std::string_view body;  // without the indentation, the line break or a trailing comment
    bool structural = false;  // holds more than blanks and a comment
};

// The body without a trailing comment (a '#' after a blank, outside quotes) and the blanks before it.
std::string_view without_comment(std::string_view body) {
    char quote = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            if (i == 0 || body[i - 1] == ' ' || body[i - 1] == ':' || body[i - 1] == '-' || body[i - 1] == '[' || body[i - 1] == '{' || body[i - 1] == ',') quote = c;
        } else if (c == '#' && (i == 0 || body[i - 1] == ' ' || body[i - 1] == '\t')) {
            body = body.substr(0, i);
            break;
        }
    }
    while (!body.empty() && (body.back() == ' ' || body.back() == '\t' || body.back() == '\r')) body.remove_suffix(1);
    return body;
}

std::vector<YamlLine> read_lines(std::string_view text) {
    std::vector<YamlLine> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const void* nl = std::memchr(text.data() + begin, '\n', text.size() - begin);
        const std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) : text.size();
        std::string_view line = text.substr(begin, end - begin);
        std::size_t indent = 0;
        while (indent < line.size() && line[indent] == ' ') ++indent;
        const std::string_view body = without_comment(line.substr(indent));
        lines.push_back(YamlLine{indent, body, !body.empty()});
        begin = end + 1;
    }
    return lines;
}

bool is_item(std::string_view body) { return body == "-" || body.substr(0, 2) == "- "; }

// The body after the marks of sequence entries ("- - key:" is a key in an entry of an entry).
std::string_view after_items(std::string_view body, std::size_t& indent) {
    while (is_item(body)) {
        std::size_t skip = 1;
        while (skip < body.size() && body[skip] == ' ') ++skip;
        indent += skip;
        body.remove_prefix(skip);
    }
    return body;
}

// Whether a body ends in an empty value: "key:", with an anchor or a tag at most after it.
bool opens_block(std::string_view body) {
    if (body.empty()) return false;
    std::size_t end = body.size();
    // Anchors and tags before the value: "key: &a", "key: !!map".
    for (;;) {
        const std::size_t space = body.rfind(' ', end - 1);
        if (space == std::string_view::npos || space + 1 >= end) break;
        const char c = body[space + 1];
        if (c != '&' && c != '!') break;
        end = space;
        while (end > 0 && body[end - 1] == ' ') --end;
    }
    return end > 0 && body[end - 1] == ':';
}

// A block scalar's header: "key: |", "- >-", "key: |2".
bool opens_scalar(std::string_view body) {
    const std::size_t at = body.find_last_of("|>");
    if (at == std::string_view::npos || (at > 0 && body[at - 1] != ' ')) return false;
    for (char c : body.substr(at + 1)) {
        if (c != '-' && c != '+' && (c < '1' || c > '9')) return false;
    }
    return at == 0 || body.substr(0, at).find(':') != std::string_view::npos || is_item(body);
}

}  // namespace

std::vector<JsonFold> yaml_folds(std::string_view text) {
    const std::vector<YamlLine> lines = read_lines(text);
    std::vector<JsonFold> folds;
    const std::size_t n = lines.size();
    // The last structural line of the block whose lines from `from` on are more indented than
    // `indent` (or, with `items`, sequence entries at `indent` itself), and the first such line.
    auto block_end = [&](std::size_t from, std::size_t indent, bool items, std::size_t& first_child) {
        std::size_t last = npos_line;
        first_child = npos_line;
        for (std::size_t j = from; j < n; ++j) {
            const YamlLine& l = lines[j];
            if (!l.structural) continue;
            const bool inside = l.indent > indent || (items && l.indent == indent && is_item(l.body));
            if (!inside) break;
            if (first_child == npos_line) first_child = j;
            last = j;
        }
        return last;
    };
    // Lines inside a block scalar are its text: no blocks begin there.
    std::size_t scalar_indent = 0;
    bool in_scalar = false;
    for (std::size_t i = 0; i < n; ++i) {
        const YamlLine& line = lines[i];
        if (!line.structural) continue;
        if (in_scalar) {
            if (line.indent > scalar_indent) continue;
            in_scalar = false;
        }
        std::size_t indent = line.indent;
        // An entry whose content goes on below: a block of the entry's own.
        if (is_item(line.body)) {
            std::size_t inner = indent;
            std::string_view rest = after_items(line.body, inner);
            std::size_t first_child = 0;
            const std::size_t last = block_end(i + 1, indent, false, first_child);
            if (last != npos_line && !rest.empty()) {
                std::size_t children = 1;
                for (std::size_t j = first_child; j <= last; ++j) {
                    if (lines[j].structural && lines[j].indent == inner) ++children;
                }
                folds.push_back(JsonFold{i, last, false, children});
            }
            indent = inner;
            if (opens_scalar(rest)) {
                in_scalar = true;
                scalar_indent = line.indent;
                continue;
            }
            if (!opens_block(rest)) continue;
        } else if (opens_scalar(line.body)) {
            in_scalar = true;
            scalar_indent = line.indent;
            continue;
        } else if (!opens_block(line.body)) {
            continue;
        }
        // "key:" with its value below: a mapping, or a sequence (whose entries may stand at the
        // key's own indentation).
        std::size_t first_child = 0;
        const std::size_t last = block_end(i + 1, indent, true, first_child);
        if (last == npos_line) continue;
        const bool sequence = is_item(lines[first_child].body);
        const std::size_t child_indent = lines[first_child].indent;
        std::size_t children = 0;
        for (std::size_t j = first_child; j <= last; ++j) {
            const YamlLine& l = lines[j];
            // A mapping's entries at its own indentation are the values of its keys' sequences.
            if (l.structural && l.indent == child_indent && sequence == is_item(l.body)) ++children;
        }
        folds.push_back(JsonFold{i, last, sequence, children});
    }
    return folds;
}

}  // namespace sablet
