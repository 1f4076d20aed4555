#include <gtest/gtest.h>

#include "harness.hpp"

using quillora::Json;
using quillora::testing::Harness;

TEST(Dispatcher, RefusesBeforeRunning) {
    Harness h;
    struct Case {
        const char* command;
        Json args;
        const char* error;
    };
    const Case cases[] = {
        {"Render_file_to_html", Json{{"path", "/x"}, {"theme", "light"}}, "Command Render_file_to_html not found"},
        {"render_file_to_html", Json{{"path", "/x"}},
         "invalid args `theme` for command `render_file_to_html`: command render_file_to_html missing required key theme"},
        {"render_file_to_html", Json{{"path", 5}, {"theme", "light"}},
         "invalid args `path` for command `render_file_to_html`: invalid type: integer `5`, expected a string"},
        {"show_window", Json{{"windowLabel", nullptr}},
         "invalid args `windowLabel` for command `show_window`: command show_window missing required key windowLabel"},
        {"plugin:fs|read_file", Json::object(), "Command plugin:fs|read_file not allowed by ACL"},
    };
    for (const auto& c : cases) {
        auto r = h.call(c.command, c.args);
        EXPECT_FALSE(r.ok) << c.command;
        EXPECT_EQ(r.value, c.error) << c.command;
    }
}

TEST(Dispatcher, OpenerOnlyOpensWebAddresses) {
    Harness h;
    EXPECT_TRUE(h.call("plugin:opener|open_url", {{"url", "https://example.org/"}}).ok);
    EXPECT_FALSE(h.call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}).ok);
    EXPECT_EQ(h.shell.opened_urls, std::vector<std::string>{"https://example.org/"});
}
