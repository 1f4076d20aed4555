// Markdown to HTML on cmark-gfm with tables, footnotes, strikethrough and task lists, and, for
// GitHub's rendering, math marked for typesetting (markdown/math.hpp).
//
// The parsed tree is rewritten before writing: raw HTML goes, fenced code with a known language
// becomes a placeholder for its highlighted block, and link and image targets are checked. The
// written HTML then gets its footnote classes and a final textual check of every href/src value,
// and last the highlighted blocks take their placeholders' places. The page is written and checked
// while the code is still being highlighted, and neither pass reads the highlighted blocks, whose
// tags are the highlighter's spans with no target in them. (A document that holds every byte that
// could mark a placeholder gets its blocks in the tree before the page is written.)
//
// Under GitHub's rendering the front matter is taken off the text before it is parsed (its table
// goes first in the tree), bare addresses are linked by the parser, and alerts and emoji are made
// in the tree before the rewrite.
//
// What a document may cost is bounded before and while it is parsed, and the tree is reshaped so
// that no block is too large or too deep for a page to lay out (markdown/limits.hpp, nesting.hpp).
#include "sablet/markdown.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "markdown/alerts.hpp"
#include "markdown/arena.hpp"
#include "markdown/emoji.hpp"
#include "markdown/fences.hpp"
#include "markdown/front_matter.hpp"
#include "markdown/limits.hpp"
#include "markdown/math.hpp"
#include "markdown/nesting.hpp"
#include "markdown/raw_html.hpp"
#include "markdown/table_guard.hpp"
#include "markdown/targets.hpp"
#include "sablet/html.hpp"

namespace sablet {
namespace {

void register_extensions_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        cmark_gfm_core_extensions_ensure_registered();
        markdown::guard_table_extension(cmark_find_syntax_extension("table"));
    });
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

// The text goes into the parser in pieces of this size.
constexpr std::size_t kFeedBytes = 256 * 1024;

struct TreeFacts {
    bool has_footnotes = false;
    // The document's raw HTML, in the order of the document, when it is kept (GitHub's rendering):
    // each node's literal is in its place in the tree as the marker byte.
    std::vector<std::string> raw_html;
    bool has_task_items = false;  // under GitHub's rendering only
};

// Targets outside the safe schemes are neutralised here already, so that nothing later can act on
// them; those the caller asked to keep stay for the attribute pass, which neutralises them too.
// Raw HTML is removed, or with `raw_html_marker` taken out of the tree into the facts, the marker
// standing in its place.
TreeFacts rewrite_tree(cmark_node* root, markdown::CodeBlocks& code, const MarkdownOptions& options,
                       std::optional<char> raw_html_marker) {
    TreeFacts facts;
    std::vector<cmark_node*> raw_html;
    std::vector<cmark_node*> code_blocks;
    std::vector<cmark_node*> math_fences;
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
                    if (info == nullptr || *info == '\0') break;
                    if (options.github && markdown::is_math_fence(node)) math_fences.push_back(node);
                    else code_blocks.push_back(node);
                    break;
                }
                case CMARK_NODE_LINK: {
                    const char* url = cmark_node_get_url(node);
                    std::string_view target = url ? url : "";
                    if (markdown::is_safe_href(target)) break;
                    if (!(options.keep_targets && markdown::is_local_target(target))) cmark_node_set_url(node, "#");
                    break;
                }
                case CMARK_NODE_IMAGE: {
                    const char* url = cmark_node_get_url(node);
                    std::string_view target = url ? url : "";
                    if (markdown::is_safe_img_src(target)) break;
                    if (!(options.keep_targets && markdown::is_local_target(target))) cmark_node_set_url(node, "");
                    break;
                }
                case CMARK_NODE_FOOTNOTE_REFERENCE:
                case CMARK_NODE_FOOTNOTE_DEFINITION:
                    facts.has_footnotes = true;
                    break;
                case CMARK_NODE_ITEM:
                    // The task list extension calls its items "tasklist".
                    if (options.github && std::string_view(cmark_node_get_type_string(node)) == "tasklist") {
                        facts.has_task_items = true;
                    }
                    break;
                default:
                    break;
            }
        }
    }
    if (raw_html_marker) {
        const char marker[] = {*raw_html_marker, '\0'};
        facts.raw_html.reserve(raw_html.size());
        for (cmark_node* node : raw_html) {
            const char* literal = cmark_node_get_literal(node);
            facts.raw_html.emplace_back(literal ? literal : "");
            cmark_node_set_literal(node, marker);
        }
    } else {
        for (cmark_node* node : raw_html) {
            cmark_node_unlink(node);
            cmark_node_free(node);
        }
    }
    for (cmark_node* node : math_fences) markdown::fence_to_display(node);
    for (cmark_node* node : code_blocks) code.take(node);
    return facts;
}

// The document's front matter as GitHub shows it: what the parser reads in its place, and the
// table that opens the page (empty when there is none to show or it is shown as code).
struct FrontMatterText {
    std::string text;
    std::string table;
};

std::optional<FrontMatterText> take_front_matter(std::string_view markdown) {
    std::optional<markdown::FrontMatter> found = markdown::find_front_matter(markdown);
    if (!found) return std::nullopt;
    markdown::FrontMatterView view = markdown::front_matter_view(found->yaml);
    using Shown = markdown::FrontMatterView::Shown;
    if (view.shown == Shown::neither) return std::nullopt;
    return FrontMatterText{markdown::without_front_matter(markdown, *found, view.shown == Shown::table), std::move(view.table)};
}

// A link whose text spells its own address (a bare URL or an angle-bracket autolink) that no
// target check lets through becomes its text again: a link that could only go nowhere.
void unlink_unsafe_addresses(cmark_node* root, bool keep_local) {
    std::vector<cmark_node*> unsafe;
    {
        std::unique_ptr<cmark_iter, IterDeleter> it(cmark_iter_new(root));
        for (cmark_event_type ev; (ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE;) {
            cmark_node* node = cmark_iter_get_node(it.get());
            if (ev != CMARK_EVENT_ENTER || cmark_node_get_type(node) != CMARK_NODE_LINK) continue;
            const char* url = cmark_node_get_url(node);
            std::string_view target = url ? url : "";
            if (markdown::is_safe_href(target) || (keep_local && markdown::is_local_target(target))) continue;
            if (markdown::spells_its_address(node)) unsafe.push_back(node);
        }
    }
    for (cmark_node* link : unsafe) {
        cmark_node* text = cmark_node_first_child(link);
        cmark_node_insert_before(link, text);
        cmark_node_free(link);
    }
}

// Puts the library's own markup first in the document, as a block of its own.
void prepend_markup(cmark_node* root, cmark_mem* mem, const std::string& html) {
    cmark_node* block = cmark_node_new_with_mem(CMARK_NODE_CUSTOM_BLOCK, mem);
    cmark_node_set_on_enter(block, html.c_str());
    cmark_node_set_on_exit(block, "");
    cmark_node_prepend_child(root, block);
}

// Gives the writer's footnote markup the classes the viewer's stylesheet styles, and under
// GitHub's rendering its task list items GitHub's class. Raw HTML is gone or holds no form
// control, and text is escaped, so these tag texts can only come from the writer itself.
std::string add_classes(std::string_view html, bool task_items) {
    static constexpr std::string_view kRef = "<sup class=\"footnote-ref\"><a ";
    static constexpr std::string_view kRefNew = "<sup class=\"footnote-reference\"><a ";
    static constexpr std::string_view kDef = "<li id=\"fn-";
    static constexpr std::string_view kDefNew = "<li class=\"footnote-definition\" id=\"fn-";
    static constexpr std::string_view kTask = "<li><input type=\"checkbox\"";
    static constexpr std::string_view kTaskNew = "<li class=\"task-list-item\"><input type=\"checkbox\"";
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
        } else if (task_items && rest.starts_with(kTask)) {
            out += kTaskNew;
            pos = lt + kTask.size();
        } else {
            out.push_back('<');
            pos = lt + 1;
        }
    }
    out.append(html, pos, std::string_view::npos);
    return out;
}

// The written page with each marker byte replaced by its piece of raw HTML (none when
// `drop`), and where those pieces stand in it.
std::string put_raw_html(std::string_view page, char marker, const std::vector<std::string>& pieces, bool drop,
                         std::vector<markdown::AuthoredRange>& ranges) {
    std::string out;
    std::size_t size = page.size();
    if (!drop) {
        for (const std::string& piece : pieces) size += piece.size();
    }
    out.reserve(size);
    std::size_t pos = 0;
    for (const std::string& piece : pieces) {
        std::size_t at = page.find(marker, pos);
        if (at == std::string_view::npos) break;
        out.append(page, pos, at - pos);
        if (!drop) {
            ranges.push_back({out.size(), out.size() + piece.size()});
            out += piece;
        }
        pos = at + 1;
    }
    out.append(page, pos, std::string_view::npos);
    return out;
}

// The written page with the author's raw HTML in its places, kept through the allowlist (or
// removed from a page too large or too deeply nested to parse again in good time).
std::string with_raw_html(std::string_view written, std::optional<char> marker, const std::vector<std::string>& raw_html,
                          std::optional<markdown::CodePlaceholders> code, bool& sanitised) {
    sanitised = false;
    if (!marker || raw_html.empty()) return std::string(written);
    std::size_t size = written.size();
    for (const std::string& piece : raw_html) size += piece.size();
    std::vector<markdown::AuthoredRange> ranges;
    if (size > markdown::kMaxSanitizedPageBytes) return put_raw_html(written, *marker, raw_html, true, ranges);
    std::string page = put_raw_html(written, *marker, raw_html, false, ranges);
    if (!markdown::parse_within_bounds(page)) {
        ranges.clear();
        return put_raw_html(written, *marker, raw_html, true, ranges);
    }
    sanitised = true;
    return markdown::sanitize_page(page, ranges, code);
}

}  // namespace

std::string parse_markdown(std::string_view markdown) { return parse_markdown(markdown, MarkdownOptions{}); }

std::string parse_markdown_with_theme(std::string_view markdown, std::optional<std::string_view>) {
    return parse_markdown(markdown, MarkdownOptions{});
}

std::string parse_markdown(std::string_view document, const MarkdownOptions& options) {
    register_extensions_once();
    std::optional<FrontMatterText> front_matter = options.github ? take_front_matter(document) : std::nullopt;
    std::string_view markdown = front_matter ? std::string_view(front_matter->text) : document;
    markdown::InputCost cost = markdown::input_cost(markdown);
    if (markdown::too_large(cost)) return markdown::too_large_notice();
    markdown::TreeArena arena;
    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new_with_mem(kOptions, arena.mem()));
    // GitHub's rendering also links bare URLs, "www." addresses and e-mail addresses.
    std::vector<const char*> extension_names{"table", "strikethrough", "tasklist"};
    if (options.github) extension_names.push_back("autolink");
    for (const char* name : extension_names) {
        if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name)) {
            cmark_parser_attach_syntax_extension(parser.get(), ext);
        }
    }
    if (options.github) cmark_parser_attach_syntax_extension(parser.get(), markdown::math_extension());
    markdown::EarlyBlocks early(markdown);
    // The block nodes are made as the text goes in: a piece at a time, so that a document whose tree
    // would outgrow its bound is given up while that is still small.
    for (std::size_t at = 0; at < markdown.size(); at += kFeedBytes) {
        std::string_view piece = markdown.substr(at, kFeedBytes);
        cmark_parser_feed(parser.get(), piece.data(), piece.size());
        if (markdown::too_large(cost, arena.held())) return markdown::too_large_notice();
    }
    std::unique_ptr<cmark_node, NodeDeleter> doc;
    {
        // cmark-gfm marks the extensions' inline characters (strikethrough's ~) in a process-wide
        // table when its inline pass starts and clears them when it ends, so two documents in that
        // pass at once would unmark each other's characters: it runs one document at a time.
        static std::mutex inline_pass;
        std::lock_guard<std::mutex> hold(inline_pass);
        markdown::begin_math_pass();
        doc.reset(cmark_parser_finish(parser.get()));
    }
    if (options.github) markdown::finish_math(doc.get());
    markdown::flatten_deep_nesting(doc.get());
    markdown::cut_long_tables(doc.get(), arena.mem(), markdown);
    markdown::split_long_paragraphs(doc.get(), arena.mem());
    markdown::split_long_lists(doc.get(), arena.mem());
    if (options.github) {
        unlink_unsafe_addresses(doc.get(), options.keep_targets);
        markdown::make_alerts(doc.get(), arena.mem());
        markdown::replace_shortcodes(doc.get());
        if (front_matter && !front_matter->table.empty()) prepend_markup(doc.get(), arena.mem(), front_matter->table);
    }
    // The bytes are ones the whole document lacks: the front matter's table holds the document's text.
    std::optional<char> placeholder = markdown::placeholder_byte(document);
    markdown::CodeBlocks code(early, arena.mem(), placeholder);
    std::optional<char> raw_html_marker;
    if (options.github) raw_html_marker = markdown::authored_marker_byte(document, placeholder);
    TreeFacts facts = rewrite_tree(doc.get(), code, options, raw_html_marker);
    markdown::split_long_code_blocks(doc.get(), arena.mem());
    code.start();
    if (!code.fill_page()) code.fill_tree();

    std::string page;
    std::vector<std::size_t> present_code;  // the code placeholders the sanitised page still holds
    bool swallowed_code_possible = false;
    {
        cmark_llist* extensions = cmark_parser_get_syntax_extensions(parser.get());
        std::unique_ptr<char, CharDeleter> written(
            cmark_render_html_with_mem(doc.get(), kOptions, extensions, cmark_get_default_mem_allocator()));
        // Their memory is the arena's, given back whole at the end.
        doc.release();
        parser.release();
        std::string kept;
        std::string_view html(written.get());
        if (options.github && !facts.raw_html.empty()) {
            // The author's HTML is parsed with the page around it but without the highlighted
            // blocks, which are not in the page yet: what that HTML does to the markup around it
            // may swallow a block's placeholder, never move one.
            std::optional<markdown::CodePlaceholders> placeholders;
            if (code.fill_page()) placeholders = markdown::CodePlaceholders{*placeholder, &present_code};
            bool sanitised = false;
            kept = with_raw_html(html, raw_html_marker, facts.raw_html, placeholders, sanitised);
            html = kept;
            swallowed_code_possible = placeholders.has_value() && sanitised;
        }
        page = facts.has_footnotes || facts.has_task_items
                   ? markdown::rewrite_attributes(add_classes(html, options.github), options.keep_targets)
                   : markdown::rewrite_attributes(html, options.keep_targets);
        // Paragraphs, headings and items laid out in their text's own direction, as GitHub does.
        if (options.github) page = markdown::add_auto_direction(page);
    }
    return code.fill(std::move(page), swallowed_code_possible ? &present_code : nullptr);
}

}  // namespace sablet
