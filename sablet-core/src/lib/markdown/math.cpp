// Math marked for typesetting (markdown/math.hpp): the inline extension that reads the dollars,
// and the tree's display blocks.
#include "markdown/math.hpp"

#include <chunk.h>
#include <node.h>
#include <parser.h>

#include <climits>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sablet/html.hpp"

namespace sablet::markdown {
namespace {

// Marks the inline nodes of display formulas among the custom inline nodes this file makes.
int display_tag;
int inline_tag;

constexpr std::string_view kInlineOpen = "<span class=\"math math-inline\">";
constexpr std::string_view kDisplaySpanOpen = "<span class=\"math math-display\">";
constexpr std::string_view kSpanClose = "</span>";
constexpr std::string_view kDisplayOpen = "<div class=\"math math-display\">";
constexpr std::string_view kDisplayClose = "</div>";

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// What the scans of one paragraph found: an opener from `from` up to `until` finds no closer of
// its kind (scanning from any of them meets the same characters up to the same end). Openers come
// in the order of the text, so the latest stretch is the one that matters.
struct Stretch {
    int from = INT_MAX;
    int until = -1;
    bool covers(int at) const { return at >= from && at <= until; }
};
struct Scans {
    const cmark_node* parent = nullptr;
    const unsigned char* data = nullptr;
    int len = -1;
    Stretch single;
    Stretch display;
};
// The inline pass runs one document at a time (markdown.cpp), and a paragraph's inlines are read
// in one go, so one record per thread is enough.
thread_local Scans scans;

Scans& scans_for(const cmark_node* parent, const cmark_chunk* text) {
    if (scans.parent != parent || scans.data != text->data || scans.len != text->len) {
        scans = Scans{};
        scans.parent = parent;
        scans.data = text->data;
        scans.len = text->len;
    }
    return scans;
}

std::string formula_markup(std::string_view open, std::string_view tex, std::string_view close) {
    std::string out;
    out.reserve(open.size() + tex.size() + close.size() + tex.size() / 8);
    out += open;
    append_escaped_html(out, tex);
    out += close;
    return out;
}

cmark_node* formula_node(cmark_parser* parser, std::string_view tex, bool display) {
    cmark_node* node = cmark_node_new_with_mem(CMARK_NODE_CUSTOM_INLINE, parser->mem);
    std::string markup = formula_markup(display ? kDisplaySpanOpen : kInlineOpen, tex, kSpanClose);
    cmark_node_set_on_enter(node, markup.c_str());
    cmark_node_set_on_exit(node, "");
    cmark_node_set_user_data(node, display ? &display_tag : &inline_tag);
    return node;
}

bool blank(std::string_view text) {
    for (unsigned char c : text) {
        if (!is_space(c)) return false;
    }
    return true;
}

bool is_alpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// Whether a raw HTML tag (`<name …>` or `</name>`) starts at `i`. Raw HTML is Markdown's, not
// TeX's: GitHub reads it first, so a dollar in `<span>$</span>` pairs with none outside it. A `<`
// that starts no tag (`$a<b$`, `$x < y$`) is TeX.
bool tag_at(const unsigned char* s, int len, int i) {
    int j = i + 1;
    bool closing = j < len && s[j] == '/';
    if (closing) ++j;
    if (j >= len || !is_alpha(s[j])) return false;
    while (j < len && (is_alpha(s[j]) || is_digit(s[j]) || s[j] == '-')) ++j;
    if (j < len && s[j] == '>') return true;
    if (j >= len || !is_space(s[j])) return false;
    while (j < len && s[j] != '>' && s[j] != '<') ++j;
    return j < len && s[j] == '>';
}

// `$$…$$` from `at` (the first dollar): the offset past the closing dollars, or -1. A formula holds
// no code span and no raw HTML, and their dollars close nothing.
// `stop` is where a search that finds nothing ended. A backtick (which may open a code span) or a
// raw HTML tag ends the search too.
int display_end(const unsigned char* s, int len, int at, int& stop) {
    for (int i = at + 2; i < len; ++i) {
        unsigned char c = s[i];
        if (c == '\\') {
            ++i;
        } else if (c == '`' || (c == '<' && tag_at(s, len, i))) {
            stop = i;
            return -1;
        } else if (c == '$' && i + 1 < len && s[i + 1] == '$') {
            return i + 2;
        }
    }
    stop = len;
    return -1;
}

// `$…$` from `at`: the offset past the closing dollar, or -1.
int single_end(const unsigned char* s, int len, int at, int& stop) {
    for (int i = at + 1; i < len; ++i) {
        unsigned char c = s[i];
        if (c == '\\') {
            ++i;
        } else if (c == '`' || (c == '<' && tag_at(s, len, i))) {
            stop = i;
            return -1;
        } else if (c == '$' && !is_space(s[i - 1]) && !(i + 1 < len && is_digit(s[i + 1]))) {
            return i + 1;
        }
    }
    stop = len;
    return -1;
}

// `` $`…`$ `` from `at`: the offset past the closing dollar and where the TeX is, or -1. Like a
// code span, the closing run is exactly as long as the opening one; a paragraph holds few such
// runs, and each search ends at the first run of the same length.
int ticks_end(const unsigned char* s, int len, int at, int& tex_from, int& tex_to) {
    int run = 0;
    while (at + 1 + run < len && s[at + 1 + run] == '`') ++run;
    for (int i = at + 1 + run; i < len;) {
        if (s[i] != '`') {
            ++i;
            continue;
        }
        int j = i;
        while (j < len && s[j] == '`') ++j;
        if (j - i == run) {
            if (j < len && s[j] == '$') {
                tex_from = at + 1 + run;
                tex_to = i;
                return j + 1;
            }
            return -1;  // the run closes a code span, not a formula
        }
        i = j;
    }
    return -1;
}

cmark_node* match_math(cmark_syntax_extension*, cmark_parser* parser, cmark_node* parent, unsigned char character,
                       cmark_inline_parser* inline_parser) {
    if (character != '$') return nullptr;
    const cmark_chunk* text = cmark_inline_parser_get_chunk(inline_parser);
    const unsigned char* s = text->data;
    const int len = text->len;
    const int at = cmark_inline_parser_get_offset(inline_parser);
    if (at + 1 >= len) return nullptr;
    Scans& found = scans_for(parent, text);
    const unsigned char next = s[at + 1];

    if (next == '`') {
        int tex_from = 0;
        int tex_to = 0;
        int end = ticks_end(s, len, at, tex_from, tex_to);
        if (end < 0) return nullptr;
        std::string_view tex(reinterpret_cast<const char*>(s) + tex_from, static_cast<std::size_t>(tex_to - tex_from));
        if (blank(tex)) return nullptr;
        cmark_inline_parser_set_offset(inline_parser, end);
        return formula_node(parser, tex, false);
    }

    if (next == '$') {
        if (found.display.covers(at)) return nullptr;
        int stop = len;
        int end = display_end(s, len, at, stop);
        if (end < 0) {
            found.display = Stretch{at, stop};
            return nullptr;
        }
        std::string_view tex(reinterpret_cast<const char*>(s) + at + 2, static_cast<std::size_t>(end - 2 - (at + 2)));
        if (blank(tex)) return nullptr;
        cmark_inline_parser_set_offset(inline_parser, end);
        return formula_node(parser, tex, true);
    }

    if (is_space(next) || found.single.covers(at)) return nullptr;
    int stop = len;
    int end = single_end(s, len, at, stop);
    if (end < 0) {
        found.single = Stretch{at, stop};
        return nullptr;
    }
    std::string_view tex(reinterpret_cast<const char*>(s) + at + 1, static_cast<std::size_t>(end - 1 - (at + 1)));
    cmark_inline_parser_set_offset(inline_parser, end);
    return formula_node(parser, tex, false);
}

bool is_formula(cmark_node* node, const int* tag) {
    return cmark_node_get_type(node) == CMARK_NODE_CUSTOM_INLINE && cmark_node_get_user_data(node) == tag;
}

bool is_blank_inline(cmark_node* node) {
    switch (cmark_node_get_type(node)) {
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK:
            return true;
        case CMARK_NODE_TEXT: {
            const char* literal = cmark_node_get_literal(node);
            return literal == nullptr || blank(literal);
        }
        default:
            return false;
    }
}

// The display formula that is all of `paragraph` but blank text around it, or null.
cmark_node* lone_display(cmark_node* paragraph) {
    cmark_node* formula = nullptr;
    for (cmark_node* child = cmark_node_first_child(paragraph); child; child = cmark_node_next(child)) {
        if (is_formula(child, &display_tag) && formula == nullptr) {
            formula = child;
        } else if (!is_blank_inline(child)) {
            return nullptr;
        }
    }
    return formula;
}

// A display block of this markup, in the tree's memory.
cmark_node* display_block(cmark_node* near, const std::string& markup) {
    cmark_node* block = cmark_node_new_with_mem(CMARK_NODE_CUSTOM_BLOCK, cmark_node_mem(near));
    cmark_node_set_on_enter(block, markup.c_str());
    cmark_node_set_on_exit(block, "");
    return block;
}

}  // namespace

void begin_math_pass() { scans = Scans{}; }

cmark_syntax_extension* math_extension() {
    static cmark_syntax_extension* extension = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        extension = cmark_syntax_extension_new("math");
        cmark_syntax_extension_set_match_inline_func(extension, match_math);
        cmark_mem* mem = cmark_get_default_mem_allocator();
        cmark_llist* special = cmark_llist_append(mem, nullptr, reinterpret_cast<void*>(static_cast<std::uintptr_t>('$')));
        cmark_syntax_extension_set_special_inline_chars(extension, special);
    });
    return extension;
}

void finish_math(cmark_node* root) {
    std::vector<cmark_node*> paragraphs;
    {
        cmark_iter* it = cmark_iter_new(root);
        for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
            cmark_node* node = cmark_iter_get_node(it);
            if (ev == CMARK_EVENT_ENTER && cmark_node_get_type(node) == CMARK_NODE_PARAGRAPH && lone_display(node)) {
                paragraphs.push_back(node);
            }
        }
        cmark_iter_free(it);
    }
    for (cmark_node* paragraph : paragraphs) {
        // The formula's escaped TeX, between the inline form's tags.
        std::string_view span = cmark_node_get_on_enter(lone_display(paragraph));
        std::string_view escaped = span.substr(kDisplaySpanOpen.size(), span.size() - kDisplaySpanOpen.size() - kSpanClose.size());
        std::string markup;
        markup.reserve(kDisplayOpen.size() + escaped.size() + kDisplayClose.size());
        markup.append(kDisplayOpen).append(escaped).append(kDisplayClose);
        cmark_node* block = display_block(paragraph, markup);
        cmark_node_replace(paragraph, block);
        cmark_node_free(paragraph);
    }
}

bool is_math_fence(cmark_node* code_block) {
    const char* info = cmark_node_get_fence_info(code_block);
    if (info == nullptr) return false;
    std::string_view word(info);
    word = word.substr(0, word.find_first_of(" \t"));
    if (word.size() != 4) return false;
    for (std::size_t i = 0; i < 4; ++i) {
        if ((word[i] | 0x20) != "math"[i]) return false;
    }
    return true;
}

void fence_to_display(cmark_node* code_block) {
    const char* literal = cmark_node_get_literal(code_block);
    std::string_view tex = literal ? literal : "";
    if (tex.ends_with('\n')) tex.remove_suffix(1);
    cmark_node* block = display_block(code_block, formula_markup(kDisplayOpen, tex, kDisplayClose));
    cmark_node_replace(code_block, block);
    cmark_node_free(code_block);
}

}  // namespace sablet::markdown
