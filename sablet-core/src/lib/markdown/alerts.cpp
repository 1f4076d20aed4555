#include "markdown/alerts.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace sablet::markdown {
namespace {

struct AlertKind {
    std::string_view marker;  // in upper case, between "[!" and "]"
    std::string_view name;    // the class suffix
    std::string_view title;
    std::string_view icon;    // the SVG's content, on a 16 by 16 grid, drawn with currentColor
};

// Each kind's own figure: a circled "i", a light bulb, a speech bubble with "!", a triangle with
// "!" and an octagon with "!".
constexpr std::array<AlertKind, 5> kKinds{{
    {"NOTE", "note", "Note",
     "<circle cx=\"8\" cy=\"8\" r=\"6.25\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"1.5\"/>"
     "<path d=\"M8 7v4.5\" stroke=\"currentColor\" stroke-width=\"1.5\" stroke-linecap=\"round\"/>"
     "<circle cx=\"8\" cy=\"4.75\" r=\"1\" fill=\"currentColor\"/>"},
    {"TIP", "tip", "Tip",
     "<path d=\"M5.5 11.5C4.3 10.4 3.5 9 3.5 7.3a4.5 4.5 0 0 1 9 0c0 1.7-.8 3.1-2 4.2v1H5.5z\" fill=\"none\" "
     "stroke=\"currentColor\" stroke-width=\"1.5\" stroke-linejoin=\"round\"/>"
     "<path d=\"M6 14.75h4\" stroke=\"currentColor\" stroke-width=\"1.5\" stroke-linecap=\"round\"/>"},
    {"IMPORTANT", "important", "Important",
     "<path d=\"M2.25 2.25h11.5v8.5H8l-3.25 3v-3h-2.5z\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"1.5\" "
     "stroke-linejoin=\"round\"/>"
     "<path d=\"M8 4.5v3\" stroke=\"currentColor\" stroke-width=\"1.5\" stroke-linecap=\"round\"/>"
     "<circle cx=\"8\" cy=\"9.25\" r=\".9\" fill=\"currentColor\"/>"},
    {"WARNING", "warning", "Warning",
     "<path d=\"M8 1.75 14.75 13.75H1.25z\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"1.5\" "
     "stroke-linejoin=\"round\"/>"
     "<path d=\"M8 6v3.75\" stroke=\"currentColor\" stroke-width=\"1.5\" stroke-linecap=\"round\"/>"
     "<circle cx=\"8\" cy=\"11.75\" r=\".9\" fill=\"currentColor\"/>"},
    {"CAUTION", "caution", "Caution",
     "<path d=\"M5.4 1.75h5.2l3.65 3.65v5.2l-3.65 3.65H5.4L1.75 10.6V5.4z\" fill=\"none\" stroke=\"currentColor\" "
     "stroke-width=\"1.5\" stroke-linejoin=\"round\"/>"
     "<path d=\"M8 4.75v3.75\" stroke=\"currentColor\" stroke-width=\"1.5\" stroke-linecap=\"round\"/>"
     "<circle cx=\"8\" cy=\"10.75\" r=\".9\" fill=\"currentColor\"/>"},
}};

// The kind a marker text names ("[!note]", say, with spaces or tabs after it), or null.
const AlertKind* kind_of_marker(std::string_view text) {
    std::size_t end = text.find_last_not_of(" \t");
    if (end == std::string_view::npos) return nullptr;
    text = text.substr(0, end + 1);
    if (!text.starts_with("[!") || !text.ends_with(']')) return nullptr;
    std::string_view word = text.substr(2, text.size() - 3);
    for (const AlertKind& kind : kKinds) {
        if (word.size() != kind.marker.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < word.size() && same; ++i) {
            char c = word[i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            same = c == kind.marker[i];
        }
        if (same) return &kind;
    }
    return nullptr;
}

// Turns `quote` into an alert when its first line is a marker with something after it.
void make_alert(cmark_node* quote, cmark_mem* mem) {
    cmark_node* para = cmark_node_first_child(quote);
    if (para == nullptr || cmark_node_get_type(para) != CMARK_NODE_PARAGRAPH) return;
    // The parser may leave "[", "!NOTE" and "]" as separate text nodes: the first line is every
    // text node up to the first line break, and nothing but text.
    std::string first_line;
    std::vector<cmark_node*> marker_nodes;
    cmark_node* node = cmark_node_first_child(para);
    for (; node != nullptr && cmark_node_get_type(node) == CMARK_NODE_TEXT; node = cmark_node_next(node)) {
        const char* text = cmark_node_get_literal(node);
        first_line += text ? text : "";
        marker_nodes.push_back(node);
    }
    bool line_ends = node == nullptr || cmark_node_get_type(node) == CMARK_NODE_SOFTBREAK ||
                     cmark_node_get_type(node) == CMARK_NODE_LINEBREAK;
    const AlertKind* kind = line_ends ? kind_of_marker(first_line) : nullptr;
    if (kind == nullptr) return;
    bool more_in_paragraph = node != nullptr && cmark_node_next(node) != nullptr;
    if (!more_in_paragraph && cmark_node_next(para) == nullptr) return;  // a marker alone stays a quote

    for (cmark_node* marker : marker_nodes) cmark_node_free(marker);
    if (node != nullptr) cmark_node_free(node);  // the line break after the marker
    if (!more_in_paragraph) cmark_node_free(para);

    cmark_node* alert = cmark_node_new_with_mem(CMARK_NODE_CUSTOM_BLOCK, mem);
    std::string open = "<div class=\"markdown-alert markdown-alert-";
    open += kind->name;
    open += "\">\n<p class=\"markdown-alert-title\"><svg class=\"octicon\" viewBox=\"0 0 16 16\" width=\"16\" height=\"16\" "
            "aria-hidden=\"true\">";
    open += kind->icon;
    open += "</svg>";
    open += kind->title;
    open += "</p>";
    cmark_node_set_on_enter(alert, open.c_str());
    cmark_node_set_on_exit(alert, "</div>");
    while (cmark_node* child = cmark_node_first_child(quote)) cmark_node_append_child(alert, child);
    cmark_node_replace(quote, alert);
    cmark_node_free(quote);
}

}  // namespace

void make_alerts(cmark_node* root, cmark_mem* mem) {
    std::vector<cmark_node*> quotes;
    for (cmark_node* block = cmark_node_first_child(root); block != nullptr; block = cmark_node_next(block)) {
        if (cmark_node_get_type(block) == CMARK_NODE_BLOCK_QUOTE) quotes.push_back(block);
    }
    for (cmark_node* quote : quotes) make_alert(quote, mem);
}

}  // namespace sablet::markdown
