/*
 * Swaps known shortcodes in a cmark tree for their emoji, in two passes. The first walks the tree
 * and notes the first node of each run of neighbouring text nodes, passing over links that show
 * their own address. The second joins each run into its first node, frees the others and rewrites
 * the text, looking each name up by binary search in the sorted table.
 */
#include "markdown/emoji.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace sablet::markdown {
namespace {

struct IterDeleter {
    void operator()(cmark_iter* i) const { cmark_iter_free(i); }
};

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '+' || c == '-';
}

// Writes the text with its known shortcodes replaced into `out`; false, leaving `out` as it is,
// when it has none.
bool replaced(std::string_view text, std::string& out) {
    std::size_t copied = 0;
    bool any = false;
    // With "30" not in the list, "12:30:tada:" goes like this: the colon at 2 opens "30", which
    // fails, so the search resumes at its closing colon, 5; that one opens "tada", "12:30" and the
    // emoji are written, and copied becomes 11.
    std::size_t open = text.find(':');
    while (open != std::string_view::npos) {
        std::size_t close = open + 1;
        while (close < text.size() && is_name_char(text[close])) ++close;
        // Only name characters followed the colon up to the end, so no later colon is left to
        // find.
        if (close >= text.size()) break;
        if (text[close] == ':' && close > open + 1) {
            std::string_view emoji = emoji_named(text.substr(open + 1, close - open - 1));
            if (!emoji.empty()) {
                if (!any) out.clear();
                any = true;
                out.append(text, copied, open - copied);
                out.append(emoji);
                copied = close + 1;
                open = text.find(':', close + 1);
                continue;
            }
        }
        // The colon that ends a name that is none may open the next one.
        open = text.find(':', close);
    }
    if (any) out.append(text, copied, std::string_view::npos);
    return any;
}

}  // namespace

// Compares only the end, since the parser may put a scheme such as "mailto:" before the text
// shown. Empty text is refused because it would match the end of any address.
bool spells_its_address(cmark_node* link) {
    cmark_node* text = cmark_node_first_child(link);
    if (text == nullptr || cmark_node_next(text) != nullptr || cmark_node_get_type(text) != CMARK_NODE_TEXT) return false;
    const char* url = cmark_node_get_url(link);
    const char* literal = cmark_node_get_literal(text);
    return url != nullptr && literal != nullptr && *literal != '\0' && std::string_view(url).ends_with(literal);
}

std::string_view emoji_named(std::string_view name) {
    const Shortcode* end = kShortcodes + kShortcodeCount;
    // Finds the first name not less than the one sought, which may be just its neighbour, hence
    // the equality test after it.
    const Shortcode* at = std::lower_bound(kShortcodes, end, name, [](const Shortcode& s, std::string_view n) { return s.name < n; });
    return at != end && at->name == name ? at->emoji : std::string_view();
}

void replace_shortcodes(cmark_node* root) {
    // Nodes are only collected here and changed once the iterator is gone, as freeing a node it is
    // about to visit would leave it dangling.
    std::vector<cmark_node*> texts;
    {
        std::unique_ptr<cmark_iter, IterDeleter> it(cmark_iter_new(root));
        for (cmark_event_type ev; (ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE;) {
            if (ev != CMARK_EVENT_ENTER) continue;
            cmark_node* node = cmark_iter_get_node(it.get());
            if (cmark_node_get_type(node) == CMARK_NODE_LINK && spells_its_address(node)) {
                // Jumps to the link's exit event, so its text child is never visited.
                cmark_iter_reset(it.get(), node, CMARK_EVENT_EXIT);
                continue;
            }
            // The first of a run of text nodes stands for the run.
            if (cmark_node_get_type(node) == CMARK_NODE_TEXT) {
                cmark_node* prev = cmark_node_previous(node);
                if (prev == nullptr || cmark_node_get_type(prev) != CMARK_NODE_TEXT) texts.push_back(node);
            }
        }
    }
    std::string joined, out;
    for (cmark_node* first : texts) {
        const char* literal = cmark_node_get_literal(first);
        joined = literal ? literal : "";
        cmark_node* next = cmark_node_next(first);
        bool has_run = next != nullptr && cmark_node_get_type(next) == CMARK_NODE_TEXT;
        if (has_run) {
            // Freeing a node unlinks it, so the next one is read from first again.
            for (; next != nullptr && cmark_node_get_type(next) == CMARK_NODE_TEXT; next = cmark_node_next(first)) {
                const char* more = cmark_node_get_literal(next);
                joined += more ? more : "";
                cmark_node_free(next);
            }
        }
        if (joined.find(':') == std::string::npos) {
            // The rest of the run has been freed, so the joined text must be stored even when
            // nothing in it is replaced.
            if (has_run) cmark_node_set_literal(first, joined.c_str());
            continue;
        }
        if (replaced(joined, out)) cmark_node_set_literal(first, out.c_str());
        else if (has_run) cmark_node_set_literal(first, joined.c_str());
    }
}

}  // namespace sablet::markdown
