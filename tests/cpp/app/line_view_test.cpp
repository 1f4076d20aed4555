/*
 * Checks that a document served by lines reads the same as the document rendered whole. The first
 * tests build a LineView directly and compare its text, line count and frame with expected strings
 * or with the full rendering. The LineViewService tests send commands through a Harness and
 * compare the answers with views and renderings made here from the same content, so the two paths
 * check each other. Answers are cached per file, so a test that rewrites a file, or lowers the
 * threshold after rendering it, calls invalidate_cache_for_path before it asks again.
 */
#include "core/documents/line_view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "core/documents/render_service.hpp"
#include "harness.hpp"
#include "sablet/sablet.hpp"

using quillora::Json;
using quillora::LineView;
using quillora::testing::Harness;
using namespace std::string_literals;

namespace {

// The path need not exist: it goes in beside the content, and its extension decides the kind of
// document. If no view can be built, the reason is reported as a test failure and null is
// returned.
std::shared_ptr<const LineView> view_of(const std::string& path, const std::string& content) {
    std::string error;
    auto view = LineView::build(sablet::LineRanges::make(path, content, error));
    EXPECT_TRUE(view) << error;
    return view;
}

// Gives the whole rendering as a reference, past the cache and the line view threshold. render_job
// reads from disk, so the content goes into a directory that lives as long as this call.
std::string render_text(const std::string& path, const std::string& content) {
    quillora::testing::TempDir dir;
    std::string file = dir.write(path, content);
    sablet::Outcome out = quillora::render_job(file, "light");
    EXPECT_TRUE(out.ok()) << out.value();
    return out.value();
}

// A rendering's body as a page's text nodes read it, each run of tags marked as one boundary.
std::string marked_text(std::string_view html, std::string_view head, std::string_view tail) {
    // The wrapper is cut off by length without being compared, so `head` and `tail` must be
    // exactly what the rendering starts and ends with.
    std::string_view body = html.substr(head.size(), html.size() - head.size() - tail.size());
    std::string out;
    // Any other entity would be copied as it is written and show up as a difference in the
    // comparison.
    static const std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#039;", '\''}};
    for (size_t i = 0; i < body.size();) {
        // Neighbouring tags add one mark between them, so "<b>a</b><i>c</i>" becomes mark, a,
        // mark, c, mark. A "<" here starts a tag, because one in the text is written as an entity.
        if (body[i] == '<') {
            i = body.find('>', i) + 1;
            if (out.empty() || out.back() != LineView::kBoundary) out += LineView::kBoundary;
            continue;
        }
        bool entity = false;
        for (const auto& [name, c] : kEntities) {
            if (body.substr(i, name.size()) == name) {
                out += c;
                i += name.size();
                entity = true;
                break;
            }
        }
        // Copies byte by byte, which keeps multi-byte characters whole because their bytes never
        // equal "<" or "&".
        if (!entity) out += body[i++];
    }
    return out;
}

// Laid out, this takes 16 lines, the count the service test expects. Its strings hold characters
// that HTML must escape.
const char* const kJson =
    R"({"name": "deep", "outer": {"inner": {"list": [1, "two & <three>", {"k": null}], "s": "it's"}}, "end": true})";
// Nine lines, with a block scalar that runs over several of them, so a range of lines can begin or
// end inside one value.
const char* const kYaml =
    "title: block\n"
    "text: |\n"
    "  first line\n"
    "  second & <line>\n"
    "  third line\n"
    "after: 'quoted ''x'''\n"
    "list:\n"
    "  - 1\n"
    "  - two\n";

}  // namespace

// Covers what the view gives as text: "\r\n" and a lone "\r" become "\n", and a final break is
// there just when the content has one.
TEST(LineView, TextIsWhatThePageReads) {
    const std::pair<const char*, std::string> cases[] = {
        {"a.txt", "one <&>\r\ntwo\rthree \"q\" 'a'\n\nfive\n"},
        {"b.txt", "x\n\ny"},
    };
    const std::string expected[] = {"one <&>\ntwo\nthree \"q\" 'a'\n\nfive\n", "x\n\ny"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto view = view_of(cases[i].first, cases[i].second);
        ASSERT_TRUE(view);
        EXPECT_EQ(*view->text(), expected[i]);
        EXPECT_EQ(view->text(), view->text());  // made once
    }
    // A highlighted rendering reads as the whole rendering's text nodes, also where its body is
    // written in several pieces; without the marks, as its laid-out text with a final break.
    std::string big = "[";
    // The separator goes before every copy but the first, which keeps the array valid JSON.
    for (int i = 0; i < 5000; ++i) big += (i ? ", " : "") + std::string(kJson);
    big += "]";
    for (const std::string& json : {std::string(kJson), big}) {
        auto view = view_of("a.json", json);
        // Takes a copy, because the marks are removed from it further down while the view's own
        // text is shared.
        std::string plain = *view->text();
        // Compared with the marks still in, so the places where tags divide the text must agree as
        // well as the characters.
        EXPECT_EQ(plain, marked_text(render_text("a.json", json), "<div class=\"highlight\"><pre><code class=\"language-json\">",
                                     "</code></pre></div>"));
        plain.erase(std::remove(plain.begin(), plain.end(), LineView::kBoundary), plain.end());
        EXPECT_EQ(plain, sablet::layout_json(json).value() + "\n");
    }
}

TEST(LineView, LineCountsAndShells) {
    struct Case {
        const char* text;
        size_t lines;
    };
    // A break ends its line and doesn't open another, so "a\n" has one line and "a\n\n" has two.
    // Empty content still gives a view, with no lines, and "\r\n" counts as one break.
    const Case cases[] = {{"", 0}, {"a", 1}, {"a\n", 1}, {"a\n\n", 2}, {"\n", 1}, {"a\r\nb\rc", 3}};
    for (const Case& c : cases) {
        auto view = view_of("a.txt", c.text);
        ASSERT_TRUE(view) << c.text;
        EXPECT_EQ(view->line_count(), c.lines) << c.text;
        EXPECT_EQ(view->frame(), "<div class=\"markdown-body\" data-line-count=\"" + std::to_string(c.lines) +
                                     "\"><pre class=\"plain-text\"></pre></div>");
    }
    // Counts the lines as laid out, not those of the file: the bracket, two items and the closing
    // bracket make four.
    auto code = view_of("a.json", "[1, 2]");
    EXPECT_EQ(code->frame(), "<div class=\"highlight\" data-line-count=\"4\"><pre><code class=\"language-json\"></code></pre></div>");
}

namespace {

// Lowers the threshold so far that kJson and kYaml are answered with an empty frame that carries
// the line count. It holds for later requests on this harness.
Harness& windowed(Harness& h) {
    h.ctx.line_view_threshold = 64;
    return h;
}

// Lines count from 0. The unsigned parameters can't carry a negative start, so a test that needs
// one calls the command itself.
quillora::CommandResult view_lines(Harness& h, const std::string& path, uint32_t start, uint32_t count) {
    return h.call("get_view_lines", {{"path", path}, {"theme", "light"}, {"start", start}, {"count", count}});
}

}  // namespace

TEST(LineViewService, LargeRenderingsAnswerAShellAndServeTheirLines) {
    Harness h;
    windowed(h);
    std::string json = h.dir.write("a.json", kJson);
    // Built apart from the service, so the answers below are checked against something other than
    // the service's own cache.
    auto view = view_of("a.json", kJson);

    auto frame = h.call("render_file_to_html", {{"path", json}, {"theme", "light"}});
    ASSERT_TRUE(frame.ok) << frame.value;
    EXPECT_EQ(frame.value, "<div class=\"highlight\" data-line-count=\"16\"><pre><code class=\"language-json\"></code></pre></div>");
    auto again = h.call("render_file_to_html", {{"path", json}, {"theme", "light"}});
    // Equal identities tell a page that it already has this answer. The check against 0 is needed
    // because two zeros would be equal too.
    EXPECT_EQ(again.identity, frame.identity);  // unchanged: the page's copy is held
    EXPECT_NE(frame.identity, 0u);

    EXPECT_EQ(view_lines(h, json, 4, 3).value, view->lines(4, 3));
    // The last of 16 lines is number 15, so a start of 16 or far beyond gives empty text and no
    // error.
    EXPECT_EQ(view_lines(h, json, 16, 3).value, "");
    EXPECT_EQ(view_lines(h, json, 4000000000u, 3).value, "");
    auto text = h.call("get_view_text", {{"path", json}, {"theme", "light"}});
    EXPECT_EQ(text.value, *view->text());
    EXPECT_NE(text.identity, 0u);
    // The text and the frame of one file have different identities, so one can't be mistaken for
    // the other.
    EXPECT_NE(text.identity, frame.identity);
    EXPECT_EQ(h.call("get_view_text", {{"path", json}, {"theme", "light"}}).identity, text.identity);

    // A changed file is a new rendering with a new frame identity.
    std::string longer = std::string(kJson).substr(0, std::string(kJson).size() - 1) + ", \"more\": 1}";
    // The new content has one more member than kJson, so 16 laid-out lines become 17.
    h.dir.write("a.json", longer);
    quillora::invalidate_cache_for_path(h.ctx, json);
    // This file is the only one viewed so far, so dropping its views must leave the store empty.
    EXPECT_EQ((*h.ctx.state.line_views->lock())->size(), 0u);
    auto changed = h.call("render_file_to_html", {{"path", json}, {"theme", "light"}});
    EXPECT_EQ(changed.value, "<div class=\"highlight\" data-line-count=\"17\"><pre><code class=\"language-json\"></code></pre></div>");
    EXPECT_NE(changed.identity, frame.identity);
    EXPECT_EQ(view_lines(h, json, 16, 5).value, view_of("a.json", longer)->lines(16, 5));
}

// Checks what stays whole: a small document under the normal threshold, and Markdown under a low
// one.
TEST(LineViewService, SmallAndMarkdownRenderingsAreUnchanged) {
    Harness h;
    std::string yaml = h.dir.write("a.yaml", kYaml);
    auto full = h.call("render_file_to_html", {{"path", yaml}, {"theme", "light"}});
    EXPECT_EQ(full.value, render_text("a.yaml", kYaml));
    // Lines are served for small documents too, from a view made on demand.
    EXPECT_EQ(view_lines(h, yaml, 2, 2).value, view_of("a.yaml", kYaml)->lines(2, 2));

    windowed(h);
    // With 200 letters the document is well past the lowered threshold, so its size is not what
    // keeps it from getting a frame.
    std::string md = h.dir.write("a.md", std::string(200, 'x') + "\n\n```\ncode\n```\n");
    auto markdown = h.call("render_file_to_html", {{"path", md}, {"theme", "light"}});
    EXPECT_EQ(markdown.value.get<std::string>().find("data-line-count"), std::string::npos);
    EXPECT_EQ(view_lines(h, md, 0, 1).value, "Failed to make a line view: not a JSON, YAML or text document");
}

// The canonical form is asked for apart from the text as written, and cached and viewed apart:
// both forms of one file stay correct side by side, windowed or whole.
TEST(LineViewService, CanonicalFormIsItsOwnRenderingAndView) {
    Harness h;
    // The comment, the anchor with its alias and the unsorted keys make the two forms differ, so a
    // mix-up can't go unnoticed.
    const std::string text = "# kept\nb: &x 1\na: *x\n";
    std::string yaml = h.dir.write("a.yaml", text);
    auto form = [&](bool canonical) {
        return sablet::render_document("a.yaml", text, "light", {},
                                       canonical ? sablet::DataForm::Canonical : sablet::DataForm::AsWritten)
            .value();
    };
    // An empty `extra` sends no `canonical` argument at all, which checks that leaving it out
    // means the text as written.
    auto whole = [&](const Json& extra) {
        Json args = {{"path", yaml}, {"theme", "light"}};
        args.update(extra);
        return h.call("render_file_to_html", args).value;
    };
    EXPECT_EQ(whole(Json::object()), form(false));
    EXPECT_EQ(whole({{"canonical", true}}), form(true));
    EXPECT_EQ(whole({{"canonical", false}}), form(false));
    EXPECT_EQ(form(true).find("kept"), std::string::npos);  // the canonical form drops the comment
    EXPECT_NE(form(false).find("kept"), std::string::npos);

    windowed(h);
    // The file was rendered whole above; without this, that cached rendering could answer for the
    // new threshold.
    quillora::invalidate_cache_for_path(h.ctx, yaml);
    auto lines = [&](bool canonical) {
        return h.call("get_view_lines", {{"path", yaml}, {"theme", "light"}, {"start", 0}, {"count", 3}, {"canonical", canonical}}).value;
    };
    std::string error;
    auto written = LineView::build(sablet::LineRanges::make("a.yaml", text, error));
    auto canonical = LineView::build(sablet::LineRanges::make("a.yaml", text, error, sablet::DataForm::Canonical));
    // Asks for one form, then the other, then the first again. If both shared one cache entry, a
    // later answer would come in the wrong form.
    EXPECT_EQ(lines(true), canonical->lines(0, 3));
    EXPECT_EQ(lines(false), written->lines(0, 3));
    EXPECT_EQ(lines(true), canonical->lines(0, 3));
    EXPECT_EQ(h.call("get_view_text", {{"path", yaml}, {"theme", "light"}, {"canonical", true}}).value, *canonical->text());

    // A JSON or YAML file whose canonical form fails (it does not read) is still shown as written.
    std::string bad = h.dir.write("bad.yaml", "a: [\n");
    EXPECT_FALSE(h.call("render_file_to_html", {{"path", bad}, {"theme", "light"}, {"canonical", true}}).ok);
    EXPECT_NE(h.call("render_file_to_html", {{"path", bad}, {"theme", "light"}}).value.get<std::string>().find("data-parse-error"),
              std::string::npos);
}

// Paths and values come from the view of the form shown, whole or windowed alike.
TEST(LineViewService, PathsAndValuesOfAJsonLine) {
    Harness h;
    std::string json = h.dir.write("a.json", R"({"z": {"list": [1, 2]}, "a": 1.10})");
    // Turns a failure into a string starting with ERROR, so it shows in the comparison with its
    // message.
    auto ask = [&](const char* command, uint32_t line, bool canonical = false) {
        auto r = h.call(command, {{"path", json}, {"theme", "light"}, {"line", line}, {"canonical", canonical}});
        return r.ok ? r.value : Json("ERROR " + r.value.get<std::string>());
    };
    EXPECT_EQ(ask("get_data_path", 3), ".z.list[0]");
    EXPECT_EQ(ask("get_data_path", 7), ".a");
    // The number keeps its digits as written; the canonical form shortens it to 1.1.
    EXPECT_EQ(ask("get_data_value", 7), "1.10");
    EXPECT_EQ(ask("get_data_path", 1, true), ".a");  // sorted first in the canonical form
    EXPECT_EQ(ask("get_data_value", 1, true), "1.1");
    // The line that opens a container gives the whole container, indented from the margin and not
    // from its place in the document.
    EXPECT_EQ(ask("get_data_value", 2), "[\n  1,\n  2\n]");
    EXPECT_EQ(ask("get_data_path", 9), Json());
    windowed(h);
    quillora::invalidate_cache_for_path(h.ctx, json);
    EXPECT_EQ(ask("get_data_path", 4), ".z.list[1]");
    std::string yaml = h.dir.write("a.yaml", "a: 1\n");
    // Paths are refused for YAML, while folds below are answered for it.
    auto refused = h.call("get_data_path", {{"path", yaml}, {"theme", "light"}, {"line", 0}});
    EXPECT_FALSE(refused.ok);
    // Folds: each container of several lines, in the form shown; none for other kinds.
    auto folds = [&](const std::string& path, bool canonical = false) {
        auto r = h.call("get_data_folds", {{"path", path}, {"theme", "light"}, {"canonical", canonical}});
        return r.ok ? r.value : Json("ERROR " + r.value.get<std::string>());
    };
    EXPECT_EQ(folds(json), "0 8 o 2\n1 6 o 1\n2 5 a 2\n");
    EXPECT_EQ(folds(json, true), "0 8 o 2\n2 7 o 1\n3 6 a 2\n");
    EXPECT_EQ(folds(yaml), "");
    std::string nested = h.dir.write("b.yaml", "a:\n  b: 1\n  c: 2\n");
    EXPECT_EQ(folds(nested), "0 2 o 2\n");
    EXPECT_EQ(folds(h.dir.write("c.txt", "a:\n  b\n")), "");
}

TEST(LineViewService, ErrorsAndLimits) {
    Harness h;
    windowed(h);
    std::string missing = h.dir.file("gone.json");
    for (const char* command : {"get_view_lines", "get_view_text", "render_file_to_html"}) {
        // One set of arguments serves all three commands; those that don't use `start` and `count`
        // still reach the file error.
        auto r = h.call(command, {{"path", missing}, {"theme", "light"}, {"start", 0}, {"count", 1}});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.value, "Failed to stat file: No such file or directory (os error 2)") << command;
    }
    std::string bad = h.dir.write("bad.json", "{\"a\": ");
    EXPECT_EQ(view_lines(h, bad, 0, 1).value.get<std::string>().rfind("Invalid JSON: ", 0), 0u);
    EXPECT_EQ(h.call("get_view_lines", {{"path", bad}, {"theme", "light"}, {"start", -1}, {"count", 1}}).ok, false);

    std::string many;
    for (int i = 0; i < 20005; ++i) many += "x\n";
    std::string txt = h.dir.write("many.txt", many);
    auto r = view_lines(h, txt, 2, 30000);
    // One letter per line, with breaks between lines and none after the last, makes 2n - 1
    // characters for n lines. So the 30000 lines asked for were cut to kMaxViewLines.
    EXPECT_EQ(r.value.get<std::string>().size(), 2 * quillora::kMaxViewLines - 1);
    EXPECT_EQ(view_lines(h, txt, 20000, 30000).value, "x\nx\nx\nx\nx");

    // An exception thrown in the job must come back as an error answer. The file below is new, so
    // no kept view can answer in its place.
    h.ctx.render_job = [](const std::string&, const std::string&) -> sablet::Outcome { throw std::runtime_error("boom"); };
    std::string other = h.dir.write("other.json", "[]");
    EXPECT_EQ(view_lines(h, other, 0, 1).value, "Join error: task panicked: boom");
}

TEST(LineViewService, KeptViewsAnswerWhileTheBlockingPoolIsBusy) {
    Harness h;
    windowed(h);
    std::string json = h.dir.write("a.json", kJson);
    const std::string expected = view_of("a.json", kJson)->lines(5, 2);
    // This request leaves the view in the store; the lines asked for later must come from there.
    ASSERT_TRUE(h.call("render_file_to_html", {{"path", json}, {"theme", "light"}}).ok);

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> waiting{0}, answered{0};
    // The job refers to locals of this test, so the jobs have to end before the test does;
    // settle() sees to that.
    h.ctx.render_job = [&](const std::string& path, const std::string& theme) {
        ++waiting;
        released.wait();
        return quillora::render_job(path, theme);
    };
    for (int i = 0; i < 2; ++i) {  // as many as the harness's blocking threads
        std::string other = h.dir.write("b" + std::to_string(i) + ".json", "[1]");
        quillora::dispatch(h.ctx, "w", "render_file_to_html", {{"path", other}, {"theme", "light"}},
                           [&](quillora::CommandResult) { ++answered; });
    }
    // Waits up to 10 s until both jobs are inside render_job, since the pool is not known to be
    // full before that.
    for (int i = 0; i < 2000 && waiting < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(waiting, 2);
    // The jobs are released after this answer, so a request that needed a blocking thread would
    // run into the harness's time limit.
    EXPECT_EQ(view_lines(h, json, 5, 2).value, expected);
    release.set_value();
    h.settle();
    EXPECT_EQ(answered, 2);
}

TEST(LineViewService, ConcurrentRequestsAndInvalidations) {
    Harness h;
    windowed(h);
    std::vector<std::string> docs, lines, texts;
    // The expected answers are made before any request goes out and are only read afterwards, so
    // the callbacks can share them without a lock.
    for (int i = 0; i < 6; ++i) {
        std::string content = std::string(kYaml) + "n: " + std::to_string(i) + "\n";
        docs.push_back(h.dir.write("d" + std::to_string(i) + ".yaml", content));
        auto view = view_of("d.yaml", content);
        lines.push_back(view->lines(2, 3));
        texts.push_back(*view->text());
    }
    std::atomic<int> answered{0}, wrong{0};
    for (int round = 0; round < 8; ++round) {
        for (size_t d = 0; d < docs.size(); ++d) {
            // Three windows share six documents, so each window has requests for two documents in
            // a round.
            std::string window = "w" + std::to_string(d % 3);
            Json at{{"path", docs[d]}, {"theme", "light"}, {"start", 2}, {"count", 3}};
            // `d` is captured by value because the loop moves on before the answer arrives; the
            // rest is captured by reference and outlives the callbacks through settle().
            quillora::dispatch(h.ctx, window, "get_view_lines", at, [&, d](quillora::CommandResult r) {
                if (!r.ok || r.value != lines[d]) ++wrong;
                ++answered;
            });
            quillora::dispatch(h.ctx, window, "get_view_text", at, [&, d](quillora::CommandResult r) {
                // The text comes in `text` here, because the copy into `value` is made by
                // Harness::call, which is not used.
                if (!r.ok || !r.text || *r.text != texts[d]) ++wrong;
                ++answered;
            });
            quillora::dispatch(h.ctx, window, "render_file_to_html", at, [&](quillora::CommandResult r) {
                // The nine lines of kYaml and the added one make ten.
                if (!r.ok || !r.text || r.text->find("data-line-count=\"10\"") == std::string::npos) ++wrong;
                ++answered;
            });
        }
        // Drops one document's cache while its requests may still be running. Rounds 0 to 7 take
        // documents 0 to 5 and then 0 and 1 again.
        quillora::invalidate_cache_for_path(h.ctx, docs[static_cast<size_t>(round) % docs.size()]);
    }
    h.settle();
    // Eight rounds of six documents with three commands give 144 answers, so none is lost or given
    // twice.
    EXPECT_EQ(answered, 8 * 6 * 3);
    EXPECT_EQ(wrong, 0);
}
