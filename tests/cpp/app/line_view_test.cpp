#include "core/line_view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "core/render_service.hpp"
#include "harness.hpp"
#include "sablet/sablet.hpp"

using quillora::Json;
using quillora::LineView;
using quillora::testing::Harness;
using namespace std::string_literals;

namespace {

// A rendering as a page lays it out: every text byte with the opening tags of the elements around
// it. `balanced` is false when a closing tag does not match the innermost open element or when
// elements are left open.
struct Laid {
    std::vector<std::pair<char, std::string>> chars;
    bool balanced = true;
};

Laid lay_out(std::string_view html) {
    Laid laid;
    std::vector<std::string> open;
    std::string stack;
    for (size_t i = 0; i < html.size();) {
        if (html[i] != '<') {
            laid.chars.emplace_back(html[i++], stack);
            continue;
        }
        size_t gt = html.find('>', i);
        std::string tag(html.substr(i, gt + 1 - i));
        i = gt + 1;
        if (tag[1] == '/') {
            std::string name = tag.substr(2, tag.size() - 3);
            if (open.empty() || open.back().rfind("<" + name, 0) != 0) laid.balanced = false;
            if (!open.empty()) {
                stack.resize(stack.size() - open.back().size());
                open.pop_back();
            }
        } else {
            open.push_back(tag);
            stack += tag;
        }
    }
    laid.balanced = laid.balanced && open.empty();
    return laid;
}

std::string body_of(const std::string& html, const LineView& view) {
    return html.substr(view.head().size(), html.size() - view.head().size() - view.tail().size());
}

std::shared_ptr<const LineView> view_of(std::string html) {
    return LineView::build(std::make_shared<const std::string>(std::move(html)));
}

std::string render_text(const std::string& path, const std::string& content) {
    quillora::testing::TempDir dir;
    std::string file = dir.write(path, content);
    sablet::Outcome out = quillora::render_job(file, "light");
    EXPECT_TRUE(out.ok()) << out.value();
    return out.value();
}

const char* const kJson =
    R"({"name": "deep", "outer": {"inner": {"list": [1, "two & <three>", {"k": null}], "s": "it's"}}, "end": true})";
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

struct Fixture {
    const char* name;
    const char* file;
    std::string content;
    size_t lines;
};

const std::vector<Fixture>& fixtures() {
    static const std::vector<Fixture> all = {
        {"json", "a.json", kJson, 16},
        {"yaml", "a.yaml", kYaml, 9},
        {"text with CR LF, a lone CR and a final break", "a.txt", "one <&>\r\ntwo\rthree \"q\"\n\nfive\n", 5},
        {"text without a final break", "b.txt", "x\n\ny", 3},
    };
    return all;
}

}  // namespace

// Every partition of the document into windows lays out exactly as the whole rendering does: the
// same characters with the same elements around each, only the breaks between windows missing.
TEST(LineView, WindowsOfAnyPartitionLayOutAsTheWholeRendering) {
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        std::string html = render_text(f.file, f.content);
        auto view = view_of(html);
        ASSERT_TRUE(view);
        ASSERT_EQ(view->line_count(), f.lines);
        Laid whole = lay_out(body_of(html, *view));
        ASSERT_TRUE(whole.balanced);
        for (size_t size : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, f.lines}) {
            SCOPED_TRACE("window of " + std::to_string(size));
            std::vector<std::pair<char, std::string>> joined;
            for (size_t start = 0; start < f.lines; start += size) {
                Laid window = lay_out(view->lines(start, size));
                EXPECT_TRUE(window.balanced) << view->lines(start, size);
                // A page breaks lines at "\n", "\r\n" and a lone "\r"; a window shows exactly its lines.
                std::string text;
                for (auto& c : window.chars) text += c.first;
                size_t breaks = 0;
                for (size_t i = 0; i < text.size(); ++i) breaks += text[i] == '\n' || (text[i] == '\r' && text[i + 1] != '\n');
                EXPECT_EQ(breaks + 1, std::min(size, f.lines - start)) << text;
                if (start > 0) {
                    // The break the whole rendering has between the previous window and this one.
                    ASSERT_LT(joined.size() + 1, whole.chars.size());
                    joined.push_back(whole.chars[joined.size()]);
                    EXPECT_TRUE(joined.back().first == '\n' || joined.back().first == '\r');
                    if (joined.back().first == '\r' && whole.chars[joined.size()].first == '\n')
                        joined.push_back(whole.chars[joined.size()]);
                }
                joined.insert(joined.end(), window.chars.begin(), window.chars.end());
            }
            ASSERT_LE(joined.size(), whole.chars.size());
            EXPECT_TRUE(std::equal(joined.begin(), joined.end(), whole.chars.begin()));
            // What the whole rendering has beyond the last window is the final break alone.
            for (size_t i = joined.size(); i < whole.chars.size(); ++i) EXPECT_EQ(whole.chars[i].first, '\n');
        }
        EXPECT_EQ(view->lines(f.lines, 1), "");
        EXPECT_EQ(view->lines(0, 0), "");
        EXPECT_EQ(view->lines(f.lines - 1, 100), view->lines(f.lines - 1, 1));
    }
}

TEST(LineView, WindowInsideAMultiLineStringReopensItsSpans) {
    std::string html = render_text("a.yaml", kYaml);
    auto view = view_of(html);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->lines(3, 1),
              "<span class=\"source yaml\"><span class=\"string unquoted block yaml\">  second &amp; &lt;line&gt;</span></span>");
    EXPECT_EQ(view->lines(3, 2).rfind("<span class=\"source yaml\"><span class=\"string unquoted block yaml\">  second", 0), 0u);
}

TEST(LineView, TextIsWhatThePageReads) {
    const std::pair<const char*, std::string> cases[] = {
        {"a.txt", "one <&>\r\ntwo\rthree \"q\" 'a'\n\nfive\n"},
        {"b.txt", "x\n\ny"},
    };
    const std::string expected[] = {"one <&>\ntwo\nthree \"q\" 'a'\n\nfive\n", "x\n\ny"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto view = view_of(render_text(cases[i].first, cases[i].second));
        ASSERT_TRUE(view);
        EXPECT_EQ(*view->text(), expected[i]);
        EXPECT_EQ(view->text(), view->text());  // made once
    }
    // A highlighted rendering reads as its canonical text with a final break, once the marks
    // between text nodes are dropped.
    auto json = view_of(render_text("a.json", kJson));
    std::string plain = *json->text();
    plain.erase(std::remove(plain.begin(), plain.end(), LineView::kBoundary), plain.end());
    EXPECT_EQ(plain, sablet::format_json_pretty(kJson).value() + "\n");
    // One mark wherever text nodes part; references the library never writes still decode as a
    // page would, unknown ones stay.
    auto marked = view_of("<div><pre>a<i>b</i><b><i>&#39;&#x41;&#66;&apos;&amp;lt;&nope; &#0;</i></b>\r\n</pre></div>");
    EXPECT_EQ(*marked->text(), "a\0b\0'AB'&lt;&nope; \xEF\xBF\xBD\0\n"s);
}

TEST(LineView, LineCountsAndShells) {
    struct Case {
        const char* body;
        size_t lines;
    };
    const Case cases[] = {
        {"", 0}, {"a", 1}, {"a\n", 1}, {"a\n\n", 2}, {"\n", 1}, {"<b>a\n</b>", 1}, {"<b>a\n<i></i></b>", 1}, {"a\n<b>c</b>", 2},
    };
    for (const Case& c : cases) {
        auto view = view_of(std::string("<div class=\"markdown-body\"><pre class=\"plain-text\">") + c.body + "</pre></div>");
        ASSERT_TRUE(view) << c.body;
        EXPECT_EQ(view->line_count(), c.lines) << c.body;
        EXPECT_EQ(view->shell(), "<div class=\"markdown-body\" data-line-count=\"" + std::to_string(c.lines) +
                                     "\"><pre class=\"plain-text\"></pre></div>");
    }
    auto code = view_of("<div class=\"highlight\"><pre><code class=\"language-json\"><b>1\n2</b></code></pre></div>");
    EXPECT_EQ(code->shell(), "<div class=\"highlight\" data-line-count=\"2\"><pre><code class=\"language-json\"></code></pre></div>");
    EXPECT_EQ(code->lines(1, 1), "<b>2</b>");
    EXPECT_FALSE(view_of("<p>no pre</p>"));
    EXPECT_FALSE(view_of("<pre><code>unclosed</pre>"));
    EXPECT_FALSE(view_of("<pre>a<span class=\"x\"</pre>"));
}

namespace {

Harness& windowed(Harness& h) {
    h.ctx.line_view_threshold = 64;
    return h;
}

quillora::CommandResult view_lines(Harness& h, const std::string& path, uint32_t start, uint32_t count) {
    return h.call("get_view_lines", {{"path", path}, {"theme", "light"}, {"start", start}, {"count", count}});
}

}  // namespace

TEST(LineViewService, LargeRenderingsAnswerAShellAndServeTheirLines) {
    Harness h;
    windowed(h);
    std::string json = h.dir.write("a.json", kJson);
    std::string html = render_text("a.json", kJson);
    auto view = view_of(html);

    auto shell = h.call("render_file_to_html", {{"path", json}, {"theme", "light"}});
    ASSERT_TRUE(shell.ok) << shell.value;
    EXPECT_EQ(shell.value, "<div class=\"highlight\" data-line-count=\"16\"><pre><code class=\"language-json\"></code></pre></div>");
    auto again = h.call("render_file_to_html", {{"path", json}, {"theme", "light"}});
    EXPECT_EQ(again.identity, shell.identity);  // unchanged: the page's copy is held
    EXPECT_NE(shell.identity, 0u);

    EXPECT_EQ(view_lines(h, json, 4, 3).value, view->lines(4, 3));
    EXPECT_EQ(view_lines(h, json, 16, 3).value, "");
    EXPECT_EQ(view_lines(h, json, 4000000000u, 3).value, "");
    auto text = h.call("get_view_text", {{"path", json}, {"theme", "light"}});
    EXPECT_EQ(text.value, *view->text());
    EXPECT_NE(text.identity, 0u);
    EXPECT_NE(text.identity, shell.identity);
    EXPECT_EQ(h.call("get_view_text", {{"path", json}, {"theme", "light"}}).identity, text.identity);

    // A changed file is a new rendering with a new shell identity.
    std::string longer = std::string(kJson).substr(0, std::string(kJson).size() - 1) + ", \"more\": 1}";
    h.dir.write("a.json", longer);
    quillora::invalidate_cache_for_path(h.ctx, json);
    EXPECT_EQ((*h.ctx.state.line_views->lock())->size(), 0u);
    auto changed = h.call("render_file_to_html", {{"path", json}, {"theme", "light"}});
    EXPECT_EQ(changed.value, "<div class=\"highlight\" data-line-count=\"17\"><pre><code class=\"language-json\"></code></pre></div>");
    EXPECT_NE(changed.identity, shell.identity);
    EXPECT_EQ(view_lines(h, json, 16, 5).value, view_of(render_text("a.json", longer))->lines(16, 5));
}

TEST(LineViewService, SmallAndMarkdownRenderingsAreUnchanged) {
    Harness h;
    std::string yaml = h.dir.write("a.yaml", kYaml);
    auto full = h.call("render_file_to_html", {{"path", yaml}, {"theme", "light"}});
    EXPECT_EQ(full.value, render_text("a.yaml", kYaml));
    // Lines are served for small documents too, from a view made on demand.
    EXPECT_EQ(view_lines(h, yaml, 2, 2).value, view_of(render_text("a.yaml", kYaml))->lines(2, 2));

    windowed(h);
    std::string md = h.dir.write("a.md", std::string(200, 'x') + "\n\n```\ncode\n```\n");
    auto markdown = h.call("render_file_to_html", {{"path", md}, {"theme", "light"}});
    EXPECT_EQ(markdown.value.get<std::string>().find("data-line-count"), std::string::npos);
    EXPECT_EQ(view_lines(h, md, 0, 1).value, "Failed to make a line view: not a JSON, YAML or text document");
}

TEST(LineViewService, ErrorsAndLimits) {
    Harness h;
    windowed(h);
    std::string missing = h.dir.file("gone.json");
    for (const char* command : {"get_view_lines", "get_view_text", "render_file_to_html"}) {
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
    EXPECT_EQ(r.value.get<std::string>().size(), 2 * quillora::kMaxViewLines - 1);
    EXPECT_EQ(view_lines(h, txt, 20000, 30000).value, "x\nx\nx\nx\nx");

    h.ctx.render_job = [](const std::string&, const std::string&) -> sablet::Outcome { throw std::runtime_error("boom"); };
    std::string other = h.dir.write("other.json", "[]");
    EXPECT_EQ(view_lines(h, other, 0, 1).value, "Join error: task panicked: boom");
}

TEST(LineViewService, KeptViewsAnswerWhileTheBlockingPoolIsBusy) {
    Harness h;
    windowed(h);
    std::string json = h.dir.write("a.json", kJson);
    const std::string expected = view_of(render_text("a.json", kJson))->lines(5, 2);
    ASSERT_TRUE(h.call("render_file_to_html", {{"path", json}, {"theme", "light"}}).ok);

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> waiting{0}, answered{0};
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
    for (int i = 0; i < 2000 && waiting < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(waiting, 2);
    EXPECT_EQ(view_lines(h, json, 5, 2).value, expected);
    release.set_value();
    h.settle();
    EXPECT_EQ(answered, 2);
}

TEST(LineViewService, ConcurrentRequestsAndInvalidations) {
    Harness h;
    windowed(h);
    std::vector<std::string> docs, lines, texts;
    for (int i = 0; i < 6; ++i) {
        std::string content = std::string(kYaml) + "n: " + std::to_string(i) + "\n";
        docs.push_back(h.dir.write("d" + std::to_string(i) + ".yaml", content));
        auto view = view_of(render_text("d.yaml", content));
        lines.push_back(view->lines(2, 3));
        texts.push_back(*view->text());
    }
    std::atomic<int> answered{0}, wrong{0};
    for (int round = 0; round < 8; ++round) {
        for (size_t d = 0; d < docs.size(); ++d) {
            std::string window = "w" + std::to_string(d % 3);
            Json at{{"path", docs[d]}, {"theme", "light"}, {"start", 2}, {"count", 3}};
            quillora::dispatch(h.ctx, window, "get_view_lines", at, [&, d](quillora::CommandResult r) {
                if (!r.ok || r.value != lines[d]) ++wrong;
                ++answered;
            });
            quillora::dispatch(h.ctx, window, "get_view_text", at, [&, d](quillora::CommandResult r) {
                if (!r.ok || !r.text || *r.text != texts[d]) ++wrong;
                ++answered;
            });
            quillora::dispatch(h.ctx, window, "render_file_to_html", at, [&](quillora::CommandResult r) {
                if (!r.ok || !r.text || r.text->find("data-line-count=\"10\"") == std::string::npos) ++wrong;
                ++answered;
            });
        }
        quillora::invalidate_cache_for_path(h.ctx, docs[static_cast<size_t>(round) % docs.size()]);
    }
    h.settle();
    EXPECT_EQ(answered, 8 * 6 * 3);
    EXPECT_EQ(wrong, 0);
}
