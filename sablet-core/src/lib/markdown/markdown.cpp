// Markdown to HTML on cmark-gfm with tables, footnotes, strikethrough and task lists.
#include "sablet/markdown.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace sablet {
namespace {

void register_extensions_once() {
    static std::once_flag once;
    std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
}

struct ParserDeleter {
    void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeDeleter {
    void operator()(cmark_node* n) const { cmark_node_free(n); }
};

void drop_raw_html(cmark_node* root) {
    std::vector<cmark_node*> doomed;
    cmark_iter* it = cmark_iter_new(root);
    for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
        if (ev != CMARK_EVENT_ENTER) continue;
        cmark_node* node = cmark_iter_get_node(it);
        cmark_node_type type = cmark_node_get_type(node);
        if (type == CMARK_NODE_HTML_BLOCK || type == CMARK_NODE_HTML_INLINE) doomed.push_back(node);
    }
    cmark_iter_free(it);
    for (cmark_node* node : doomed) {
        cmark_node_unlink(node);
        cmark_node_free(node);
    }
}

}  // namespace

std::string parse_markdown(std::string_view markdown) { return parse_markdown_with_theme(markdown, std::nullopt); }

std::string parse_markdown_with_theme(std::string_view markdown, std::optional<std::string_view>) {
    register_extensions_once();
    const int options = CMARK_OPT_FOOTNOTES;
    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(options));

    for (const char* name : {"table", "strikethrough", "tasklist"}) {
        if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name)) {
            cmark_parser_attach_syntax_extension(parser.get(), ext);
        }
    }
    cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
    std::unique_ptr<cmark_node, NodeDeleter> doc(cmark_parser_finish(parser.get()));
    drop_raw_html(doc.get());
    cmark_llist* extensions = cmark_parser_get_syntax_extensions(parser.get());
    char* html = cmark_render_html(doc.get(), options, extensions);
    std::string out(html);
    free(html);
    return out;
}

}  // namespace sablet
