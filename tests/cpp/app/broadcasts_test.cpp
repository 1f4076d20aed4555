/*
 * Runs the broadcast, refresh, print and editor-window commands by name through the harness, with
 * JSON arguments, and checks both the returned value and what the harness's shell recorded.
 * Failures are provoked by setting the shell's fail_* texts before a call. Each test builds its
 * own Harness, so the recorded events, scripts and windows come from that test alone.
 */
#include <gtest/gtest.h>

#include "harness.hpp"

using quillora::Json;
using quillora::testing::Harness;

TEST(Broadcasts, RelaysGoToAllWindowsUnchanged) {
    Harness h;
    // An unknown theme name is accepted and relayed as it is; the command does not check it.
    EXPECT_EQ(h.call("broadcast_theme_change", {{"theme", "not-a-theme"}}).value, nullptr);
    EXPECT_TRUE(h.call("broadcast_scroll_link", {{"enabled", false}}).ok);
    struct Case {
        Json payload;
        const char* sent;
    };
    // The same payload as a full object, as an object with shuffled keys, and as a positional
    // array. The second shows the normalising: keys return to the fixed order, "other" is dropped
    // and the absent percent becomes null.
    const Case cases[] = {
        {{{"source", "editor-1"}, {"file_path", "/a.md"}, {"kind", "markdown"}, {"line", nullptr}, {"percent", 0.5}},
         R"({"source":"editor-1","file_path":"/a.md","kind":"markdown","line":null,"percent":0.5})"},
        {{{"kind", "json"}, {"line", 12}, {"file_path", "/a.json"}, {"source", "w"}, {"other", 1}},
         R"({"source":"w","file_path":"/a.json","kind":"json","line":12,"percent":null})"},
        {Json::array({"w", "/t.txt", "txt", 3, 1.2345678901234567}),
         R"({"source":"w","file_path":"/t.txt","kind":"txt","line":3,"percent":1.2345678901234567})"},
    };
    for (const auto& c : cases) EXPECT_TRUE(h.call("broadcast_scroll_sync", {{"payload", c.payload}}).ok) << c.payload;

    auto all = h.shell.emitted_to("");
    // One theme event, one scroll-link event and three scroll syncs. ASSERT stops the test here,
    // since the indexing below would run past a shorter list.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].event, "theme-changed");
    EXPECT_EQ(all[0].payload, "not-a-theme");
    EXPECT_EQ(all[1].event, "scroll-link-changed");
    EXPECT_EQ(all[1].payload, false);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(all[2 + i].event, "scroll-sync");
        // Comparing the dumped text also pins the key order and the digits of 1.2345678901234567.
        EXPECT_EQ(all[2 + i].payload.dump(), cases[i].sent);
    }
}

TEST(Broadcasts, ShellFailuresCarryTheirPrefixes) {
    Harness h;
    h.shell.fail_emit = "event loop gone";
    h.shell.fail_eval = "page gone";
    // The window has to exist for the refresh below to reach the failing eval; for an unknown
    // window the command returns null without an error.
    h.shell.create_window({"markdown-1", "index.html", "", 1, 1, true, std::nullopt});
    EXPECT_EQ(h.call("broadcast_theme_change", {{"theme", "dark"}}).value, "Failed to broadcast theme change: event loop gone");
    EXPECT_EQ(h.call("broadcast_scroll_link", {{"enabled", true}}).value, "Failed to broadcast scroll-link: event loop gone");
    EXPECT_EQ(h.call("broadcast_scroll_sync", {{"payload", Json::array({"a", "b", "c", nullptr, nullptr})}}).value,
              "Failed to broadcast scroll sync: event loop gone");
    EXPECT_EQ(h.call("refresh_preview", {{"window", "markdown-1"}}).value, "Failed to refresh preview: page gone");
}

TEST(Broadcasts, RefreshAndPrintReachOnlyAnExistingWindow) {
    Harness h;
    h.shell.create_window({"markdown-1", "index.html", "", 1, 1, true, std::nullopt});
    EXPECT_EQ(h.call("refresh_preview", {{"window", "markdown-1"}}).value, nullptr);
    EXPECT_EQ(h.call("refresh_preview", {{"window", "closed"}}).value, nullptr);
    // Comparing the whole list proves that the call for "closed" evaluated nothing, though it
    // returned null just like the successful one.
    EXPECT_EQ(h.shell.evaluated, (std::vector<std::pair<std::string, std::string>>{{"markdown-1", "refreshFile()"}}));
    EXPECT_EQ(h.call("print_window", {{"window", "closed"}}).value, nullptr);
    EXPECT_EQ(h.call("print_window", {{"window", "markdown-1"}}).value, nullptr);
    EXPECT_EQ(h.shell.printed, std::vector<std::string>{"markdown-1"});
}

TEST(WindowCommands, EditorWindowGetsItsStartUpScript) {
    Harness h;
    // The quotes in the file name test two things: the title shows the last path component
    // unescaped, while the start-up script must carry the path as an escaped string literal.
    EXPECT_EQ(h.call("open_editor_window", {{"filePath", "/d/My \"doc\".md"}, {"previewWindow", "markdown-file-x"}}).value, nullptr);
    ASSERT_EQ(h.shell.windows.size(), 1u);
    const auto& spec = h.shell.windows[0].second.spec;
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // rest of the label open.
    EXPECT_EQ(spec.label.rfind("editor-", 0), 0u);
    EXPECT_EQ(spec.page, "editor.html");
    EXPECT_EQ(spec.title, "Quillora Editor - My \"doc\".md");
    EXPECT_EQ(spec.width, 800u);
    EXPECT_EQ(spec.height, 600u);
    EXPECT_EQ(spec.init_script,
              "window.__INITIAL_FILE_PATH__ = \"/d/My \\\"doc\\\".md\"; window.__PREVIEW_WINDOW__ = \"markdown-file-x\";");
    // Set only after the first window was created, so one harness covers both success and failure.
    h.shell.fail_create = "no display";
    EXPECT_EQ(h.call("open_editor_window", {{"filePath", "/a"}, {"previewWindow", "p"}}).value,
              "Failed to create editor window: no display");
}
