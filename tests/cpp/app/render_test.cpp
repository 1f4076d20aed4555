/*
 * Drives the render command end to end against real files in a temporary folder, and checks which
 * requests are answered from the cache and which cause a new rendering. A test builds its own
 * harness and often swaps the context's render job for one that counts, fakes, blocks or throws,
 * so the number of runs separates a cache hit from fresh work. The job can run on another thread
 * than the test, which is why counters are atomic and tests that dispatch without waiting settle
 * the harness before they look at results. The extension tests and the first half of the
 * byte-bound test call their functions directly, without a harness.
 */
#include <gtest/gtest.h>

#include "sablet/document.hpp"
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "core/documents/render_service.hpp"
#include "harness.hpp"

using quillora::Json;
using quillora::testing::Harness;

namespace {

// Counts the render jobs that actually run, delegating to the real one.
struct CountingRender {
    // The installed job captures this object's address, so the counter has to outlive every job
    // the harness runs with it. Declare it after the harness it changes; it replaces whatever job
    // was set before.
    explicit CountingRender(Harness& h) {
        h.ctx.render_job = [this](const std::string& path, const std::string& theme) {
            ++runs;
            return quillora::render_job(path, theme);
        };
    }
    std::atomic<int> runs{0};
};

// Success and failure both come back as one JSON value, a failure being its message behind "ERROR
// ", so a test can compare either with a single expectation. A failure must carry a string, or the
// conversion throws.
Json render(Harness& h, const std::string& path, const std::string& theme = "light") {
    auto r = h.call("render_file_to_html", {{"path", path}, {"theme", theme}});
    return r.ok ? r.value : Json("ERROR " + r.value.get<std::string>());
}

// Counts entries, not bytes, and reads the size while the cache's lock is held.
size_t cache_size(Harness& h) { return (*h.ctx.state.render_cache->lock())->size(); }

// Sets access and modification time to a whole second with no microseconds. ASSERT_EQ returns from
// this helper only, so the calling test still goes on after a failure here.
void set_mtime(const std::string& path, time_t seconds) {
    struct timeval tv[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimes(path.c_str(), tv), 0);
}

}  // namespace

TEST(RenderService, RendererByExtension) {
    using K = sablet::DocumentKind;
    // Case is ignored and only the last extension counts, so "archive.tar.yml" is YAML. A leading
    // dot belongs to the name ("/d/.json") and a dot in a folder's name is not looked at
    // ("/d.txt/readme"); both have no extension and fall back to Markdown, as unknown extensions
    // do.
    const std::pair<const char*, K> cases[] = {
        {"/d/a.md", K::Markdown},       {"/d/notes.TXT", K::PlainText}, {"/d/x.Json", K::Json},
        {"/d/.json", K::Markdown},      {"/d/archive.tar.yml", K::Yaml}, {"/d/c.yaml", K::Yaml},
        {"/d.txt/readme", K::Markdown}, {"/d/file.\xff", K::Markdown}, {"plain.txt", K::PlainText},
        {"/d/Scan.PDF", K::Pdf},        {"/d/.pdf", K::Markdown},       {"/d/tool.exe", K::Markdown},
    };
    for (const auto& [path, kind] : cases) EXPECT_EQ(sablet::document_kind(path), kind) << path;
}

TEST(RenderService, OnlyListedExtensionsAndNamesWithoutOneAreShown) {
    using K = sablet::DocumentKind;
    // Unlike document_kind, an unknown extension gives no kind here instead of Markdown, even one
    // that is not valid UTF-8. Names without an extension still count as Markdown, and "a.md.bak"
    // is judged by "bak" alone.
    const std::pair<const char*, std::optional<K>> cases[] = {
        {"/d/README", K::Markdown}, {"/d/.profile", K::Markdown}, {"/d/a.Markdown", K::Markdown},
        {"/d/b.pdf", K::Pdf},       {"/d/page.html", std::nullopt}, {"/d/file.\xff", std::nullopt},
        {"/d/a.md.bak", std::nullopt},
    };
    for (const auto& [path, kind] : cases) EXPECT_EQ(sablet::listed_kind(path), kind) << path;
}

TEST(RenderService, CacheHitsDoNotReadAndKeysFollowThemeSizeAndSecond) {
    Harness h;
    CountingRender counter(h);
    std::string doc = h.dir.write("doc.md", "# Title\n\nSome *text*.\n");
    // A fixed time keeps the clock out of the cache key; otherwise two writes could fall in
    // different seconds by chance.
    set_mtime(doc, 1700000000);

    Json first = render(h, doc);
    ASSERT_TRUE(first.is_string());
    EXPECT_NE(first.get<std::string>().find("<h1"), std::string::npos);
    EXPECT_EQ(render(h, doc), first);  // identical, served from the cache
    EXPECT_EQ(counter.runs, 1);

    EXPECT_EQ(render(h, doc, "dark").is_string(), true);  // another theme is another entry
    EXPECT_EQ(counter.runs, 2);
    EXPECT_EQ(cache_size(h), 2u);

    // Same length within the same second: still the cached rendering.
    h.dir.write("doc.md", "# Tilte\n\nSome *text*.\n");
    // Writing moved the time to now, so it is put back. Both texts have 22 bytes, so path, theme,
    // size and second all match the first entry. The harness wrote the file directly, not through
    // the save command, so nothing dropped that entry.
    set_mtime(doc, 1700000000);
    EXPECT_EQ(render(h, doc), first);
    EXPECT_EQ(counter.runs, 2);
    // A later second is a new key even before any invalidation.
    set_mtime(doc, 1700000001);
    EXPECT_NE(render(h, doc), first);
    EXPECT_EQ(counter.runs, 3);
    // So is another length.
    h.dir.write("doc.md", "# Title\n");
    // The second stays the same as in the step before, so the shorter length alone has to make the
    // new key.
    set_mtime(doc, 1700000001);
    render(h, doc);
    EXPECT_EQ(counter.runs, 4);

    // A vanished file is reported although renderings are cached.
    ASSERT_EQ(::unlink(doc.c_str()), 0);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The file's size and time are part of the key, so the stat comes before any cached rendering
    // can be found.
    EXPECT_EQ(render(h, doc).get<std::string>().rfind("ERROR Failed to stat file: No such file or directory", 0), 0u);
}

// The viewer asks for the local targets of links and images; that is a rendering of its own for
// Markdown, and changes nothing for the other kinds.
TEST(RenderService, KeptTargetsAreAskedForAndCachedApart) {
    Harness h;
    std::string doc = h.dir.write("doc.md", "[g](guide.md#two) ![s](img/s.png)\n");
    std::string data = h.dir.write("doc.json", "{\"a\": \"guide.md\"}");
    // Same request as render() with the light theme, plus the flag that keeps targets, so the two
    // answers differ by that flag alone.
    auto render_kept = [&](const std::string& path) {
        auto r = h.call("render_file_to_html", {{"path", path}, {"theme", "light"}, {"targets", true}});
        return r.ok ? r.value.get<std::string>() : "ERROR " + r.value.get<std::string>();
    };
    std::string plain = render(h, doc).get<std::string>();
    std::string kept = render_kept(doc);
    EXPECT_EQ(plain.find("data-target"), std::string::npos) << plain;
    EXPECT_NE(kept.find("<a href=\"#\" data-target=\"guide.md#two\">"), std::string::npos) << kept;
    EXPECT_NE(kept.find("<img src=\"\" data-target=\"img/s.png\""), std::string::npos) << kept;
    EXPECT_EQ(cache_size(h), 2u);
    // JSON has no targets to keep, so the flag must not split its key: two Markdown entries plus
    // one shared JSON entry make three.
    EXPECT_EQ(render_kept(data), render(h, data).get<std::string>());
    EXPECT_EQ(cache_size(h), 3u);  // one JSON rendering serves both
    // A flag that is not a boolean fails the command; it is not taken as true or ignored.
    auto bad = h.call("render_file_to_html", {{"path", doc}, {"theme", "light"}, {"targets", "yes"}});
    EXPECT_FALSE(bad.ok);
}

// An edit that keeps the length, saved within the same second as the rendering before it (a task
// box ticked), is shown by the next render: the save itself drops the path's renderings.
TEST(RenderService, ASaveWithinTheSecondIsNotServedTheOldRendering) {
    Harness h;
    std::string doc = h.dir.write("doc.md", "- [ ] task\n");
    set_mtime(doc, 1700000000);
    std::string before = render(h, doc).get<std::string>();
    ASSERT_TRUE(h.call("write_file", {{"path", doc}, {"content", "- [x] task\n"}}).ok);
    // Restoring the second after the save makes the key equal to the old one, since both texts
    // have 11 bytes. Only the dropping of entries by write_file can then bring a new rendering.
    set_mtime(doc, 1700000000);
    std::string after = render(h, doc).get<std::string>();
    EXPECT_NE(after, before);
    EXPECT_NE(after.find("checked"), std::string::npos) << after;
}

TEST(RenderService, InvalidationIsByExactPathText) {
    Harness h;
    CountingRender counter(h);
    std::string doc = h.dir.write("doc.md", "text");
    // Names the same file, but the path text differs, so it gets an entry of its own.
    std::string other_spelling = h.dir.path + "/./doc.md";
    render(h, doc);
    render(h, doc, "dark");
    render(h, other_spelling);
    EXPECT_EQ(cache_size(h), 3u);
    // Drops both themes of this spelling at once, taking the cache from three entries to one.
    quillora::invalidate_cache_for_path(h.ctx, doc);
    EXPECT_EQ(cache_size(h), 1u);
    render(h, other_spelling);
    EXPECT_EQ(counter.runs, 3);  // the other spelling's entry survived
    render(h, doc);
    EXPECT_EQ(counter.runs, 4);
}

TEST(RenderService, LeastRecentlyUsedEntryIsEvicted) {
    Harness h;
    std::atomic<int> runs{0};
    // The fake job ignores the file and puts the theme in its answer, so each made-up theme name
    // gives a distinct entry and shows which one was served.
    h.ctx.render_job = [&](const std::string&, const std::string& theme) {
        ++runs;
        return sablet::Outcome::success("<p>" + theme + "</p>");
    };
    std::string doc = h.dir.write("doc.md", "x");
    // Fills the cache exactly to its limit of 50 entries with t0 to t49, t0 being the oldest.
    for (int i = 0; i < 50; ++i) render(h, doc, "t" + std::to_string(i));
    EXPECT_EQ(cache_size(h), 50u);
    render(h, doc, "t0");  // a hit protects t0
    EXPECT_EQ(runs, 50);
    render(h, doc, "t50");  // evicts t1, the least recently used
    EXPECT_EQ(cache_size(h), 50u);
    render(h, doc, "t0");
    EXPECT_EQ(runs, 51);
    // Run 51 was t50; t0 was still cached. t1 was evicted, so asking for it renders again as run
    // 52.
    EXPECT_EQ(render(h, doc, "t1"), "<p>t1</p>");
    EXPECT_EQ(runs, 52);
}

TEST(RenderService, CacheKeepsItsBytesBoundedButAlwaysTheNewest) {
    using Cache = quillora::LruCache<int, std::string>;
    // Holds at most 10 entries and a total cost of 100, where the function given last prices a
    // value by its length. Few entries are used, so only the cost bound acts here.
    Cache cache(10, 100, [](const std::string& v) { return v.size(); });
    cache.put(1, std::string(40, 'a'));
    cache.put(2, std::string(40, 'b'));
    cache.get(1);                        // 1 is now the more recent
    cache.put(3, std::string(40, 'c'));  // 120 bytes: 2, the least recent, goes
    // Keys are listed from the most to the least recently used. Dropping the 40 bytes of entry 2
    // brings 120 down to 80.
    EXPECT_EQ(cache.keys(), (std::vector<int>{3, 1}));
    EXPECT_EQ(cache.total_cost(), 80u);
    // The old 40 bytes of entry 1 are taken off before the new 10 are added: 40 + 10 = 50.
    cache.put(1, std::string(10, 'a'));  // replacing a value counts its new size
    EXPECT_EQ(cache.total_cost(), 50u);
    cache.put(4, std::string(500, 'd'));  // more than the bound alone: only it stays
    EXPECT_EQ(cache.keys(), (std::vector<int>{4}));
    EXPECT_EQ(cache.total_cost(), 500u);
    cache.remove_if([](int) { return true; });
    EXPECT_EQ(cache.total_cost(), 0u);

    // In the program: a second long rendering pushes out the first.
    Harness h;
    // Each rendering is over half the byte bound, so two never fit together and the second must
    // evict the first.
    h.ctx.render_job = [&](const std::string&, const std::string& theme) {
        return sablet::Outcome::success("<p>" + theme + std::string(quillora::kRenderCacheBytes / 2 + 1, 'x') + "</p>");
    };
    std::string doc = h.dir.write("doc.md", "x");
    render(h, doc, "a");
    render(h, doc, "b");
    EXPECT_EQ(cache_size(h), 1u);
}

TEST(RenderService, ReadFailuresAndPlainText) {
    Harness h;
    std::string txt = h.dir.write("a.txt", "<script>alert('x')</script> & \"q\"\n  end");
    // Markup characters and both kinds of quotes are escaped, while the line break and the
    // indentation stay as they are.
    EXPECT_EQ(render(h, txt),
              "<div class=\"markdown-body\"><pre class=\"plain-text\">&lt;script&gt;alert(&#039;x&#039;)&lt;/script&gt; "
              "&amp; &quot;q&quot;\n  end</pre></div>");
    // The explicit length of 12 keeps the final zero byte; without it the string would end before
    // that byte.
    std::string pdf = h.dir.write("a.pdf", std::string("%PDF-1.7\n\xff\xfe\x00", 12));
    // What happened, in plain words after the fixed prefix.
    EXPECT_EQ(render(h, pdf), "ERROR Failed to read file: This file is not UTF-8 text");
    EXPECT_EQ(render(h, h.dir.path), "ERROR Failed to read file: This is a folder, not a document");
    // Only the text file's rendering is stored; the two failures leave no entry.
    EXPECT_EQ(cache_size(h), 1u);

    // A file over the limit is refused before it is read (a sparse file takes no disk space).
    std::string huge = h.dir.write("huge.json", "");
    // One byte over the limit is enough to be refused. The message rounds the size up, so 128 MB
    // and one byte reads as 129 MB.
    ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(quillora::kMaxDocumentBytes + 1)), 0);
    CountingRender counter(h);
    EXPECT_EQ(render(h, huge), "ERROR This document is too large to show: 129 MB (documents up to 128 MB are shown)");
    // The size check comes before the job is started, so the counter stays at zero.
    EXPECT_EQ(counter.runs, 0);
}

TEST(RenderService, ErrorsAreNotCached) {
    Harness h;
    CountingRender counter(h);
    std::string json = h.dir.write("bad.json", "{\"a\": ");
    Json first = render(h, json);
    EXPECT_EQ(first.get<std::string>().rfind("ERROR Invalid JSON: ", 0), 0u) << first;
    EXPECT_EQ(render(h, json), first);
    // The same error twice takes two runs: a failure is worked out again on each request.
    EXPECT_EQ(counter.runs, 2);
    EXPECT_EQ(cache_size(h), 0u);
}

TEST(RenderService, FailedJobIsAJoinErrorAndPoisonedCacheIsBypassed) {
    Harness h;
    std::string doc = h.dir.write("doc.md", "x");
    // An exception thrown by the job must not escape its worker; it becomes a failed answer that
    // carries the exception's text.
    h.ctx.render_job = [](const std::string&, const std::string&) -> sablet::Outcome { throw std::runtime_error("boom"); };
    EXPECT_EQ(render(h, doc), "ERROR Join error: task panicked: boom");

    // Replaces the throwing job, so from here rendering works and only the cache is broken.
    CountingRender counter(h);
    quillora::testing::poison(*h.ctx.state.render_cache);
    Json a = render(h, doc);
    EXPECT_TRUE(a.is_string());
    EXPECT_EQ(render(h, doc), a);
    EXPECT_EQ(counter.runs, 2);  // no lookup, no insert
    quillora::invalidate_cache_for_path(h.ctx, doc);  // and no failure either
}

TEST(RenderService, ConcurrentRendersAndInvalidations) {
    Harness h;
    std::vector<std::string> docs;
    for (int i = 0; i < 4; ++i) docs.push_back(h.dir.write("d" + std::to_string(i) + ".md", "# doc " + std::to_string(i)));
    std::atomic<int> answered{0}, failed{0};
    for (int round = 0; round < 10; ++round) {
        for (const auto& d : docs) {
            // The callback refers to the test's local counters, so settle() has to come before
            // they go out of scope.
            quillora::dispatch(h.ctx, "w", "render_file_to_html", {{"path", d}, {"theme", round % 2 ? "dark" : "light"}},
                               [&](quillora::CommandResult r) {
                                   if (!r.ok) ++failed;
                                   ++answered;
                               });
        }
        // Drops the documents in turn while renderings of them may still be running; the requests
        // must still be answered without failure.
        quillora::invalidate_cache_for_path(h.ctx, docs[static_cast<size_t>(round) % docs.size()]);
    }
    h.settle();
    // Ten rounds of four documents, each request answered exactly once.
    EXPECT_EQ(answered, 40);
    EXPECT_EQ(failed, 0);
}

// A rendering is made once for every request that comes while it is made, also when it was
// started ahead of them for a window that is opening; a failure answers them all and is not kept.
TEST(RenderService, RequestsWhileARenderingIsMadeWaitForIt) {
    Harness h;
    std::string doc = h.dir.write("doc.md", "# Title\n");
    // The test holds this mutex to keep the job from finishing, so that later requests arrive
    // while the rendering is still being made.
    std::mutex gate;
    std::atomic<int> runs{0};
    std::atomic<bool> fail{false};
    h.ctx.render_job = [&](const std::string& path, const std::string& theme) {
        // Counted before waiting at the gate, so the test can see that the job has started while
        // it is still held back.
        ++runs;
        std::lock_guard<std::mutex> held(gate);  // released by the test once every request is in
        if (fail) return sablet::Outcome::failure("Failed to render: test");
        return quillora::render_job(path, theme);
    };
    // Answers may arrive on another thread, so the mutex guards the list. Both are held by
    // reference and must live until settle() returns.
    auto ask = [&](std::vector<quillora::CommandResult>& answers, std::mutex& m) {
        quillora::dispatch(h.ctx, "w", "render_file_to_html", {{"path", doc}, {"theme", "light"}, {"targets", true}},
                           [&](quillora::CommandResult r) {
                               std::lock_guard<std::mutex> l(m);
                               answers.push_back(std::move(r));
                           });
    };
    for (bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "started ahead" : "asked for");
        // The pass before left a cached rendering. Without dropping it no job would run, and the
        // wait for a run below would never end.
        quillora::invalidate_cache_for_path(h.ctx, doc);
        runs = 0;
        std::vector<quillora::CommandResult> answers;
        std::mutex m;
        {
            std::unique_lock<std::mutex> closed(gate);
            // Started without the targets flag, yet the requests that ask for targets join it, as
            // the single run shows.
            if (ahead) quillora::render_ahead(h.ctx, doc, "light");
            for (int i = 0; i < 3; ++i) ask(answers, m);
            while ((*h.ctx.state.renders_under_way->lock())->empty() || runs == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The loop above proves only that the job has begun; this pause gives the other
            // requests time to join it.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Must come after the gate opens, since the work being waited for is blocked on it.
        h.settle();
        EXPECT_EQ(runs, 1);
        ASSERT_EQ(answers.size(), 3u);
        for (const auto& a : answers) {
            ASSERT_TRUE(a.ok);
            ASSERT_TRUE(a.text);
            EXPECT_EQ(*a.text, *answers[0].text);
        }
        EXPECT_NE(answers[0].text->find("<h1>Title</h1>"), std::string::npos);
        // A finished rendering must leave this record, or later requests would wait for something
        // already over.
        EXPECT_TRUE((*h.ctx.state.renders_under_way->lock())->empty());
    }

    quillora::invalidate_cache_for_path(h.ctx, doc);
    runs = 0;
    fail = true;
    std::vector<quillora::CommandResult> answers;
    std::mutex m;
    {
        std::unique_lock<std::mutex> closed(gate);
        for (int i = 0; i < 2; ++i) ask(answers, m);
        while (runs == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    h.settle();
    ASSERT_EQ(answers.size(), 2u);
    // Both waiting requests get the one failure, which is carried in value, while the HTML above
    // came in text.
    for (const auto& a : answers) EXPECT_EQ(a.value, Json("Failed to render: test"));
    fail = false;
    EXPECT_EQ(render(h, doc).get<std::string>().find("ERROR"), std::string::npos);
    // One failed run for the two requests, then one for this render: the failure was not served
    // again.
    EXPECT_EQ(runs, 2);
}

// A window opening a PDF reads it as bytes: nothing is rendered ahead for it.
TEST(RenderService, NothingIsRenderedAheadForAPdf) {
    Harness h;
    CountingRender counter(h);
    std::string pdf = h.dir.write("paper.PDF", "%PDF-1.4\n");
    quillora::render_ahead(h.ctx, pdf, "light");
    // Waits for any work that was started, so a count of zero means that none was, not that it is
    // late.
    h.settle();
    EXPECT_EQ(counter.runs, 0);
    EXPECT_EQ(cache_size(h), 0u);
}

// These commands take the text itself, not a path.
TEST(RenderService, PlainCommands) {
    Harness h;
    EXPECT_NE(h.call("parse_markdown", {{"content", "*a*"}}).value.get<std::string>().find("<em>a</em>"), std::string::npos);
    EXPECT_TRUE(h.call("parse_markdown_with_theme", {{"content", "*a*"}, {"theme", "dark"}}).ok);
    auto css = h.call("get_syntax_css", {{"theme", "light"}});
    EXPECT_TRUE(css.ok);
    EXPECT_FALSE(css.value.get<std::string>().empty());
    auto bad = h.call("format_json_pretty", {{"content", "{"}});
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.value.get<std::string>().rfind("Invalid JSON: ", 0), 0u);
    // Layout keeps the order of keys, the number as written (1.10, not 1.1), an empty array on one
    // line and the final line break.
    auto laid_out = h.call("layout_json", {{"content", "{\"b\": 1.10, \"a\": []}\n"}});
    ASSERT_TRUE(laid_out.ok);
    EXPECT_EQ(laid_out.value, "{\n  \"b\": 1.10,\n  \"a\": []\n}\n");
    auto refused = h.call("layout_json", {{"content", "[1,]"}});
    EXPECT_FALSE(refused.ok);
    // Column 4 is the closing bracket, where a value was expected after the comma.
    EXPECT_EQ(refused.value, "Invalid JSON: trailing comma at line 1 column 4");
    EXPECT_EQ(h.call("parse_yaml_with_theme", {{"content", "a: [\n"}, {"theme", "light"}}).value.get<std::string>().rfind("Invalid YAML: ", 0),
              0u);
}
