/*
 * Checks how a path or file URL becomes a document window, and how document, empty and editor
 * windows are named, sized and found again. Windows are created in the harness's shell, where the
 * tests read back their specification and state. A label carries the document's path at creation,
 * while a separate record of open windows follows what each window shows later; opening a document
 * consults that record first. Files handed over before setup are parked, and those handed over
 * afterwards are opened at once.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/support/base64.hpp"
#include "core/app/lifecycle.hpp"
#include "core/windows/window_label.hpp"
#include "core/windows/window_registry.hpp"
#include "core/windows/windows.hpp"
#include "harness.hpp"

using namespace quillora;
using quillora::testing::Harness;

namespace {
std::string cwd() {
    char buf[4096];
    return getcwd(buf, sizeof buf);
}
}  // namespace

TEST(ResolveFilePath, FollowsTheUrlStandardForFileUrlsAndTreatsTheRestAsPaths) {
    const std::string here = cwd();
    struct Case {
        std::string in, out;
    };
    // Only file URLs without a host, or with localhost, are read as URLs. Other input that does
    // not begin with a slash, even one with another scheme or host, counts as a relative name and
    // goes behind the working directory.
    const Case cases[] = {
        {"/abs/a b.md", "/abs/a b.md"},
        {"/abs/../x/./y.md", "/abs/../x/./y.md"},  // paths are not normalised
        {"notes.md", here + "/notes.md"},
        {"file:///tmp/a%20b.md", "/tmp/a b.md"},
        {"file://localhost/tmp/x.md", "/tmp/x.md"},
        {"FILE:///tmp/%C3%A9.md", "/tmp/\xC3\xA9.md"},
        {"file:///tmp/%FF.md", "/tmp/\xFF.md"},           // decoding to raw bytes
        {"file:///tmp/a/../b.md", "/tmp/b.md"},           // URLs resolve dot segments
        {"file:///tmp/x.md?q=1#frag", "/tmp/x.md"},
        {"file://server/share/x.md", here + "/file://server/share/x.md"},
        {"https://example.org/x.md", here + "/https://example.org/x.md"},
        {"c:notes.md", here + "/c:notes.md"},
        {"~/x.md", here + "/~/x.md"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve_file_path(c.in).value_or("<none>"), c.out) << c.in;
}

TEST(ConvertToLogical, DividesByTheScaleAndRoundsHalvesAway) {
    Harness h;
    h.shell.display = Display{3840, 2160, 2.0};
    // 1801 / 2 = 900.5 goes up to 901; 1200 / 2 is exactly 600.
    EXPECT_EQ(convert_to_logical(h.shell, 1801, 1200), (std::pair<uint32_t, uint32_t>{901, 600}));
    h.shell.display = Display{1920, 1080, 1.5};
    // 1000 / 1.5 = 666.67 gives 667, and 3 / 1.5 gives 2.
    EXPECT_EQ(convert_to_logical(h.shell, 1000, 3), (std::pair<uint32_t, uint32_t>{667, 2}));
    // Without a display there is no scale, so the size passes through unchanged.
    h.shell.display.reset();
    EXPECT_EQ(convert_to_logical(h.shell, 1801, 1200), (std::pair<uint32_t, uint32_t>{1801, 1200}));
}

TEST(DocumentWindows, LabelTitleSizeAndSecondRequestFocuses) {
    Harness h;
    h.shell.display = Display{2880, 1800, 2.0};
    const std::string path = "/docs/read me.md";
    auto first = create_window_with_file(h.ctx, path);
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.value, "markdown-file-" + base64::encode_url_safe(path));
    auto* w = h.shell.find(first.value.get<std::string>());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->spec.title, "Quillora - read me.md");
    EXPECT_EQ(w->spec.page, "index.html");
    EXPECT_FALSE(w->visible);  // shown by its page once the document is displayed
    EXPECT_EQ(w->spec.width, 900u);
    // 1800 physical pixels at scale 2 are 900 logical ones.
    EXPECT_EQ(w->spec.height, 900u);  // the display's logical height

    auto second = create_window_with_file(h.ctx, path);
    EXPECT_EQ(second.value, first.value);
    EXPECT_EQ(h.shell.windows.size(), 1u);
    // Looked up again instead of through `w`, since the second request might have changed the
    // window list.
    EXPECT_TRUE(h.shell.find(first.value.get<std::string>())->focused);

    // A path from the label round-trips, also for the empty path.
    EXPECT_EQ(file_path_from_label(first.value.get<std::string>()).value, path);
    // An empty path is still a document and gives an empty string. A label of another kind gives
    // null, which is a success too.
    EXPECT_EQ(file_path_from_label("markdown-file-").value, "");
    EXPECT_TRUE(file_path_from_label("editor-1234").value.is_null());
    // A single padding character makes this invalid base64, which is an error and not null.
    EXPECT_FALSE(file_path_from_label("markdown-file-YQ=").ok);
    // The two characters decode to the single byte 0xFF, which cannot begin a UTF-8 sequence.
    EXPECT_EQ(file_path_from_label("markdown-file-_w").value, "Failed to decode UTF-8: invalid utf-8 sequence from index 0");
}

// A window follows what it shows: a document opened in its place, a document opened in an empty
// window. Opening a document brings forward the window that shows it now, and only that one.
TEST(DocumentWindows, TheRecordFollowsTheDocumentEachWindowShowsNow) {
    Harness h;
    const std::string notes = h.dir.write("notes.md", "# notes\n");
    const std::string big = h.dir.write("big.txt", "big\n");
    const std::string other = h.dir.write("other.md", "other\n");
    const std::string first = create_window_with_file(h.ctx, notes).value.get<std::string>();
    // Starting a watch is how a page tells which document its window now shows, so this call moves
    // the record. The files are real because the watch has to succeed.
    auto shows = [&](const std::string& label, const std::string& path) {
        ASSERT_TRUE(h.call("start_file_watcher", {{"filePath", path}, {"windowLabel", label}}, label).ok);
    };
    shows(first, notes);
    shows(first, big);  // Ctrl+O in the same window
    // The label still encodes the path of notes.md, so this answer can only come from the record.
    EXPECT_EQ(h.call("get_file_path_from_window_label", Json::object(), first).value, big);

    // Set to true when an existing window was brought forward and to false when a new one was
    // made.
    bool focused = false;
    EXPECT_EQ(create_window_with_file(h.ctx, big, std::nullopt, &focused).value, first);
    EXPECT_TRUE(focused);
    auto again = create_window_with_file(h.ctx, notes, std::nullopt, &focused);
    ASSERT_TRUE(again.ok) << again.value;
    EXPECT_FALSE(focused);
    const std::string second = again.value.get<std::string>();
    // The label derived from this path still belongs to the first window, so the new one needs a
    // different label.
    EXPECT_NE(second, first);
    EXPECT_EQ(h.shell.windows.size(), 2u);
    // The new window's page learns what it shows from the record, its label being taken.
    EXPECT_EQ(h.call("get_file_path_from_window_label", Json::object(), second).value, notes);

    // An empty window that opens a document is the one for it; editors are not document windows.
    const std::string empty = create_window_with_file(h.ctx, std::nullopt).value.get<std::string>();
    shows(empty, other);
    // Comes after the empty window took the document; if editors were recorded too, the next
    // request would find the editor's label.
    shows(editor_label(), other);
    EXPECT_EQ(create_window_with_file(h.ctx, other, std::nullopt, &focused).value, empty);
    EXPECT_TRUE(focused);
    EXPECT_EQ(h.shell.windows.size(), 3u);
}

// An empty window's prefix begins every document label too: a document label is never empty.
TEST(WindowLabels, TellDocumentEmptyAndEditorWindowsApart) {
    // The trailing dash decides: "markdown-file-" begins a document label even with nothing after
    // it, while "markdown-file" without it only has the empty window's prefix. Case counts, so
    // "Editor-1" is no editor.
    const std::pair<std::string, WindowKind> cases[] = {
        {document_label("/d/a.md"), WindowKind::Document}, {document_label(""), WindowKind::Document},
        {empty_window_label(), WindowKind::Empty},         {editor_label(), WindowKind::Editor},
        {"markdown-file", WindowKind::Empty},             {"settings", WindowKind::Other},
        {"Editor-1", WindowKind::Other},
    };
    for (const auto& [label, kind] : cases) EXPECT_EQ(window_kind(label), kind) << label;
}

TEST(DocumentWindows, EmptyWindowIsVisibleAndUntracked) {
    Harness h;
    auto r = create_window_with_file(h.ctx, std::nullopt);
    ASSERT_TRUE(r.ok);
    const std::string label = r.value.get<std::string>();
    EXPECT_EQ(label.rfind("markdown-", 0), 0u);
    // The prefix is followed by the 36 characters of a UUID. Its character at index 14 is the
    // version digit, hence the '4' at 9 + 14.
    EXPECT_EQ(label.size(), std::string("markdown-").size() + 36);
    EXPECT_EQ(label[9 + 14], '4');
    EXPECT_TRUE(h.shell.find(label)->visible);
    EXPECT_EQ(h.shell.find(label)->spec.title, "Quillora");
    EXPECT_TRUE((*h.ctx.state.open_windows->lock())->empty());
}

TEST(EditorWindows, StartupScriptEscapesAsJsonAndTitleUsesTheLastComponent) {
    // Quotes, backslashes and line breaks have to be escaped, or a file name could end the string
    // literal and break the script.
    EXPECT_EQ(editor_startup_script("/a/\"q\"\\b\n.md", "markdown-file-x"),
              "window.__INITIAL_FILE_PATH__ = \"/a/\\\"q\\\"\\\\b\\n.md\"; window.__PREVIEW_WINDOW__ = \"markdown-file-x\";");
    EXPECT_EQ(editor_title("/docs/notes.md"), "Quillora Editor - notes.md");
    // Nothing follows the last slash, so the title's name part is empty.
    EXPECT_EQ(editor_title("/docs/"), "Quillora Editor - ");
    EXPECT_EQ(editor_title("plain"), "Quillora Editor - plain");

    Harness h;
    auto r = h.call("open_editor_window", {{"filePath", "/d/n.md"}, {"previewWindow", "markdown-file-L2Qvbi5tZA"}});
    ASSERT_TRUE(r.ok) << r.value;
    ASSERT_EQ(h.shell.windows.size(), 1u);
    const auto& spec = h.shell.windows[0].second.spec;
    EXPECT_EQ(spec.page, "editor.html");
    EXPECT_EQ(spec.width, 800u);
    EXPECT_EQ(spec.height, 600u);
    EXPECT_EQ(spec.label.rfind("editor-", 0), 0u);
}

TEST(OpenedFiles, ParkedBeforeSetupAndOpenedAfter) {
    Harness h;
    handle_opened_urls(h.ctx, {"file:///tmp/a.md", "file:///tmp/b%20c.md"});
    handle_opened_urls(h.ctx, {"file:///tmp/x.md", "file:///tmp/y.md"});  // replaces, not appends
    EXPECT_EQ(**h.ctx.state.opened_files->lock(), (std::vector<std::string>{"file:///tmp/x.md", "file:///tmp/y.md"}));
    EXPECT_TRUE(h.shell.windows.empty());

    ASSERT_FALSE(run_setup(h.ctx, std::nullopt).has_value());
    EXPECT_EQ(h.shell.windows.size(), 1u);  // the empty first window
    // Setup is done, so the files are opened directly: the first creates a window, and the repeat
    // finds it in the record.
    handle_opened_urls(h.ctx, {"file:///tmp/a.md", "file:///tmp/a.md"});
    EXPECT_EQ(h.shell.windows.size(), 2u);  // the second hand-over of the same file only focuses
}

TEST(Setup, FailsWithTheWindowError) {
    Harness h;
    h.shell.fail_create = "no display";
    // run_setup returns the error text, or nullopt on success, so a setup that wrongly succeeded
    // would compare as an empty string here.
    EXPECT_EQ(run_setup(h.ctx, std::string("/x.md")).value_or(""), "Failed to create window: no display");
    // Quotes and backslashes in the path are escaped, so the quoted path in the line has a clear
    // end.
    EXPECT_EQ(open_failure_line("/a \"b\"\\c", "boom"), "Failed to open window for \"/a \\\"b\\\"\\\\c\": boom\n");
}
