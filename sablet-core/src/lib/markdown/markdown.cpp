// Markdown to HTML on cmark-gfm with tables, footnotes, strikethrough and task lists.
//
// The parsed tree is rewritten before writing: raw HTML goes, fenced code with a known language
// becomes a highlighted block, and link and image targets are checked. The written HTML then gets
// its footnote classes and a final textual check of every href/src value.
#include "sablet/markdown.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "highlight/highlight.hpp"
#include "markdown/targets.hpp"
#include "sablet/html.hpp"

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
struct IterDeleter {
    void operator()(cmark_iter* i) const { cmark_iter_free(i); }
};
struct CharDeleter {
    void operator()(char* s) const { free(s); }
};

// CMARK_OPT_UNSAFE lets the writer print the HTML nodes this file makes itself; every raw HTML
// node of the document is removed before writing, and targets are checked here, not by cmark.
constexpr int kOptions = CMARK_OPT_FOOTNOTES | CMARK_OPT_UNSAFE;

std::string_view literal_of(cmark_node* node) {
    const char* s = cmark_node_get_literal(node);
    return s ? std::string_view(s) : std::string_view();
}

// The highlighted form of a code block, or an empty string when its info names no grammar.
std::string highlighted_block(std::string_view info, std::string_view code) {
    const highlight::Grammar* grammar = highlight::find_grammar(info);
    if (grammar == nullptr) return {};
    std::string spans = highlight::highlight_to_html(code, *grammar);
    std::string html;
    html.reserve(spans.size() + info.size() + 80);
    html += "<div class=\"highlight\"><pre><code class=\"language-";
    html += escape_html(info);
    html += "\">";
    html += spans;
    html += "</code></pre></div>";
    return html;
}

// Highlights every fenced block; a document with much fenced code spreads the blocks over a few
// threads (blocks are independent, and the highlighter keeps its working state per thread).
std::vector<std::string> highlight_blocks(const std::vector<cmark_node*>& blocks) {
    struct Job {
        std::string_view info;
        std::string_view code;
    };
    std::vector<Job> jobs;
    jobs.reserve(blocks.size());
    std::size_t total = 0;
    for (cmark_node* node : blocks) {
        const char* info = cmark_node_get_fence_info(node);
        jobs.push_back(Job{info ? std::string_view(info) : std::string_view(), literal_of(node)});
        total += jobs.back().code.size();
    }
    std::vector<std::string> out(jobs.size());
    std::atomic<std::size_t> next{0};
    std::mutex failure_lock;
    std::exception_ptr failure;
    auto work = [&] {
        try {
            for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < jobs.size();) {
                out[i] = highlighted_block(jobs[i].info, jobs[i].code);
            }
        } catch (...) {
            std::lock_guard<std::mutex> hold(failure_lock);
            if (!failure) failure = std::current_exception();
            next.store(jobs.size(), std::memory_order_relaxed);
        }
    };
    constexpr std::size_t kParallelBytes = 64 * 1024;
    constexpr unsigned kMaxThreads = 4;
    unsigned threads = 1;
    if (total >= kParallelBytes && jobs.size() > 1) {
        threads = std::min({std::max(1u, std::thread::hardware_concurrency()), kMaxThreads,
                            static_cast<unsigned>(jobs.size())});
    }
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no thread to be had: the calling thread does the rest
        }
    }
    work();
    for (std::thread& t : helpers) t.join();
    if (failure) std::rethrow_exception(failure);
    return out;
}

struct TreeFacts {
    bool has_footnotes = false;
};

TreeFacts rewrite_tree(cmark_node* root) {
    TreeFacts facts;
    std::vector<cmark_node*> raw_html;
    std::vector<cmark_node*> code_blocks;
    {
        std::unique_ptr<cmark_iter, IterDeleter> it(cmark_iter_new(root));
        for (cmark_event_type ev; (ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE;) {
            if (ev != CMARK_EVENT_ENTER) continue;
            cmark_node* node = cmark_iter_get_node(it.get());
            switch (cmark_node_get_type(node)) {
                case CMARK_NODE_HTML_BLOCK:
                case CMARK_NODE_HTML_INLINE:
                    raw_html.push_back(node);
                    break;
                case CMARK_NODE_CODE_BLOCK: {
                    const char* info = cmark_node_get_fence_info(node);
                    if (info != nullptr && *info != '\0') code_blocks.push_back(node);
                    break;
                }
                case CMARK_NODE_LINK: {
                    const char* url = cmark_node_get_url(node);
                    if (!markdown::is_safe_href(url ? url : "")) cmark_node_set_url(node, "#");
                    break;
                }
                case CMARK_NODE_IMAGE: {
                    const char* url = cmark_node_get_url(node);
                    if (!markdown::is_safe_img_src(url ? url : "")) cmark_node_set_url(node, "");
                    break;
                }
                case CMARK_NODE_FOOTNOTE_REFERENCE:
                case CMARK_NODE_FOOTNOTE_DEFINITION:
                    facts.has_footnotes = true;
                    break;
                default:
                    break;
            }
        }
    }
    for (cmark_node* node : raw_html) {
        cmark_node_unlink(node);
        cmark_node_free(node);
    }
    std::vector<std::string> highlighted = highlight_blocks(code_blocks);
    for (std::size_t i = 0; i < code_blocks.size(); ++i) {
        cmark_node* node = code_blocks[i];
        const std::string& html = highlighted[i];
        if (html.empty()) continue;  // no grammar: the writer prints a plain block with the first word
        cmark_node* block = cmark_node_new(CMARK_NODE_HTML_BLOCK);
        cmark_node_set_literal(block, html.c_str());
        if (cmark_node_replace(node, block)) {
            cmark_node_free(node);
        } else {
            cmark_node_free(block);
        }
    }
    return facts;
}

// Gives the writer's footnote markup the classes the viewer's stylesheet styles. Raw HTML is gone
// and text is escaped, so these tag texts can only come from the writer itself.
std::string add_footnote_classes(std::string_view html) {
    static constexpr std::string_view kRef = "<sup class=\"footnote-ref\"><a ";
    static constexpr std::string_view kRefNew = "<sup class=\"footnote-reference\"><a ";
    static constexpr std::string_view kDef = "<li id=\"fn-";
    static constexpr std::string_view kDefNew = "<li class=\"footnote-definition\" id=\"fn-";
    std::string out;
    out.reserve(html.size() + html.size() / 16);
    size_t pos = 0;
    while (pos < html.size()) {
        size_t lt = html.find('<', pos);
        if (lt == std::string_view::npos) break;
        out.append(html, pos, lt - pos);
        std::string_view rest = html.substr(lt);
        if (rest.starts_with(kRef)) {
            out += kRefNew;
            pos = lt + kRef.size();
        } else if (rest.starts_with(kDef)) {
            out += kDefNew;
            pos = lt + kDef.size();
        } else {
            out.push_back('<');
            pos = lt + 1;
        }
    }
    out.append(html, pos, std::string_view::npos);
    return out;
}

}  // namespace

std::string parse_markdown(std::string_view markdown) { return parse_markdown_with_theme(markdown, std::nullopt); }

std::string parse_markdown_with_theme(std::string_view markdown, std::optional<std::string_view>) {
    register_extensions_once();
    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(kOptions));
    for (const char* name : {"table", "strikethrough", "tasklist"}) {
        if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name)) {
            cmark_parser_attach_syntax_extension(parser.get(), ext);
        }
    }
    cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
    std::unique_ptr<cmark_node, NodeDeleter> doc(cmark_parser_finish(parser.get()));
    TreeFacts facts = rewrite_tree(doc.get());

    cmark_llist* extensions = cmark_parser_get_syntax_extensions(parser.get());
    std::unique_ptr<char, CharDeleter> written(cmark_render_html(doc.get(), kOptions, extensions));
    std::string_view html(written.get());
    if (!facts.has_footnotes) return markdown::rewrite_attributes(html);
    return markdown::rewrite_attributes(add_footnote_classes(html));
}

}  // namespace sablet
