// libFuzzer target: Markdown rendering never crashes, and its output carries no markup that the
// document could have smuggled in: every tag is one the writer itself produces, with only the
// writer's attributes, all quoted, and every href/src value passes the target checks. The
// viewer's rendering of the same input (front matter, alerts, emoji, bare URLs, math, authors'
// HTML through the allowlist, which fuzz_raw_html checks) must not crash either.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "load_grammars.hpp"
#include "markdown/targets.hpp"
#include "sablet/markdown.hpp"

namespace {

// Matching is exact and in lower case, so a tag the writer newly emits has to be added here or the
// first document that produces it aborts the run.
constexpr std::string_view kTags[] = {
    "a",  "blockquote", "br", "code", "del", "div", "em", "h1", "h2",    "h3",    "h4",    "h5", "h6", "hr",
    "img", "input", "li", "ol", "p", "pre", "section", "span", "strong", "sup", "table", "tbody", "td", "th",
    "thead", "tr", "ul",
};

[[noreturn]] void fail(const char* what, std::string_view html, size_t at) {
    // Shows up to 60 bytes before the offending tag and 160 in all: with at = 100 and 120 bytes of
    // output, it prints the 80 bytes from 40 on. The explicit precision is needed because a
    // string_view has no terminating null.
    size_t from = at > 60 ? at - 60 : 0;
    std::fprintf(stderr, "invariant broken: %s near: %.*s\n", what, static_cast<int>(std::min<size_t>(160, html.size() - from)),
                 html.data() + from);
    std::abort();
}

constexpr std::string_view kAttributes[] = {
    "align", "alt", "aria-hidden", "aria-label", "checked", "class", "data-footnote-backref", "data-footnote-backref-idx", "data-footnote-ref",
    "data-footnotes", "data-target", "disabled", "href", "id", "src", "start", "title", "type",
};

bool in(std::string_view word, const auto& list) {
    for (std::string_view item : list) {
        if (item == word) return true;
    }
    return false;
}

bool name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// Every tag is a known element with known attributes, all values quoted.
void check_tags(std::string_view html) {
    // A raw '<' in text is taken for a tag too, so text that was not escaped fails on its name.
    for (size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
        size_t i = at + 1;
        bool closing = i < html.size() && html[i] == '/';
        if (closing) ++i;
        size_t name_start = i;
        while (i < html.size() && name_char(html[i])) ++i;
        // An empty name, as in "< b", is not in the list and fails here as well.
        if (!in(html.substr(name_start, i - name_start), kTags)) fail("unexpected tag", html, at);
        while (true) {
            if (i >= html.size()) fail("unterminated tag", html, at);
            if (html[i] == '>') break;
            // Tested before the attribute branch, which would otherwise take the space of " />"
            // for the start of an attribute with an empty name.
            if (html.substr(i, 2) == "/>" || html.substr(i, 3) == " />") {
                i = html.find('>', i);
                break;
            }
            // Attributes need a space before them, and a closing tag may have none.
            if (html[i] != ' ' || closing) fail("malformed tag", html, at);
            ++i;
            size_t attr_start = i;
            while (i < html.size() && name_char(html[i])) ++i;
            std::string_view attribute = html.substr(attr_start, i - attr_start);
            if (!in(attribute, kAttributes)) fail("unexpected attribute", html, at);
            // An attribute without '=' is accepted bare, as in "checked".
            if (i < html.size() && html[i] == '=') {
                if (i + 1 >= html.size() || html[i + 1] != '"') fail("unquoted value", html, at);
                // In <a href="#">, i is 7 at the '=', the value starts at 9, end is 10, and the
                // scan resumes at 11 on the '>'.
                size_t end = html.find('"', i + 2);
                if (end == std::string_view::npos) fail("unterminated value", html, at);
                std::string_view value = html.substr(i + 2, end - i - 2);
                if (value.find('<') != std::string_view::npos) fail("< in attribute value", html, at);
                if (attribute == "href" && value != "#" && !sablet::markdown::is_safe_href(value)) {
                    fail("unsafe href", html, at);
                }
                // An empty src passes without the target check; an empty href does not.
                if (attribute == "src" && !value.empty() && !sablet::markdown::is_safe_img_src(value)) {
                    fail("unsafe src", html, at);
                }
                i = end + 1;
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    load_all_grammars();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    check_tags(sablet::parse_markdown(input));
    sablet::parse_markdown(input, sablet::viewer_markdown_options());
    return 0;
}
