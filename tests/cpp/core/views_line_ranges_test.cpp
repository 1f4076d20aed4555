// Line ranges of the JSON, YAML and text views: every range is the same lines cut out of the whole
// rendering, wherever it starts (inside a block scalar, deep in nested containers, on either side
// of a kept state, at the first and the last line), and spans never nest deeper than a page holds.
#include "sablet/line_ranges.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "highlight/scope.hpp"
#include "sablet/document.hpp"

namespace {

// A whole rendering's `<pre>` body split into lines as a page's parser splits it, with the tags
// open at each line start: the reference a range must match.
struct Cut {
    std::string body;
    std::vector<size_t> starts;
    std::vector<std::vector<std::string>> open;  // at each start, and at the body's end
    size_t count = 0;
    size_t deepest = 0;  // the most spans open at once

    Cut(std::string_view html, std::string_view head, std::string_view tail) {
        body = std::string(html.substr(head.size(), html.size() - head.size() - tail.size()));
        std::vector<std::string> stack;
        starts.push_back(0);
        open.push_back(stack);
        bool text_since_break = false;
        for (size_t i = 0; i < body.size();) {
            if (body[i] == '<') {
                size_t gt = body.find('>', i);
                if (body[i + 1] == '/') stack.pop_back();
                else stack.push_back(body.substr(i, gt + 1 - i));
                deepest = std::max(deepest, stack.size());
                i = gt + 1;
            } else if (body[i] == '\n' || body[i] == '\r') {
                i += body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n' ? 2 : 1;
                starts.push_back(i);
                open.push_back(stack);
                text_since_break = false;
            } else {
                text_since_break = true;
                ++i;
            }
        }
        open.push_back(stack);
        count = starts.size() - (text_since_break ? 0 : 1);
    }

    std::string lines(size_t first, size_t n) const {
        if (first >= count || n == 0) return {};
        size_t end = std::min(first + n, count);
        std::string out;
        for (const std::string& tag : open[first]) out += tag;
        size_t to = end < starts.size() ? starts[end] : body.size();
        if (end < starts.size()) to -= to >= 2 && body[to - 2] == '\r' && body[to - 1] == '\n' ? 2 : 1;
        out += body.substr(starts[first], to - starts[first]);
        for (size_t i = end < starts.size() ? end : open.size() - 1, k = open[i].size(); k > 0; --k) out += "</span>";
        return out;
    }
};

std::string nested_json() {
    std::string json = "{\"records\": [";
    for (int i = 0; i < 40; ++i) {
        if (i) json += ", ";
        json += "{\"id\": " + std::to_string(i) + ", \"tags\": [\"a<&>\", {\"deep\": [[" + std::to_string(i * 1.5) +
                ", null, true]]}], \"note\": \"line\\nbreak 'q'\"}";
    }
    return json + "], \"end\": {}}";
}

std::string block_scalar_yaml() {
    std::string yaml = "title: long\nlist:\n  - a: 1\n    b: [x, y]\ntext: |\n";
    for (int i = 0; i < 150; ++i) yaml += "  block line " + std::to_string(i) + " with <&> and 'quotes'\n";
    yaml += "after:\n  nested:\n    deeper: \"q\"\n  folded: >\n    one\n    two\n";
    return yaml;
}

// A grammar's rules written as YAML, where the highlighter leaves a flow sequence open at every
// item (the quote inside the brackets runs on to the next item's key): the rule stack grows by a
// frame an item, and the kept states share all but its top.
std::string growing_stack_yaml(int items) {
    std::string yaml;
    for (int i = 0; i < items; ++i) {
        yaml += "  - captures:\n      '1':\n        name: keyword.source.rocq\n      '2':\n        name: entity.name.n" +
                std::to_string(i) + "\n    match: \\b(Theorem|Lemma)\\s+(([_\u00a0\\p{L}])(['0-9_\u00a0\\p{L}])*)\n";
    }
    return yaml;
}

std::string mixed_breaks_text() {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "line " + std::to_string(i) + (i % 3 == 0 ? " <&>\r\n" : i % 7 == 0 ? "\r" : "\n");
    return text + "\nlast without a break";
}

// Comments, anchors, aliases, tags and quoting, which only the view as written keeps; lines end
// in CR LF, which the view as written makes line feeds.
std::string authored_yaml() {
    std::string yaml;
    for (int i = 0; i < 60; ++i) {
        yaml += "# part " + std::to_string(i) + "\r\nbase" + std::to_string(i) + ": &b" + std::to_string(i) +
                "\r\n  name: 'quoted <" + std::to_string(i) + ">'\r\n  tagged: !local x\r\nuse" + std::to_string(i) +
                ": *b" + std::to_string(i) + "\r\n";
    }
    return yaml;
}

struct Fixture {
    const char* name;
    const char* path;
    std::string text;
    bool reads = true;  // the text reads as its kind, so its canonical form exists
};

}  // namespace

TEST(LineRanges, EveryRangeIsTheSameLinesCutFromTheWholeRendering) {
    const Fixture fixtures[] = {
        {"nested JSON", "a.json", nested_json()},
        {"YAML with a long block scalar", "a.yaml", block_scalar_yaml()},
        {"YAML whose rule stack keeps growing", "b.yaml", growing_stack_yaml(40)},
        {"YAML whose scopes nest deeper than spans may", "c.yaml", growing_stack_yaml(450)},
        {"YAML with comments, anchors and CR LF", "d.yaml", authored_yaml()},
        {"YAML that does not read", "e.yaml", block_scalar_yaml() + "bad: [\n" + block_scalar_yaml(), false},
        {"text with CR LF, lone CR and no final break", "a.txt", mixed_breaks_text()},
        {"text with a final break", "b.txt", "a\n\nb\n"},
    };
    for (const Fixture& f : fixtures)
    for (const sablet::DataForm form : {sablet::DataForm::AsWritten, sablet::DataForm::Canonical}) {
        if (form == sablet::DataForm::Canonical && !f.reads) continue;
        SCOPED_TRACE(std::string(f.name) + (form == sablet::DataForm::Canonical ? ", canonical" : ", as written"));
        std::string error;
        auto ranges = sablet::LineRanges::make(f.path, f.text, error, form);
        ASSERT_TRUE(ranges) << error;
        const std::string whole = sablet::render_document(f.path, f.text, "light", {}, form).value();
        EXPECT_EQ(ranges->html_bytes(), whole.size());
        std::string body;
        ranges->write_body([&](std::string_view piece) {
            EXPECT_TRUE(piece.back() == '\n' || body.size() + piece.size() + ranges->tail().size() + ranges->head().size() ==
                                                    whole.size());
            body += piece;
        });
        EXPECT_EQ(std::string(ranges->head()) + body + std::string(ranges->tail()), whole);

        const Cut cut(whole, ranges->head(), ranges->tail());
        // A page's parser keeps elements in order only up to 512 levels, the page's own included.
        EXPECT_LE(cut.deepest, static_cast<size_t>(sablet::highlight::engine::kMaxSpanDepth));
        if (f.path == std::string_view("c.yaml")) {
            EXPECT_EQ(cut.deepest, static_cast<size_t>(sablet::highlight::engine::kMaxSpanDepth));
        }
        ASSERT_EQ(ranges->line_count(), cut.count);
        ASSERT_GT(cut.count, f.text.size() > 20 ? 100u : 2u);
        for (size_t first = 0; first < cut.count; ++first) {
            for (size_t n : {size_t{1}, size_t{3}, size_t{70}}) {
                ASSERT_EQ(ranges->lines(first, n), cut.lines(first, n)) << "lines " << first << " + " << n;
            }
        }
        EXPECT_EQ(ranges->lines(0, cut.count), cut.lines(0, cut.count));
        EXPECT_EQ(ranges->lines(cut.count, 1), "");
        EXPECT_EQ(ranges->lines(0, 0), "");
    }
}

TEST(LineRanges, WindowsInsideABlockScalarReopenItsSpans) {
    std::string error;
    auto ranges = sablet::LineRanges::make("a.yaml", block_scalar_yaml(), error);
    ASSERT_TRUE(ranges);
    // Line 100 lies between two kept states, inside the block scalar.
    EXPECT_EQ(ranges->lines(100, 1), "<span class=\"source yaml\"><span class=\"string unquoted block yaml\">  block line 95 "
                                     "with &lt;&amp;&gt; and &#039;quotes&#039;</span></span>");
}

TEST(LineRanges, StatesOfAGrowingStackShareWhatTheyHaveInCommon) {
    // Kept whole, each state would hold the whole stack: twice the lines, four times the bytes.
    std::string error;
    const std::string shorter = growing_stack_yaml(400), longer = growing_stack_yaml(800);
    auto a = sablet::LineRanges::make("a.yaml", shorter, error);
    auto b = sablet::LineRanges::make("a.yaml", longer, error);
    ASSERT_TRUE(a && b);
    EXPECT_LT(b->bytes() - longer.size(), 3 * (a->bytes() - shorter.size()));
}

TEST(LineRanges, KindsAndErrors) {
    std::string error;
    EXPECT_FALSE(sablet::LineRanges::make("a.md", "# x", error));
    EXPECT_EQ(error, "");
    EXPECT_FALSE(sablet::LineRanges::make("a.json", "{\"a\": ", error));
    EXPECT_EQ(error.rfind("Invalid JSON: ", 0), 0u) << error;
    EXPECT_FALSE(sablet::LineRanges::make("a.yaml", "a: [", error, sablet::DataForm::Canonical));
    EXPECT_EQ(error.rfind("Invalid YAML: ", 0), 0u) << error;
    // As written, a YAML that does not read is shown, its outer element naming the fault.
    auto unread = sablet::LineRanges::make("a.yaml", "a: [", error);
    ASSERT_TRUE(unread);
    EXPECT_EQ(error, "");
    EXPECT_NE(std::string(unread->head()).find("data-parse-error=\"Invalid YAML: "), std::string::npos) << unread->head();
    auto empty = sablet::LineRanges::make("a.txt", "", error);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->line_count(), 0u);
    EXPECT_EQ(empty->lines(0, 5), "");
}
