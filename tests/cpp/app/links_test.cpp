// Links from a shown document to other files: what they resolve to, what is refused, and which
// window opens and learns the fragment.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/documents/links.hpp"
#include "core/windows/window_label.hpp"
#include "core/windows/windows.hpp"
#include "harness.hpp"

using quillora::Json;
using quillora::LinkDestination;
using quillora::resolve_link;
using quillora::testing::Harness;

namespace {

// Both halves of a link test live here: the tree of files and readme, the document whose folder
// relative links start from. Each test builds its own copy, so nothing carries over between them.
struct Folder {
    quillora::testing::TempDir dir;
    std::string readme;
    Folder() {
        std::filesystem::create_directories(dir.file("docs/sub"));
        readme = dir.write("docs/README.md", "# r\n");
        // The content is "x" throughout, even for p.pdf, so acceptance below cannot rest on what a
        // file holds. The upper-case JSON and the bare LICENSE test the name rules; tool.exe and
        // page.html are there to be refused.
        for (const char* name : {"docs/guide.md", "docs/my notes.md", "docs/sub/data.JSON", "docs/LICENSE",
                                 "docs/c.yml", "docs/t.txt", "docs/p.pdf", "top.md", "docs/tool.exe", "docs/page.html"}) {
            dir.write(name, "x");
        }
        // A link to an acceptable document is followed, but the result must keep the path
        // docs/alias.md rather than turn into guide.md.
        std::filesystem::create_symlink(dir.file("docs/guide.md"), dir.file("docs/alias.md"));
        ::mkfifo(dir.file("docs/pipe.md").c_str(), 0600);
        // Links named like documents that lead elsewhere.
        std::filesystem::create_symlink("/proc/self/status", dir.file("docs/status.md"));
        // Reading this device never reaches an end, so it has to be refused by its kind before any
        // content is read.
        std::filesystem::create_symlink("/dev/zero", dir.file("docs/zero.md"));
        // The target is relative to docs. The name ends in .md yet the refusal expected is the one
        // for tool.exe, so the type is judged on the file the link leads to.
        std::filesystem::create_symlink("tool.exe", dir.file("docs/tool.md"));
    }
};

}  // namespace

TEST(Links, FollowedLinksResolveAgainstTheDocumentsFolder) {
    Folder f;
    const std::string docs = f.dir.file("docs");
    // Path and fragment are treated differently: %20 in a path is decoded, while %C3%A9 in a
    // fragment stays encoded. For "./sub/../guide.md?plain=1#x" the query is dropped and the dot
    // steps collapse, leaving docs/guide.md and "x". The row with seven parent steps relies on the
    // parent of / being / itself.
    const std::pair<std::string, LinkDestination> cases[] = {
        {"guide.md", {docs + "/guide.md", ""}},
        {"guide.md#part-two", {docs + "/guide.md", "part-two"}},
        {"./sub/../guide.md?plain=1#x", {docs + "/guide.md", "x"}},
        {"my%20notes.md", {docs + "/my notes.md", ""}},
        {"sub/data.JSON", {docs + "/sub/data.JSON", ""}},
        {"LICENSE", {docs + "/LICENSE", ""}},
        {"c.yml", {docs + "/c.yml", ""}},
        {"t.txt", {docs + "/t.txt", ""}},
        {"p.pdf", {docs + "/p.pdf", ""}},
        {"alias.md", {docs + "/alias.md", ""}},
        {"../top.md#%C3%A9t%C3%A9", {f.dir.file("top.md"), "%C3%A9t%C3%A9"}},
        {"../../../../../../.." + f.dir.file("top.md"), {f.dir.file("top.md"), ""}},
        {f.dir.file("top.md"), {f.dir.file("top.md"), ""}},
        {"file://" + f.dir.file("docs/guide.md") + "#a", {docs + "/guide.md", "a"}},
        {"FILE://localhost" + f.dir.file("docs/my%20notes.md"), {docs + "/my notes.md", ""}},
    };
    for (const auto& [target, want] : cases) {
        auto got = resolve_link(f.readme, target);
        // The streamed std::get runs only when the assertion fails; on success the variant holds
        // no string and the call would throw.
        ASSERT_TRUE(std::holds_alternative<LinkDestination>(got)) << target << ": " << std::get<std::string>(got);
        EXPECT_EQ(std::get<LinkDestination>(got).path, want.path) << target;
        EXPECT_EQ(std::get<LinkDestination>(got).fragment, want.fragment) << target;
    }
}

TEST(Links, RefusalsSayWhy) {
    Folder f;
    // The message quotes the link as written but without its fragment: "page.html#top" is named as
    // page.html. Files under /proc report themselves as regular, so the refusal of
    // /proc/self/status takes more than a look at the file mode.
    const std::pair<std::string, std::string> cases[] = {
        {"sub", "Cannot open \u201csub\u201d: it is a folder"},
        {"sub/", "Cannot open \u201csub/\u201d: it is a folder"},
        {"missing.md", "Cannot open \u201cmissing.md\u201d: there is no such file"},
        {"guide.md/x.md", "Cannot open \u201cguide.md/x.md\u201d: there is no such file"},
        {"tool.exe", "Cannot open \u201ctool.exe\u201d: Quillora shows Markdown, JSON, YAML, text and PDF files"},
        {"page.html#top", "Cannot open \u201cpage.html\u201d: Quillora shows Markdown, JSON, YAML, text and PDF files"},
        {"pipe.md", "Cannot open \u201cpipe.md\u201d: it is not a regular file"},
        {"status.md", "Cannot open \u201cstatus.md\u201d: it is not a regular file"},
        {"zero.md", "Cannot open \u201czero.md\u201d: it is not a regular file"},
        {"/proc/self/status", "Cannot open \u201c/proc/self/status\u201d: it is not a regular file"},
        {"tool.md", "Cannot open \u201ctool.md\u201d: Quillora shows Markdown, JSON, YAML, text and PDF files"},
        {"guide%00.md", "Cannot open \u201cguide%00.md\u201d: the link is not a file name"},
        {"?q=1", "Cannot open \u201c?q=1\u201d: the link names no file"},
        {"javascript:alert(1)", "Cannot open \u201cjavascript:alert(1)\u201d: only links to files are followed"},
        {"file://server/share/a.md", "Cannot open \u201cfile://server/share/a.md\u201d: the file is on another computer"},
    };
    for (const auto& [target, why] : cases) {
        auto got = resolve_link(f.readme, target);
        ASSERT_TRUE(std::holds_alternative<std::string>(got)) << target;
        EXPECT_EQ(std::get<std::string>(got), why) << target;
    }
}

TEST(Links, OpenLinkOpensOrFocusesAndHandsOverTheFragment) {
    Harness h;
    Folder f;
    auto open = [&](const std::string& target) {
        return h.call("open_link", {{"from", f.readme}, {"target", target}});
    };
    auto first = open("guide.md#part-two");
    ASSERT_TRUE(first.ok) << first.value;
    const std::string label = first.value.get<std::string>();
    // The label follows from the document's path and leaves the fragment out, which is how the
    // second link below finds the same window.
    EXPECT_EQ(label, quillora::document_label(f.dir.file("docs/guide.md")));
    ASSERT_EQ(h.shell.windows.size(), 1u);
    EXPECT_EQ(h.shell.windows[0].second.spec.init_script, "window.__LINK_FRAGMENT__ = \"part-two\";");

    // The window already showing it is focused and told where to go; no second window.
    auto again = open("./guide.md#intro");
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.value, label);
    EXPECT_EQ(h.shell.windows.size(), 1u);
    auto events = h.shell.emitted_to(label, "link-fragment");
    // One event in total also shows that the first opening sent none: a new window gets its
    // fragment from the init script instead.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, "intro");

    // No fragment: a plain new window, no event.
    ASSERT_TRUE(open("t.txt").ok);
    EXPECT_EQ(h.shell.windows.size(), 2u);
    EXPECT_FALSE(h.shell.windows[1].second.spec.init_script.has_value());

    // A refusal comes back as a failed call with the resolver's sentence as its value, and no
    // window is added.
    auto refused = open("sub");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "Cannot open \u201csub\u201d: it is a folder");
    EXPECT_EQ(h.shell.windows.size(), 2u);
}
