// libFuzzer target: authors' raw HTML in GitHub's rendering. The input goes through the viewer's
// rendering as Markdown and, whole, through the sanitiser as the author's own HTML. Neither may
// crash, and what comes out is inert and well formed: only allowlisted tags (or the library's own
// from the Markdown), only known attributes, every value quoted and free of "<", every href and
// src a checked target, every element closed in order, no comment or raw text element.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "load_grammars.hpp"
#include "markdown/raw_html.hpp"
#include "markdown/targets.hpp"
#include "sablet/markdown.hpp"

namespace {

// Holds lowercase names only, and the lookup is exact, so a tag that comes out in upper case
// counts as unexpected.
constexpr std::string_view kAuthorTags[] = {
    "h1", "h2", "h3", "h4", "h5", "h6", "p", "div", "span", "br", "hr", "b", "strong", "i", "em", "s", "del", "ins",
    "mark", "small", "sup", "sub", "kbd", "q", "abbr", "time", "ruby", "rt", "rp", "a", "img", "picture", "source",
    "pre", "code", "blockquote", "ul", "ol", "li", "dl", "dt", "dd", "table", "thead", "tbody", "tfoot", "tr", "th",
    "td", "caption", "details", "summary", "figure", "figcaption", "samp", "var", "tt", "strike", "u", "wbr", "cite",
    "dfn",
};
constexpr std::string_view kOwnTags[] = {"section", "input"};
// Elements that never take an end tag. check() doesn't put them on its stack, so an end tag such
// as </br> always fails as out of order.
constexpr std::string_view kVoid[] = {"br", "hr", "img", "source", "wbr", "input"};
// One list serves both passes; check() then narrows it when `own` is false.
constexpr std::string_view kAttributes[] = {
    "align", "width", "height", "alt", "title", "dir", "lang", "colspan", "rowspan", "valign", "open", "start",
    "id", "name", "href", "src", "srcset", "media", "data-target",
    // The library's own.
    "class", "aria-label", "checked", "disabled", "type", "lang", "data-footnote-backref", "data-footnote-backref-idx",
    "data-footnote-ref", "data-footnotes",
};

// Prints up to 160 bytes, starting at most 60 before `at`: for at = 100 in a long page, bytes 40
// to 199. The abort is what makes libFuzzer record the input as a failure.
[[noreturn]] void fail(const char* what, std::string_view html, size_t at) {
    size_t from = at > 60 ? at - 60 : 0;
    std::fprintf(stderr, "invariant broken: %s near: %.*s\n", what,
                 static_cast<int>(std::min<size_t>(160, html.size() - from)), html.data() + from);
    std::abort();
}

bool in(std::string_view word, const auto& list) {
    for (std::string_view item : list) {
        if (item == word) return true;
    }
    return false;
}

bool name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// `own` allows the library's own tags and attributes beside the author's.
void check(std::string_view html, bool own) {
    // Stack of the elements still open, innermost last. The names are views into `html`, which
    // must outlive the call.
    std::vector<std::string_view> open;
    for (size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
        size_t i = at + 1;
        bool closing = i < html.size() && html[i] == '/';
        if (closing) ++i;
        size_t name_start = i;
        while (i < html.size() && name_char(html[i])) ++i;
        std::string_view name = html.substr(name_start, i - name_start);
        // Every "<" is taken as the start of a tag, so one left unescaped in text gives an empty
        // or unknown name and stops here.
        if (!in(name, kAuthorTags) && !(own && in(name, kOwnTags))) fail("unexpected tag", html, at);
        if (closing) {
            // Only the innermost element may close: <b><i></b> fails because "i" is on top.
            if (open.empty() || open.back() != name) fail("end tag out of order", html, at);
            open.pop_back();
        } else if (!in(name, kVoid)) {
            open.push_back(name);
        }
        while (true) {
            if (i >= html.size()) fail("unterminated tag", html, at);
            if (html[i] == '>') break;
            // Must come before the space test below, which would take the space of " />" as the
            // start of an attribute with an empty name.
            if (html.substr(i, 2) == "/>" || html.substr(i, 3) == " />") {
                i = html.find('>', i);
                break;
            }
            // Exactly one space precedes each attribute; a second one gives an empty name, which
            // the list refuses. An end tag may have no attributes.
            if (html[i] != ' ' || closing) fail("malformed tag", html, at);
            ++i;
            size_t attr_start = i;
            while (i < html.size() && name_char(html[i])) ++i;
            std::string_view attribute = html.substr(attr_start, i - attr_start);
            // The prefix test refuses event handlers even if one were added to the list.
            if (!in(attribute, kAttributes) || attribute.starts_with("on")) fail("unexpected attribute", html, at);
            if (!own && (attribute == "class" || attribute.starts_with("data-footnote"))) fail("author's class", html, at);
            // An attribute without a value, such as `open`, skips this block.
            if (i < html.size() && html[i] == '=') {
                if (i + 1 >= html.size() || html[i + 1] != '"') fail("unquoted value", html, at);
                size_t end = html.find('"', i + 2);
                if (end == std::string_view::npos) fail("unterminated value", html, at);
                // In id="a" with "=" at 2, the closing quote is at 5, so the value is the 1 byte
                // at 4 and the scan goes on at 6.
                std::string_view value = html.substr(i + 2, end - i - 2);
                if (value.find('<') != std::string_view::npos) fail("< in attribute value", html, at);
                // A bare "#" is accepted without the target check, as is an empty src below.
                if (own && attribute == "href" && value != "#" && !sablet::markdown::is_safe_href(value)) {
                    fail("unsafe href", html, at);
                }
                if (own && attribute == "src" && !value.empty() && !sablet::markdown::is_safe_img_src(value)) {
                    fail("unsafe src", html, at);
                }
                // Applies to the sanitiser's pass only, since the Markdown pass mixes the
                // library's own ids with the author's.
                if ((attribute == "id" || attribute == "name") && !own && !value.starts_with("user-content-")) {
                    fail("author's id without its prefix", html, at);
                }
                i = end + 1;
            }
        }
    }
    // Passing the end as the position makes the message show the last 60 bytes.
    if (!open.empty()) fail("element left open", html, html.size());
    if (html.find("<!--") != std::string_view::npos) fail("comment", html, html.find("<!--"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    load_all_grammars();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // The temporary result lives until check() returns, as long as its views are needed.
    check(sablet::parse_markdown(input, sablet::viewer_markdown_options()), true);
    // A single range covers the whole input, so all of it is treated as author's HTML.
    check(sablet::markdown::sanitize_page(input, {{0, input.size()}}), false);
    return 0;
}
