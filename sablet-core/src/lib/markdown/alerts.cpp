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
};

constexpr std::array<AlertKind, 5> kKinds{{
    {"NOTE", "note", "Note"},
    {"TIP", "tip", "Tip"},
    {"IMPORTANT", "important", "Important"},
    {"WARNING", "warning", "Warning"},
    {"CAUTION", "caution", "Caution"},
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
    open += "\">\n<p class=\"markdown-alert-title\"><span class=\"markdown-alert-icon\" aria-hidden=\"true\"></span>";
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
