#include "markdown/raw_html.hpp"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace sablet::markdown {
namespace {

// ---------------------------------------------------------------------------------------------
// What the library itself writes beyond what an author may: the attributes its own elements keep
// (space-separated), as written. An element the library writes is kept when an author's would be
// or when it is listed here; its attributes are those an author's may have plus these. Markup a
// new part of the writer adds goes here, and nowhere else.
struct OwnMarkup {
    GumboTag tag;
    std::string_view attributes;
};
constexpr std::array kOwnMarkup{
    // Footnotes: references, the section of definitions and the links back.
    OwnMarkup{GUMBO_TAG_SECTION, "class data-footnotes"},
    OwnMarkup{GUMBO_TAG_SUP, "class"},
    OwnMarkup{GUMBO_TAG_A, "class id data-footnote-ref data-footnote-backref data-footnote-backref-idx aria-label"},
    OwnMarkup{GUMBO_TAG_LI, "class id"},
    // Task lists' boxes.
    OwnMarkup{GUMBO_TAG_INPUT, "type checked disabled"},
    // Highlighted and plain code: the block, its language and the highlighter's token spans.
    OwnMarkup{GUMBO_TAG_DIV, "class"},
    OwnMarkup{GUMBO_TAG_PRE, "class lang"},
    OwnMarkup{GUMBO_TAG_CODE, "class"},
    OwnMarkup{GUMBO_TAG_SPAN, "class aria-hidden"},
    // Alerts' titles, math marks, the front-matter table and headings' anchors.
    OwnMarkup{GUMBO_TAG_P, "class"},
    OwnMarkup{GUMBO_TAG_TABLE, "class"},
    OwnMarkup{GUMBO_TAG_H1, "id class"},
    OwnMarkup{GUMBO_TAG_H2, "id class"},
    OwnMarkup{GUMBO_TAG_H3, "id class"},
    OwnMarkup{GUMBO_TAG_H4, "id class"},
    OwnMarkup{GUMBO_TAG_H5, "id class"},
    OwnMarkup{GUMBO_TAG_H6, "id class"},
};
// ---------------------------------------------------------------------------------------------

// The elements GitHub keeps in authors' HTML.
bool author_element(GumboTag tag) {
    switch (tag) {
        case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5:
        case GUMBO_TAG_H6: case GUMBO_TAG_P: case GUMBO_TAG_DIV: case GUMBO_TAG_SPAN: case GUMBO_TAG_BR:
        case GUMBO_TAG_HR: case GUMBO_TAG_B: case GUMBO_TAG_STRONG: case GUMBO_TAG_I: case GUMBO_TAG_EM:
        case GUMBO_TAG_S: case GUMBO_TAG_DEL: case GUMBO_TAG_INS: case GUMBO_TAG_MARK: case GUMBO_TAG_SMALL:
        case GUMBO_TAG_SUP: case GUMBO_TAG_SUB: case GUMBO_TAG_KBD: case GUMBO_TAG_Q: case GUMBO_TAG_ABBR:
        case GUMBO_TAG_TIME: case GUMBO_TAG_RUBY: case GUMBO_TAG_RT: case GUMBO_TAG_RP: case GUMBO_TAG_A:
        case GUMBO_TAG_IMG: case GUMBO_TAG_SOURCE: case GUMBO_TAG_PRE: case GUMBO_TAG_CODE:
        case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_UL: case GUMBO_TAG_OL: case GUMBO_TAG_LI: case GUMBO_TAG_DL:
        case GUMBO_TAG_DT: case GUMBO_TAG_DD: case GUMBO_TAG_TABLE: case GUMBO_TAG_THEAD: case GUMBO_TAG_TBODY:
        case GUMBO_TAG_TFOOT: case GUMBO_TAG_TR: case GUMBO_TAG_TH: case GUMBO_TAG_TD: case GUMBO_TAG_CAPTION:
        case GUMBO_TAG_DETAILS: case GUMBO_TAG_SUMMARY: case GUMBO_TAG_FIGURE: case GUMBO_TAG_FIGCAPTION:
        case GUMBO_TAG_SAMP: case GUMBO_TAG_VAR: case GUMBO_TAG_TT: case GUMBO_TAG_STRIKE: case GUMBO_TAG_U:
        case GUMBO_TAG_WBR: case GUMBO_TAG_CITE: case GUMBO_TAG_DFN:
            return true;
        default:
            return false;
    }
}

// Elements that go with everything in them: what they hold is never shown to a reader (or, for
// a template, is not even in the document), is media's fallback, or is where the HTML, SVG and
// MathML namespaces meet, SVG and MathML names written as HTML among them (as DOMPurify does).
bool dropped_with_content(GumboTag tag) {
    switch (tag) {
        case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE: case GUMBO_TAG_TEMPLATE: case GUMBO_TAG_IFRAME:
        case GUMBO_TAG_NOEMBED: case GUMBO_TAG_NOFRAMES: case GUMBO_TAG_NOSCRIPT: case GUMBO_TAG_TITLE:
        case GUMBO_TAG_HEAD: case GUMBO_TAG_XMP: case GUMBO_TAG_PLAINTEXT: case GUMBO_TAG_AUDIO: case GUMBO_TAG_VIDEO:
        case GUMBO_TAG_COLGROUP: case GUMBO_TAG_SVG: case GUMBO_TAG_MATH: case GUMBO_TAG_MI: case GUMBO_TAG_MO:
        case GUMBO_TAG_MN: case GUMBO_TAG_MS: case GUMBO_TAG_MTEXT: case GUMBO_TAG_MGLYPH: case GUMBO_TAG_MALIGNMARK:
        case GUMBO_TAG_ANNOTATION_XML: case GUMBO_TAG_FOREIGNOBJECT: case GUMBO_TAG_DESC:
            return true;
        default:
            return false;
    }
}

bool void_element(GumboTag tag) {
    switch (tag) {
        case GUMBO_TAG_BR: case GUMBO_TAG_HR: case GUMBO_TAG_IMG: case GUMBO_TAG_SOURCE: case GUMBO_TAG_WBR:
        case GUMBO_TAG_INPUT:
            return true;
        default:
            return false;
    }
}

// Whether an element the parser names no tag of its own was written with this (lower-case)
// name: <picture>, which the parser predates and parses as the standard does (an element with
// no rules of its own), and the library's stand-in for a code block.
bool is_named(const GumboElement& element, std::string_view wanted) {
    if (element.tag != GUMBO_TAG_UNKNOWN || element.original_tag.data == nullptr) return false;
    GumboStringPiece name = element.original_tag;
    gumbo_tag_from_original_text(&name);
    std::string_view text(name.data, name.length);
    if (text.size() != wanted.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != wanted[i]) return false;
    }
    return true;
}

// The element a code placeholder stands as while the page is parsed.
constexpr std::string_view kCodeElement = "sablet-code";

enum class Url { Bad, Remote, Mail, Relative };

// What a URL attribute's value is once the browser's URL parser has trimmed it: leading and
// trailing C0 controls and spaces go, and tabs and line breaks anywhere.
std::string url_as_parsed(std::string_view value) {
    std::size_t begin = 0, end = value.size();
    while (begin < end && static_cast<unsigned char>(value[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(value[end - 1]) <= 0x20) --end;
    std::string url;
    url.reserve(end - begin);
    for (char c : value.substr(begin, end - begin)) {
        if (c != '\t' && c != '\n' && c != '\r') url.push_back(c);
    }
    return url;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

Url url_kind(std::string_view url) {
    if (url.empty()) return Url::Bad;
    if (url.starts_with("//") || url.starts_with("\\\\") || url.starts_with("/\\") || url.starts_with("\\/")) {
        return Url::Bad;  // another host with the page's own scheme
    }
    if (!is_alpha(url.front())) return Url::Relative;
    std::size_t i = 1;
    while (i < url.size() && (is_alpha(url[i]) || (url[i] >= '0' && url[i] <= '9') || url[i] == '+' ||
                              url[i] == '-' || url[i] == '.')) {
        ++i;
    }
    if (i == url.size() || url[i] != ':') return Url::Relative;
    std::string scheme(url.substr(0, i));
    for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (scheme == "http" || scheme == "https") return Url::Remote;
    if (scheme == "mailto") return Url::Mail;
    return Url::Bad;
}

// A srcset value with only its http and https candidates, in the browser's own reading: a
// candidate's URL runs to the next white space (trailing commas are not part of it) and its
// descriptors to the next comma outside parentheses. The first relative candidate, if any, is
// given in `relative`.
std::string remote_srcset(std::string_view value, std::string& relative) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    std::string kept;
    std::size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && (space(value[i]) || value[i] == ',')) ++i;
        if (i >= value.size()) break;
        std::size_t url_begin = i;
        while (i < value.size() && !space(value[i])) ++i;
        std::string_view url = value.substr(url_begin, i - url_begin);
        std::string_view descriptors;
        if (url.ends_with(',')) {
            while (url.ends_with(',')) url.remove_suffix(1);
        } else {
            std::size_t d_begin = i;
            int depth = 0;
            while (i < value.size() && !(value[i] == ',' && depth == 0)) {
                if (value[i] == '(') ++depth;
                if (value[i] == ')' && depth > 0) --depth;
                ++i;
            }
            descriptors = value.substr(d_begin, i - d_begin);
            while (!descriptors.empty() && space(descriptors.front())) descriptors.remove_prefix(1);
            while (!descriptors.empty() && space(descriptors.back())) descriptors.remove_suffix(1);
        }
        Url kind = url_kind(url);
        if (kind == Url::Remote) {
            if (!kept.empty()) kept += ", ";
            kept += url;
            if (!descriptors.empty()) {
                kept.push_back(' ');
                kept += descriptors;
            }
        } else if (kind == Url::Relative && relative.empty()) {
            relative = url;
        }
    }
    return kept;
}

bool listed(std::string_view list, std::string_view name) {
    std::size_t at = 0;
    while (at < list.size()) {
        std::size_t space = list.find(' ', at);
        if (space == std::string_view::npos) space = list.size();
        if (list.substr(at, space - at) == name) return true;
        at = space + 1;
    }
    return false;
}

bool own_attribute(GumboTag tag, std::string_view name) {
    for (const OwnMarkup& own : kOwnMarkup) {
        if (own.tag == tag && listed(own.attributes, name)) return true;
    }
    return false;
}

bool own_element(GumboTag tag) {
    return std::any_of(kOwnMarkup.begin(), kOwnMarkup.end(), [tag](const OwnMarkup& own) { return own.tag == tag; });
}

constexpr std::string_view kAuthorAttributes = "align width height alt title dir lang colspan rowspan valign open start";

void escape_into(std::string& out, std::string_view text, bool attribute) {
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"':
                if (attribute) out += "&quot;";
                else out.push_back(c);
                break;
            default: out.push_back(c);
        }
    }
}

void attribute_into(std::string& out, std::string_view name, std::string_view value) {
    out.push_back(' ');
    out += name;
    out += "=\"";
    escape_into(out, value, true);
    out.push_back('"');
}

// The parse tree's memory, handed back whole: the parser's own teardown walks the tree
// recursively, which a deeply nested document would take past the stack.
class ParseArena {
public:
    ~ParseArena() {
        for (void* block : blocks_) std::free(block);
    }
    static void* allocate(void* self, std::size_t size) { return static_cast<ParseArena*>(self)->take(size); }
    static void release(void*, void*) {}

private:
    static constexpr std::size_t kBlockBytes = 1u << 20;
    std::vector<void*> blocks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;

    void* take(std::size_t size) {
        size = (size + 15) & ~static_cast<std::size_t>(15);
        if (size > left_) {
            std::size_t block_size = std::max(size, kBlockBytes);
            void* block = std::malloc(block_size);
            if (block == nullptr) std::abort();
            blocks_.push_back(block);
            next_ = static_cast<char*>(block);
            left_ = block_size;
        }
        void* at = next_;
        next_ += size;
        left_ -= size;
        return at;
    }
};

// Kept elements nest at most this deep; deeper ones give their content to the level above, as
// Markdown's own nesting does.
constexpr std::size_t kMaxKeptDepth = 100;

class Writer {
public:
    Writer(std::string_view page, const std::vector<AuthoredRange>& authored, std::optional<CodePlaceholders> code)
        : page_(page), authored_(authored), code_(code) {
        out_.reserve(page.size() + page.size() / 8);
    }

    std::string write(const GumboNode* root) {
        push_children(root, {});
        while (!frames_.empty()) {
            Frame& frame = frames_.back();
            if (frame.next == frame.children->length) {
                out_ += frame.end_tag;
                if (!frame.end_tag.empty()) --depth_;
                frames_.pop_back();
                continue;
            }
            const auto* node = static_cast<const GumboNode*>(frame.children->data[frame.next++]);
            if (!rest_swallowed_) visit(node);
        }
        return std::move(out_);
    }

private:
    struct Frame {
        const GumboVector* children;
        unsigned next;
        std::string end_tag;  // empty when the element itself was not written
    };
    std::string_view page_;
    const std::vector<AuthoredRange>& authored_;
    std::optional<CodePlaceholders> code_;
    std::string out_;
    std::vector<Frame> frames_;
    std::size_t depth_ = 0;
    bool rest_swallowed_ = false;

    void push_children(const GumboNode* node, std::string end_tag) {
        const GumboVector* children = node->type == GUMBO_NODE_DOCUMENT ? &node->v.document.children
                                                                         : &node->v.element.children;
        frames_.push_back({children, 0, std::move(end_tag)});
    }

    // Whether the element's start tag was the author's: parser-made elements count as the
    // author's, which keeps the allowlist the default.
    bool authored(const GumboElement& element) const {
        if (element.original_tag.data == nullptr || element.original_tag.length == 0) return true;
        if (element.original_tag.data < page_.data() || element.original_tag.data >= page_.data() + page_.size()) {
            return true;
        }
        std::size_t at = static_cast<std::size_t>(element.original_tag.data - page_.data());
        auto after = std::upper_bound(authored_.begin(), authored_.end(), at,
                                      [](std::size_t pos, const AuthoredRange& r) { return pos < r.begin; });
        return after != authored_.begin() && at < std::prev(after)->end;
    }

    void visit(const GumboNode* node) {
        switch (node->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_CDATA:
            case GUMBO_NODE_WHITESPACE:
                escape_into(out_, node->v.text.text, false);
                return;
            case GUMBO_NODE_TEMPLATE:
                // A template left open holds all that follows, in a browser: the parser does not
                // always see it so (inside a table), and nothing after it is written.
                if (node->v.element.original_end_tag.length == 0) rest_swallowed_ = true;
                return;
            case GUMBO_NODE_COMMENT:
            case GUMBO_NODE_DOCUMENT:
                return;
            case GUMBO_NODE_ELEMENT:
                break;
        }
        const GumboElement& element = node->v.element;
        // SVG and MathML go whole, with the HTML their integration points may hold: what the
        // page would make of them is where namespace confusion lives.
        bool html = element.tag_namespace == GUMBO_NAMESPACE_HTML;
        if (!html || dropped_with_content(element.tag)) return;
        bool by_author = authored(element);
        if (code_ && !by_author && is_named(element, kCodeElement)) {
            const GumboAttribute* index = gumbo_get_attribute(&element.attributes, "n");
            if (index != nullptr) {
                code_->present->push_back(std::strtoull(index->value, nullptr, 10));
                out_.push_back(code_->byte);
            }
            return;
        }
        bool picture = is_named(element, "picture");
        bool keep = depth_ < kMaxKeptDepth &&
                    !(node->parse_flags & GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT) &&
                    (picture || author_element(element.tag) || (!by_author && own_element(element.tag)));
        if (!keep) {
            push_children(node, {});
            return;
        }
        std::string_view name = picture ? std::string_view("picture") : gumbo_normalized_tagname(element.tag);
        out_.push_back('<');
        out_ += name;
        attributes(element, by_author);
        out_.push_back('>');
        if (void_element(element.tag)) return;
        if (element.tag == GUMBO_TAG_PRE && element.children.length > 0) {
            // The parser drops a line break right after <pre>: one that belongs to the text stays.
            const auto* first = static_cast<const GumboNode*>(element.children.data[0]);
            if ((first->type == GUMBO_NODE_TEXT || first->type == GUMBO_NODE_WHITESPACE) &&
                first->v.text.text[0] == '\n') {
                out_.push_back('\n');
            }
        }
        ++depth_;
        push_children(node, "</" + std::string(name) + ">");
    }

    void attributes(const GumboElement& element, bool by_author) {
        for (unsigned i = 0; i < element.attributes.length; ++i) {
            const auto* attr = static_cast<const GumboAttribute*>(element.attributes.data[i]);
            if (attr->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE) continue;
            std::string_view name = attr->name;
            std::string_view value = attr->value;
            if (!by_author) {
                if (listed(kAuthorAttributes, name) || own_attribute(element.tag, name) ||
                    (name == "href" && element.tag == GUMBO_TAG_A) || (name == "src" && element.tag == GUMBO_TAG_IMG) ||
                    (name == "alt" && element.tag == GUMBO_TAG_IMG)) {
                    attribute_into(out_, name, value);
                }
                continue;
            }
            author_attribute(element.tag, name, value);
        }
    }

    void author_attribute(GumboTag tag, std::string_view name, std::string_view value) {
        if (name == "id" || name == "name") {
            if (!value.empty()) attribute_into(out_, name, "user-content-" + std::string(value));
        } else if (name == "href") {
            if (tag != GUMBO_TAG_A) return;
            std::string url = url_as_parsed(value);
            Url kind = url_kind(url);
            if (kind == Url::Remote || kind == Url::Mail || kind == Url::Relative) attribute_into(out_, name, url);
        } else if (name == "src") {
            if (tag != GUMBO_TAG_IMG) return;
            std::string url = url_as_parsed(value);
            Url kind = url_kind(url);
            if (kind == Url::Remote || kind == Url::Relative) attribute_into(out_, name, url);
        } else if (name == "srcset") {
            if (tag != GUMBO_TAG_SOURCE) return;
            std::string relative;
            std::string kept = remote_srcset(value, relative);
            if (!kept.empty()) attribute_into(out_, name, kept);
            else if (!relative.empty()) attribute_into(out_, "data-target", relative);
        } else if (name == "media") {
            if (tag == GUMBO_TAG_SOURCE) attribute_into(out_, name, value);
        } else if (listed(kAuthorAttributes, name)) {
            attribute_into(out_, name, value);
        }
    }
};

bool heading_or_block_tag(std::string_view rest, std::size_t& name_length) {
    // rest starts just after "<"
    if (rest.starts_with("p")) name_length = 1;
    else if (rest.starts_with("li")) name_length = 2;
    else if (rest.size() >= 2 && rest[0] == 'h' && rest[1] >= '1' && rest[1] <= '6') name_length = 2;
    else return false;
    if (rest.size() <= name_length) return false;
    char after = rest[name_length];
    return after == '>' || after == ' ';
}

// Elements whose start tags close an open one of their kind (or that hold nothing): they add no
// depth worth counting.
bool adds_no_depth(std::string_view name) {
    static constexpr std::string_view kNames[] = {"p", "li", "dt", "dd", "tr", "td", "th", "tbody", "thead", "tfoot",
                                                  "option", "optgroup", "rb", "rt", "rp", "br", "hr", "img", "input",
                                                  "source", "wbr", "meta", "link", "base", "col", "area", "embed",
                                                  "param", "track", "keygen"};
    for (std::string_view n : kNames) {
        if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
                return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
            })) {
            return true;
        }
    }
    return false;
}

// The bound of parse_within_bounds: the sum, over the start tags, of how many elements are open
// there. A real README's is a few hundred thousand; this one is parsed in about a tenth of a second.
constexpr std::uint64_t kMaxParseSteps = 50'000'000;

}  // namespace

bool parse_within_bounds(std::string_view page) {
    std::uint64_t depth = 0, steps = 0;
    for (std::size_t at = page.find('<'); at != std::string_view::npos; at = page.find('<', at + 1)) {
        if (at + 1 >= page.size()) break;
        if (page[at + 1] == '/') {
            if (depth > 0) --depth;
            continue;
        }
        if (!is_alpha(page[at + 1])) continue;
        std::size_t end = at + 1;
        while (end < page.size() && (is_alpha(page[end]) || (page[end] >= '0' && page[end] <= '9'))) ++end;
        if (adds_no_depth(page.substr(at + 1, end - at - 1))) continue;
        ++depth;
        steps += depth;
        if (steps > kMaxParseSteps) return false;
    }
    return true;
}

std::string sanitize_page(std::string_view page, const std::vector<AuthoredRange>& authored,
                          std::optional<CodePlaceholders> code) {
    // Parsed as a whole document in standards mode, as the viewer's page is, and written from its
    // body: the content of the viewer's own element, which the author's markup cannot close. (The
    // parser's fragment mode does not let HTML break out of SVG and MathML as browsers do.)
    static constexpr std::string_view kDoctype = "<!DOCTYPE html>";
    std::string buffer;
    buffer.reserve(kDoctype.size() + page.size());
    buffer += kDoctype;
    std::vector<AuthoredRange> shifted;
    shifted.reserve(authored.size());
    // Each code placeholder (never in the author's HTML: its byte is not in the document) becomes
    // its stand-in element, the author's ranges moving along.
    std::size_t pos = 0, next_range = 0, placeholders = 0;
    auto copy_to = [&](std::size_t end) {
        for (; next_range < authored.size() && authored[next_range].begin < end; ++next_range) {
            std::size_t delta = buffer.size() - pos;
            shifted.push_back({authored[next_range].begin + delta, authored[next_range].end + delta});
        }
        buffer.append(page, pos, end - pos);
        pos = end;
    };
    if (code) {
        for (std::size_t at = page.find(code->byte); at != std::string_view::npos; at = page.find(code->byte, at + 1)) {
            copy_to(at);
            buffer += "<sablet-code n=\"" + std::to_string(placeholders++) + "\"></sablet-code>";
            pos = at + 1;
        }
    }
    copy_to(page.size());
    ParseArena arena;
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &ParseArena::allocate;
    options.deallocator = &ParseArena::release;
    options.userdata = &arena;
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, buffer.data(), buffer.size());
    // Freed with the arena.
    const GumboNode* body = nullptr;
    const GumboVector& children = output->root->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY) body = child;
    }
    // A frameset in place of the body holds nothing a reader sees.
    if (body == nullptr) return {};
    return Writer(buffer, shifted, code).write(body);
}

std::optional<char> authored_marker_byte(std::string_view markdown, std::optional<char> taken) {
    for (unsigned byte = 0xFF; byte >= 0xF5; --byte) {
        char c = static_cast<char>(byte);
        if (c != taken && markdown.find(c) == std::string_view::npos) return c;
    }
    for (char c : {'\xC0', '\xC1'}) {
        if (c != taken && markdown.find(c) == std::string_view::npos) return c;
    }
    return std::nullopt;
}

std::string add_auto_direction(std::string_view page) {
    static constexpr std::string_view kDir = " dir=\"auto\"";
    std::string out;
    out.reserve(page.size() + page.size() / 16);
    std::size_t pos = 0;
    while (true) {
        std::size_t lt = page.find('<', pos);
        if (lt == std::string_view::npos) break;
        std::size_t name_length = 0;
        if (!heading_or_block_tag(page.substr(lt + 1), name_length)) {
            out.append(page, pos, lt + 1 - pos);
            pos = lt + 1;
            continue;
        }
        std::size_t gt = page.find('>', lt);
        if (gt == std::string_view::npos) break;
        std::string_view tag = page.substr(lt, gt - lt);
        std::size_t name_end = lt + 1 + name_length;
        out.append(page, pos, name_end - pos);
        if (tag.find(" dir=") == std::string_view::npos) out += kDir;
        pos = name_end;
    }
    out.append(page, pos, std::string_view::npos);
    return out;
}

}  // namespace sablet::markdown
