/*
 * Recognises a YAML block at the head of a Markdown text, renders it as HTML, and rewrites the
 * text so that the Markdown parser no longer meets the raw block. The finder returns views into
 * the caller's text, so that text must outlive its result; the view step parses the YAML with
 * libfyaml and says how to show it, and the rewriting step takes the finder's result together with
 * the same text. The table is written by two functions that call each other, one for mappings and
 * one for any node, both appending to one output string.
 */
#include "markdown/front_matter.hpp"

#include <libfyaml.h>

#include <algorithm>
#include <memory>

#include "sablet/html.hpp"

namespace sablet::markdown {
namespace {

// Nesting the table follows; deeper values are written as their YAML text.
constexpr int kMaxDepth = 16;

// The line starting at `at` without its line ending, and where the next line starts.
std::string_view line_at(std::string_view text, std::size_t at, std::size_t& next) {
    std::size_t end = text.find('\n', at);
    // Without a line feed the rest of the text is the line and `next` becomes the text's size,
    // which ends the loops that run while `at` is below it. For "---\r\na" from 0 the line is
    // "---" and `next` is 5.
    next = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(at, (end == std::string_view::npos ? text.size() : end) - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

// A marker line: the marker, then nothing but spaces or tabs.
bool is_marker(std::string_view line, std::string_view marker) {
    if (!line.starts_with(marker)) return false;
    // Anything else after the marker rules it out, so "----" and "--- x" are ordinary lines.
    return line.substr(marker.size()).find_first_not_of(" \t") == std::string_view::npos;
}

struct DocumentDeleter {
    void operator()(fy_document* d) const { fy_document_destroy(d); }
};
struct DiagDeleter {
    void operator()(fy_diag* d) const { fy_diag_destroy(d); }
};

// The view points at text held by the document, so it may be used only while the document lives. A
// scalar without text gives an empty view.
std::string_view scalar_text(fy_node* node) {
    std::size_t len = 0;
    const char* text = fy_node_get_scalar(node, &len);
    return text ? std::string_view(text, len) : std::string_view();
}

// The YAML text of a node, for a value nested deeper than the table follows.
std::string node_yaml(fy_node* node) {
    // The emitter returns a malloc'd string, hence free() as the deleter.
    std::unique_ptr<char, decltype(&free)> text(fy_emit_node_to_string(node, FYECF_MODE_FLOW_ONELINE), &free);
    return text ? std::string(text.get()) : std::string();
}

void write_node(std::string& out, fy_node* node, int depth);

// `cls` goes into the tag unescaped and brings its own leading space, so pass only literal
// attribute text or "".
void write_mapping(std::string& out, fy_node* node, int depth, std::string_view cls) {
    out += "<table";
    out += cls;
    out += "><tbody>";
    void* iter = nullptr;
    while (fy_node_pair* pair = fy_node_mapping_iterate(node, &iter)) {
        out += "<tr><th>";
        write_node(out, fy_node_pair_key(pair), depth + 1);
        out += "</th><td>";
        write_node(out, fy_node_pair_value(pair), depth + 1);
        out += "</td></tr>";
    }
    out += "</tbody></table>";
}

// Appends one node as HTML. The root mapping is depth 0 and each key, value or item is one deeper,
// so a mapping at depth 16 is still a table while what it holds, at 17, is written as YAML text;
// this also bounds the recursion.
void write_node(std::string& out, fy_node* node, int depth) {
    if (node == nullptr) return;  // a null value: an empty cell
    if (depth > kMaxDepth) {
        append_escaped_html(out, node_yaml(node));
        return;
    }
    switch (fy_node_get_type(node)) {
        case FYNT_SCALAR:
            // An alias is shown as written ("*name"): it is never expanded, so that a few lines
            // cannot grow into a table of millions of cells.
            if (fy_node_is_alias(node)) out += '*';
            append_escaped_html(out, scalar_text(node));
            break;
        case FYNT_SEQUENCE: {
            out += "<ul>";
            void* iter = nullptr;
            while (fy_node* item = fy_node_sequence_iterate(node, &iter)) {
                out += "<li>";
                write_node(out, item, depth + 1);
                out += "</li>";
            }
            out += "</ul>";
            break;
        }
        case FYNT_MAPPING:
            write_mapping(out, node, depth, "");
            break;
    }
}

}  // namespace

std::optional<FrontMatter> find_front_matter(std::string_view markdown) {
    std::size_t start = markdown.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    std::size_t next = 0;
    if (!is_marker(line_at(markdown, start, next), "---")) return std::nullopt;
    std::size_t yaml_start = next;
    std::size_t lines = 1;
    for (std::size_t at = yaml_start; at < markdown.size(); at = next) {
        std::string_view line = line_at(markdown, at, next);
        ++lines;
        if (is_marker(line, "---") || is_marker(line, "...")) {
            return FrontMatter{markdown.substr(yaml_start, at - yaml_start), next, lines};
        }
    }
    return std::nullopt;
}

FrontMatterView front_matter_view(std::string_view yaml) {
    using Shown = FrontMatterView::Shown;
    fy_diag_cfg diag_cfg;
    fy_diag_cfg_default(&diag_cfg);
    diag_cfg.fp = nullptr;
    // Parser messages are dropped: invalid YAML is an expected input here, reported through the
    // result alone.
    diag_cfg.output_fn = [](fy_diag*, void*, const char*, size_t) {};
    diag_cfg.colorize = false;
    std::unique_ptr<fy_diag, DiagDeleter> diag(fy_diag_create(&diag_cfg));
    if (!diag) return {Shown::code, {}};
    fy_parse_cfg cfg{};
    cfg.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DEFAULT_VERSION_1_2);
    cfg.diag = diag.get();
    // Declared after `diag`, so the document is destroyed before the diagnostics object it was
    // built with.
    std::unique_ptr<fy_document, DocumentDeleter> doc(fy_document_build_from_string(&cfg, yaml.data(), yaml.size()));
    // No document comes back both for a syntax error and for text without content, so the lines
    // are read to tell the two apart; the first line with content settles it as code.
    if (!doc) {
        // Only white space and comments: nothing to show.
        bool blank = true;
        std::size_t next = 0;
        for (std::size_t at = 0; at < yaml.size() && blank; at = next) {
            std::string_view line = line_at(yaml, at, next);
            std::size_t first = line.find_first_not_of(" \t");
            blank = first == std::string_view::npos || line[first] == '#';
        }
        return {blank ? Shown::table : Shown::code, {}};
    }
    fy_node* root = fy_document_root(doc.get());
    if (root == nullptr) return {Shown::table, {}};
    if (fy_node_get_type(root) == FYNT_SCALAR) {
        std::string_view text = scalar_text(root);
        // Only an unquoted scalar can be a null; a quoted "null" is text and so no front matter.
        bool null = fy_node_get_style(root) == FYNS_PLAIN && (text.empty() || text == "~" || text == "null");
        return {null ? Shown::table : Shown::neither, {}};
    }
    std::string out;
    out.reserve(yaml.size() * 2);
    if (fy_node_get_type(root) == FYNT_MAPPING) {
        write_mapping(out, root, 0, " class=\"front-matter\"");
    } else {
        out += "<table class=\"front-matter\"><tbody><tr><td>";
        // Starts at depth 1, as for a value of a root mapping, because the list already sits in a
        // table cell.
        write_node(out, root, 1);
        out += "</td></tr></tbody></table>";
    }
    return {Shown::table, std::move(out)};
}

std::string without_front_matter(std::string_view markdown, const FrontMatter& found, bool valid) {
    std::string out;
    // The length includes a byte order mark, so it goes away with the block.
    std::string_view rest = markdown.substr(found.length);
    if (valid) {
        out.reserve(found.lines + rest.size());
        out.append(found.lines, '\n');
    } else {
        // A fence longer than any run of backticks in the YAML, so that none of them closes it.
        std::size_t longest = 0, run = 0;
        for (char c : found.yaml) {
            run = c == '`' ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        // With a longest run of 4 the fence has 5 backticks; with none it has the minimum of 3.
        // The two fence lines stand in for the two marker lines, so later lines keep their numbers
        // here too.
        std::string fence(std::max<std::size_t>(3, longest + 1), '`');
        out.reserve(found.yaml.size() + rest.size() + 2 * fence.size() + 8);
        out += fence;
        out += "yaml\n";
        out.append(found.yaml);
        if (!found.yaml.empty() && !found.yaml.ends_with('\n')) out += '\n';
        out += fence;
        out += '\n';
    }
    out.append(rest);
    return out;
}

}  // namespace sablet::markdown
