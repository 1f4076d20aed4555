// Conformance with the CommonMark examples (npm package commonmark-spec).
//
// Every example must render exactly as its expected HTML once our intended differences are
// applied to that expected HTML:
//   - raw HTML is removed: each HTML block and inline HTML node of the document (found by the
//     parser) is cut out of the expected text, in document order;
//   - href/src values go through the same target checks as our output.
// Examples listed in kKnownDifferences differ for the reason given there and must give exactly the
// HTML written there; any other difference fails the test.
#include <cmark-gfm.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "markdown/targets.hpp"
#include "sablet/markdown.hpp"

namespace {

struct Example {
    int number;
    std::string section;
    std::string markdown;
    std::string html;
};

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
}

std::vector<Example> load_examples() {
    std::ifstream in(std::string(QUILLORA_NODE_MODULES) + "/commonmark-spec/spec.txt");
    std::vector<Example> examples;
    if (!in) return examples;
    const std::string fence(32, '`');
    std::string line, section;
    enum { kOutside, kMarkdown, kHtml } state = kOutside;
    Example current;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (state == kOutside) {
            if (line == "<!-- END TESTS -->") break;
            if (line == fence + " example") {
                current = Example{static_cast<int>(examples.size()) + 1, section, {}, {}};
                state = kMarkdown;
            } else if (line.starts_with("#")) {
                size_t hashes = line.find_first_not_of('#');
                if (hashes != std::string::npos && hashes <= 6 && line[hashes] == ' ') {
                    section = line.substr(line.find_first_not_of(' ', hashes));
                }
            }
        } else if (state == kMarkdown) {
            if (line == ".") {
                state = kHtml;
            } else {
                current.markdown += line + "\n";
            }
        } else if (line == fence) {
            replace_all(current.markdown, "\u2192", "\t");
            replace_all(current.html, "\u2192", "\t");
            examples.push_back(current);
            state = kOutside;
        } else {
            current.html += line + "\n";
        }
    }
    return examples;
}

// The literals of the document's raw HTML nodes, in document order.
std::vector<std::string> raw_html_literals(const std::string& markdown) {
    std::vector<std::string> literals;
    cmark_node* doc = cmark_parse_document(markdown.data(), markdown.size(), CMARK_OPT_DEFAULT);
    cmark_iter* it = cmark_iter_new(doc);
    for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(it);
        cmark_node_type type = cmark_node_get_type(node);
        if (ev == CMARK_EVENT_ENTER && (type == CMARK_NODE_HTML_BLOCK || type == CMARK_NODE_HTML_INLINE)) {
            literals.emplace_back(cmark_node_get_literal(node));
        }
    }
    cmark_iter_free(it);
    cmark_node_free(doc);
    return literals;
}

std::string expected_for(const Example& example) {
    std::string html = example.html;
    size_t cursor = 0;
    for (const std::string& literal : raw_html_literals(example.markdown)) {
        size_t at = html.find(literal, cursor);
        if (at == std::string::npos) continue;  // shows up as a difference below
        html.erase(at, literal.size());
        cursor = at;
    }
    return sablet::markdown::rewrite_attributes(html);
}

// Examples whose output differs from the transformed expectation, and why. The parser is the
// 0.29 GitHub-flavoured one; the examples are from CommonMark 0.31.2.
struct KnownDifference {
    const char* reason;
    const char* html;  // what we write instead
};
constexpr const char* kNestedStrong =
    "the parser folds strong emphasis nested directly in strong emphasis into one (its guard against quadratic nesting); it reads the same";
const std::map<int, KnownDifference> kKnownDifferences = {
    {28, {"0.29 decodes numeric references of more than 7 digits (as U+FFFD); 0.31 leaves them as text",
          "<p>&amp;nbsp &amp;x; &amp;#; &amp;#x;\n\xEF\xBF\xBD\n&amp;#abcdef0;\n&amp;ThisIsNotDefined; &amp;hi?;</p>\n"}},
    {175, {"raw HTML removed: a list item whose only block was an HTML block is empty", "<ul>\n<li></li>\n<li>foo</li>\n</ul>\n"}},
    {354, {"0.31 counts currency symbols as punctuation for emphasis flanking; 0.29 does not",
           "<p>*$*alpha.</p>\n<p><em>\xC2\xA3</em>bravo.</p>\n<p><em>\xE2\x82\xAC</em>charlie.</p>\n"}},
    {389, {kNestedStrong, "<p><strong>foo, bar, baz</strong></p>\n"}},
    {417, {kNestedStrong, "<p>foo<strong>bar</strong>***baz</p>\n"}},
    {425, {kNestedStrong, "<p><strong>foo bar baz</strong></p>\n"}},
    {426, {kNestedStrong, "<p><strong>foo bar</strong></p>\n"}},
    {427, {kNestedStrong, "<p><strong>foo bar</strong></p>\n"}},
    {464, {kNestedStrong, "<p><strong>foo</strong></p>\n"}},
    {465, {kNestedStrong, "<p><strong>foo</strong></p>\n"}},
    {466, {kNestedStrong, "<p><strong>foo</strong></p>\n"}},
    {468, {kNestedStrong, "<p><em><strong>foo</strong></em></p>\n"}},
};

// Highlighting is an intended difference: a block in a known language carries spans and the
// "highlight" wrapper. Without them it must be exactly the writer's plain block.
std::string without_highlighting(std::string html) {
    for (size_t at; (at = html.find("<div class=\"highlight\"><pre>")) != std::string::npos;) {
        size_t end = html.find("</code></pre></div>", at);
        if (end == std::string::npos) break;
        std::string block = html.substr(at, end + 19 - at);
        std::string plain;
        for (size_t i = 0; i < block.size();) {
            if (block.compare(i, 5, "<span") == 0 || block.compare(i, 7, "</span>") == 0) {
                i = block.find('>', i) + 1;
            } else {
                plain += block[i++];
            }
        }
        plain = plain.substr(std::string("<div class=\"highlight\">").size());
        plain.resize(plain.size() - std::string("</div>").size());
        html.replace(at, block.size(), plain);
    }
    return html;
}

TEST(CommonMarkExamples, AllPassWithOurIntendedDifferences) {
    std::vector<Example> examples = load_examples();
    ASSERT_EQ(examples.size(), 652u) << "commonmark-spec not installed? run scripts/setup";
    for (const Example& example : examples) {
        std::string actual = without_highlighting(sablet::parse_markdown(example.markdown));
        std::string expected = expected_for(example);
        auto known = kKnownDifferences.find(example.number);
        if (known != kKnownDifferences.end()) {
            EXPECT_NE(actual, expected) << "example " << example.number << " now passes; drop it from the list";
            EXPECT_EQ(actual, known->second.html) << "example " << example.number << ": " << known->second.reason;
        } else {
            EXPECT_EQ(actual, expected) << "example " << example.number << " (" << example.section << ")\n"
                                        << "markdown:\n" << example.markdown;
        }
    }
}

}  // namespace
