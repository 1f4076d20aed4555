/*
 * Checks the commands that answer from the application's shared state, which is the list of opened
 * files, the map of paths to window labels and the setup flag, and those that work on windows and
 * their labels. The tests fill the state directly through its locks or create windows in the
 * harness's shell, then compare the answers with exact values. A lock is poisoned when a task
 * failed while holding it, and commands that need such a lock must answer with an error.
 */
#include <gtest/gtest.h>

#include "core/support/base64.hpp"
#include "harness.hpp"

using quillora::Json;
using quillora::testing::Harness;
using quillora::testing::poison;

namespace {
// The part that is the same for every poisoned lock. Each command puts its own prefix in front,
// which names the member.
const std::string kPoisoned = "poisoned lock: another task failed inside";
}

TEST(Registry, OpenedFilesAreReturnedAsPathsUntilCleared) {
    Harness h;
    **h.ctx.state.opened_files->lock() = {"file:///tmp/My%20Notes.md", "file://localhost/a/b.md", "/plain/path.md",
                                          "https://example.org/x.md"};
    // A file URL loses its scheme and an empty or localhost host, and its escapes are decoded, so
    // My%20Notes.md becomes "My Notes.md". A plain path and a URL of another scheme come back
    // unchanged.
    const Json expected = {"/tmp/My Notes.md", "/a/b.md", "/plain/path.md", "https://example.org/x.md"};
    EXPECT_EQ(h.call("get_opened_files").value, expected);
    EXPECT_EQ(h.call("get_opened_files").value, expected);  // reading does not consume
    EXPECT_TRUE(h.call("clear_opened_files").ok);
    EXPECT_EQ(h.call("get_opened_files").value, Json::array());
}

// The map runs from path to label, so one label can stand in several entries. Removing w1 drops
// both /a and /b and leaves /c, and a label that is not there is no error.
TEST(Registry, RemoveFromTrackingDropsEveryPathOfTheLabel) {
    Harness h;
    **h.ctx.state.open_windows->lock() = {{"/a", "w1"}, {"/b", "w1"}, {"/c", "w2"}};
    EXPECT_EQ(h.call("remove_window_from_tracking", {{"windowLabel", "w1"}}).value, nullptr);
    EXPECT_TRUE(h.call("remove_window_from_tracking", {{"windowLabel", "unknown"}}).ok);
    EXPECT_EQ(**h.ctx.state.open_windows->lock(), (std::map<std::string, std::string>{{"/c", "w2"}}));
}

TEST(Registry, DebugDumpFormat) {
    Harness h;
    EXPECT_EQ(h.call("debug_dump_state").value, "AppState Debug:\n- setup_complete: false\n- opened_files: []\n- open_windows: {}");
    **h.ctx.state.setup_complete->lock() = true;
    **h.ctx.state.opened_files->lock() = {"file:///a%20b", "q\"\\\n\x01"};
    **h.ctx.state.open_windows->lock() = {{"/x", "markdown-file-L3g"}, {"/y", "w"}};
    EXPECT_EQ(h.call("debug_dump_state").value,
              "AppState Debug:\n- setup_complete: true\n- opened_files: [\"file:///a%20b\", \"q\\\"\\\\\\n\\u{1}\"]\n"
              "- open_windows: {\"/x\": \"markdown-file-L3g\", \"/y\": \"w\"}");
}

TEST(Registry, PoisonedLocksAreReported) {
    struct Case {
        const char* member;  // which member fails
        std::vector<std::pair<std::string, std::string>> expected;  // command -> error
    };
    // debug_dump_state reads all three members, so it fails in every row. The prefix shows which
    // of the locks stopped it.
    const Case cases[] = {
        {"opened_files",
         {{"get_opened_files", "Failed to lock opened files: "},
          {"clear_opened_files", "Failed to lock opened files: "},
          {"debug_dump_state", "Failed to lock opened files: "}}},
        {"open_windows",
         {{"remove_window_from_tracking", "Failed to lock open windows: "}, {"debug_dump_state", "Failed to lock open windows: "}}},
        {"setup_complete", {{"debug_dump_state", "Failed to lock setup_complete: "}}},
    };
    for (const auto& c : cases) {
        Harness h;
        **h.ctx.state.opened_files->lock() = {"kept"};
        // Exactly one lock is poisoned per case, after the list was filled, since a poisoned lock
        // could not be used for that.
        if (std::string(c.member) == "opened_files") poison(*h.ctx.state.opened_files);
        if (std::string(c.member) == "open_windows") poison(*h.ctx.state.open_windows);
        if (std::string(c.member) == "setup_complete") poison(*h.ctx.state.setup_complete);
        for (const auto& [command, prefix] : c.expected) {
            auto r = h.call(command, {{"windowLabel", "w"}});
            EXPECT_FALSE(r.ok) << c.member << " " << command;
            EXPECT_EQ(r.value, prefix + kPoisoned) << c.member << " " << command;
        }
        // The other members still work and nothing was changed.
        if (std::string(c.member) != "opened_files") {
            // Json{"kept"} is a list with one entry here, not a text. The check is skipped when
            // the lock of this very list is the poisoned one.
            EXPECT_EQ(h.call("get_opened_files").value, Json{"kept"});
        }
    }
}

TEST(Registry, FilePathFromLabel) {
    Harness h;
    using quillora::base64::encode_url_safe;
    // An empty err means that the call must succeed with value; otherwise only the start of the
    // error is compared.
    struct Case {
        std::string label;
        Json value;       // expected result when ok
        std::string err;  // expected error prefix otherwise
    };
    // The prefix with nothing after it gives an empty path, but without its last dash the label is
    // no file label and gives null. L2E stands for /a; with "=" or "+" it is refused, as the
    // URL-safe form used here has neither. The byte 0xff passes the base64 step and fails as
    // UTF-8.
    const Case cases[] = {
        {"markdown-file-" + encode_url_safe("/home/u/Notes ü.md"), "/home/u/Notes ü.md", ""},
        {"markdown-file-", "", ""},
        {"markdown-file", nullptr, ""},
        {"markdown-0c7e4a8e-6f1f-4a8e-9d1e-1a2b3c4d5e6f", nullptr, ""},
        {"editor-0c7e4a8e-6f1f-4a8e-9d1e-1a2b3c4d5e6f", nullptr, ""},
        {"markdown-file-L2E=", nullptr, "Failed to decode base64: "},
        {"markdown-file-L2E+", nullptr, "Failed to decode base64: "},
        {"markdown-file-" + encode_url_safe("/a\xff"), nullptr, "Failed to decode UTF-8: "},
    };
    for (const auto& c : cases) {
        // The label is passed as that of the calling window and not as an argument.
        auto r = h.call("get_file_path_from_window_label", Json::object(), c.label);
        if (c.err.empty()) {
            EXPECT_TRUE(r.ok) << c.label << " " << r.value;
            EXPECT_EQ(r.value, c.value) << c.label;
        } else {
            ASSERT_FALSE(r.ok) << c.label;
            EXPECT_EQ(r.value.get<std::string>().rfind(c.err, 0), 0u) << r.value;
        }
    }
}

TEST(Registry, WindowCommands) {
    Harness h;
    h.shell.create_window({"markdown-file-L2E", "index.html", "Quillora - a", 1, 1, false, std::nullopt});
    h.shell.create_window({"editor-1", "editor.html", "Quillora Editor - a", 1, 1, true, std::nullopt});
    h.shell.create_window({"markdown-2", "index.html", "Quillora", 1, 1, true, std::nullopt});
    // file_path holds one of two fixed texts and not a path: the window whose label starts with
    // markdown-file- is a file window, the others count as empty. The list keeps the order of
    // creation.
    EXPECT_EQ(h.call("get_all_windows").value,
              Json::parse(R"([{"label":"markdown-file-L2E","title":"Quillora - a","file_path":"File window"},
                              {"label":"editor-1","title":"Quillora Editor - a","file_path":"Empty window"},
                              {"label":"markdown-2","title":"Quillora","file_path":"Empty window"}])"));

    // An unknown label is treated differently by the two commands: showing succeeds without
    // effect, focusing reports an error.
    EXPECT_TRUE(h.call("show_window", {{"windowLabel", "nope"}}).ok);
    EXPECT_EQ(h.call("focus_window", {{"windowLabel", "nope"}}).value, "Window not found");

    EXPECT_TRUE(h.call("show_window", {{"windowLabel", "markdown-file-L2E"}}).ok);
    EXPECT_TRUE(h.shell.find("markdown-file-L2E")->visible);
    // Showing a window does not give it the focus; that takes focus_window.
    EXPECT_FALSE(h.shell.find("markdown-file-L2E")->focused);
    EXPECT_TRUE(h.call("focus_window", {{"windowLabel", "markdown-2"}}).ok);
    EXPECT_TRUE(h.shell.find("markdown-2")->focused);
}
