/*
 * Checks the layer that takes a command name with JSON arguments, validates both and runs the
 * matching backend function. The first test compares the command table with lists written out
 * here. The others go through `Harness::call` and look at the result's `ok` and `value`, then at
 * what the fake shell recorded, to tell a call that was refused from one that ran. Error texts are
 * compared whole, so rewording one in the backend means changing it here too.
 */
#include <gtest/gtest.h>

#include <set>

#include "harness.hpp"

using quillora::CommandSpec;
using quillora::Json;
using quillora::testing::Harness;

// A command added to the table, removed or renamed has to be changed in `expected` as well, and
// one that runs asynchronously also belongs in `async`.
TEST(Dispatcher, TableHasEveryCommandWithItsMode) {
    const std::set<std::string> async = {"open_file_dialog", "render_file_to_html", "parse_markdown", "parse_markdown_with_theme",
                                         "parse_json_with_theme", "parse_yaml_with_theme", "format_json_pretty", "layout_json",
                                         "get_view_lines", "get_view_text", "get_data_path", "get_data_value", "get_data_folds", "start_file_watcher", "open_editor_window",
                                         "allow_local_images", "read_file_bytes_b64", "read_file_for_editing", "save_file",
                                         "file_version", "edit_availability", "view_pdf"};
    const std::set<std::string> expected = {
        "read_file", "read_file_bytes_b64", "write_file", "is_writable", "open_file_dialog", "render_file_to_html",
        "parse_markdown", "parse_markdown_with_theme", "parse_json_with_theme", "parse_yaml_with_theme",
        "format_json_pretty", "layout_json", "get_view_lines", "get_view_text", "get_syntax_css", "start_file_watcher", "stop_file_watcher", "get_preferences",
        "save_preferences", "save_window_size", "broadcast_theme_change", "broadcast_scroll_link",
        "broadcast_scroll_sync", "refresh_preview", "get_opened_files", "clear_opened_files",
        "remove_window_from_tracking", "debug_dump_state", "get_file_path_from_window_label", "get_all_windows",
        "focus_window", "show_window", "create_new_window_command", "open_editor_window", "print_window",
        "open_link", "get_follow_changes", "set_follow_changes", "get_canonical_views", "set_canonical_view", "get_data_path", "get_data_value", "get_data_folds",
        "allow_local_images", "get_local_images_always", "set_local_images_always",
        "read_file_for_editing", "save_file", "file_version", "edit_availability",
        "hold_text", "hold_changes", "hold_saved", "note_recent_file", "view_pdf", "open_find_bar"};

    std::set<std::string> names;
    for (const auto& spec : quillora::command_table()) {
        // `insert` reports false for a name already present. The comparison of sets at the end
        // could not show a repeated row.
        EXPECT_TRUE(names.insert(spec.name).second) << "duplicate " << spec.name;
        // Works in both directions: a listed command must be asynchronous, and one that is not
        // listed must not be.
        EXPECT_EQ(spec.mode == CommandSpec::Mode::Async, async.count(spec.name) == 1) << spec.name;
        // The mode decides which of the two handlers is needed, so a row whose mode and handler
        // disagree fails here and not at its first call.
        EXPECT_TRUE(spec.mode == CommandSpec::Mode::Async ? bool(spec.async) : bool(spec.sync)) << spec.name;
    }
    EXPECT_EQ(names, expected);
}

// Faulty calls must be turned away before the command does anything. After the table of refusals
// come calls that look unusual but are accepted, which marks the border between the two.
TEST(Dispatcher, RefusesBeforeRunning) {
    Harness h;
    h.shell.create_window({"w1", "index.html", "T", 1, 1, true, std::nullopt});
    // Builds the part shared by the argument errors. For `theme` and `render_file_to_html` it
    // gives "invalid args `theme` for command `render_file_to_html`: ", and the case adds the
    // reason.
    auto prefix = [](const std::string& key, const std::string& cmd) {
        return "invalid args `" + key + "` for command `" + cmd + "`: ";
    };
    struct Case {
        std::string command;
        Json args;
        std::string error;
    };
    // Holds just the required fields. `font_size`, `word_wrap` and `show_line_numbers` may be
    // absent, as the accepted call further down shows.
    const Json good_prefs = {{"theme", "dark"}, {"window_width", 900}, {"window_height", 800}};
    // Names are case-sensitive, and null for a required argument counts as missing. The numbers
    // sit just outside their types: 4294967296 is one more than a u32 holds, 65536 one more than a
    // u16. A record may also come as an array in field order, but three values do not make the six
    // of `AppPreferences`.
    const Case cases[] = {
        {"Render_file_to_html", Json{{"path", "/x"}, {"theme", "light"}}, "Command Render_file_to_html not found"},
        {"render_file_to_html", Json{{"path", "/x"}},
         prefix("theme", "render_file_to_html") + "command render_file_to_html missing required key theme"},
        {"render_file_to_html", Json{{"path", 5}, {"theme", "light"}},
         prefix("path", "render_file_to_html") + "invalid type: integer `5`, expected a string"},
        {"show_window", Json{{"windowLabel", nullptr}},
         prefix("windowLabel", "show_window") + "command show_window missing required key windowLabel"},
        {"plugin:fs|read_file", Json::object(), "Command plugin:fs|read_file not allowed by ACL"},
        {"broadcast_scroll_link", Json{{"enabled", "true"}},
         prefix("enabled", "broadcast_scroll_link") + "invalid type: string \"true\", expected a boolean"},
        {"save_window_size", Json{{"width", -1}, {"height", 5}},
         prefix("width", "save_window_size") + "invalid value: integer `-1`, expected u32"},
        {"save_window_size", Json{{"width", 1}, {"height", 4294967296}},
         prefix("height", "save_window_size") + "invalid value: integer `4294967296`, expected u32"},
        {"save_window_size", Json{{"width", 1.5}, {"height", 5}},
         prefix("width", "save_window_size") + "invalid type: floating point `1.5`, expected u32"},
        // Records: every fault is the reader's, the first one found.
        {"save_preferences", Json{{"preferences", "dark"}},
         prefix("preferences", "save_preferences") + "invalid type: string \"dark\", expected struct AppPreferences"},
        {"save_preferences", Json{{"preferences", {{"theme", "dark"}, {"window_width", 900}}}},
         prefix("preferences", "save_preferences") + "missing field `window_height`"},
        {"save_preferences", Json{{"preferences", {{"theme", 1}, {"window_width", 900}, {"window_height", 800}}}},
         prefix("preferences", "save_preferences") + "invalid type: integer `1`, expected a string"},
        {"save_preferences",
         Json{{"preferences", {{"theme", "x"}, {"window_width", 900}, {"window_height", 800}, {"font_size", 65536}}}},
         prefix("preferences", "save_preferences") + "invalid value: integer `65536`, expected u16"},
        {"save_preferences",
         Json{{"preferences", {{"theme", "x"}, {"window_width", 900}, {"window_height", 800}, {"word_wrap", 1}}}},
         prefix("preferences", "save_preferences") + "invalid type: integer `1`, expected a boolean"},
        {"save_preferences", Json{{"preferences", Json::array({"dark", 900, 800})}},
         prefix("preferences", "save_preferences") + "invalid length 3, expected struct AppPreferences with 6 elements"},
        {"broadcast_scroll_sync", Json{{"payload", {{"source", "a"}, {"file_path", "/f"}}}},
         prefix("payload", "broadcast_scroll_sync") + "missing field `kind`"},
        {"broadcast_scroll_sync", Json{{"payload", {{"source", "a"}, {"file_path", "/f"}, {"kind", "md"}, {"line", -2}}}},
         prefix("payload", "broadcast_scroll_sync") + "invalid value: integer `-2`, expected u32"},
        {"broadcast_scroll_sync",
         Json{{"payload", {{"source", "a"}, {"file_path", "/f"}, {"kind", "md"}, {"percent", "0.5"}}}},
         prefix("payload", "broadcast_scroll_sync") + "invalid type: string \"0.5\", expected f64"},
        {"create_new_window_command", Json{{"filePath", 3}},
         prefix("filePath", "create_new_window_command") + "invalid type: integer `3`, expected a string"},
    };
    // `ok` is checked apart from the text, since a command that succeeds also returns its result
    // in `value`.
    for (const auto& c : cases) {
        auto r = h.call(c.command, c.args);
        EXPECT_FALSE(r.ok) << c.command << " " << c.args;
        EXPECT_EQ(r.value, c.error) << c.command << " " << c.args;
    }
    // The refused calls include broadcasts, which would have left events, and saves of
    // preferences, which would have left a data file. Finding neither shows that the commands did
    // not run.
    EXPECT_TRUE(h.shell.emitted.empty());
    EXPECT_FALSE(std::filesystem::exists(h.data.file(".quillora.dat")));
    // Records in array form and optional arguments absent or null are accepted.
    EXPECT_TRUE(h.call("save_preferences", {{"preferences", Json::array({"dark", 1, 2, nullptr, true, nullptr})}}).ok);
    // An argument the command does not know, here `extra`, is ignored and not refused.
    EXPECT_TRUE(h.call("save_preferences", {{"preferences", good_prefs}, {"extra", 1}}).ok);
    // Array form follows the field order: source, file path, kind, line, percent. The null stands
    // for an absent line.
    EXPECT_TRUE(h.call("broadcast_scroll_sync", {{"payload", Json::array({"a", "/f", "md", nullptr, 0.5})}}).ok);
    // `filePath` is optional, so null means absent here, while the same null for the required
    // `windowLabel` was an error above.
    EXPECT_TRUE(h.call("create_new_window_command", {{"filePath", nullptr}}).ok);
    EXPECT_TRUE(h.call("create_new_window_command", nullptr).ok);  // no arguments object at all
}

TEST(Dispatcher, OpenerOnlyOpensWebAddresses) {
    Harness h;
    EXPECT_TRUE(h.call("plugin:opener|open_url", {{"url", "https://example.org/"}}).ok);
    EXPECT_FALSE(h.call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}).ok);
    // One entry shows that the refused `file:` address did not reach the shell, besides being
    // answered with an error.
    EXPECT_EQ(h.shell.opened_urls, std::vector<std::string>{"https://example.org/"});
}

// `throw_in_listing` makes the fake's `window_labels` throw a `std::runtime_error`. The exception
// must not leave the dispatcher: its text becomes the error value, with the command's name in
// front.
TEST(Dispatcher, AFailureInsideACommandBecomesItsErrorText) {
    Harness h;
    h.shell.throw_in_listing = true;
    EXPECT_EQ(h.call("get_all_windows").value, "Command get_all_windows failed: listing failed");
    h.shell.throw_in_listing = false;
    // The same command works again once the shell does, so the caught exception left nothing
    // blocked behind it.
    EXPECT_TRUE(h.call("get_all_windows").ok);
}
