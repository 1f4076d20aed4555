#pragma once
// Checks on the highlighted block of the JSON and YAML views, independent of the spans the
// grammar produces.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace views_test {

inline std::string strip_tags_and_unescape(std::string_view html) {
    std::string text;
    for (std::size_t i = 0; i < html.size();) {
        if (html[i] == '<') {
            i = html.find('>', i) + 1;
            continue;
        }
        if (html[i] == '&') {
            static const std::pair<std::string_view, char> kEntities[] = {
                {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#039;", '\''}, {"&#39;", '\''}};
            bool found = false;
            for (const auto& [entity, ch] : kEntities) {
                if (html.substr(i, entity.size()) == entity) {
                    text += ch;
                    i += entity.size();
                    found = true;
                    break;
                }
            }
            if (found) continue;
        }
        text += html[i++];
    }
    return text;
}

inline std::size_t count_lines(std::string_view text) {
    std::size_t lines = 0;
    for (char c : text) lines += c == '\n';
    if (!text.empty() && text.back() != '\n') ++lines;
    return lines;
}

// The block is the wrapper around one line per canonical line, and its text is the canonical text.
inline void expect_block(const std::string& html, std::string_view language, const std::string& canonical) {
    std::string open = "<div class=\"highlight\"><pre><code class=\"language-" + std::string(language) + "\">";
    std::string close = "</code></pre></div>";
    ASSERT_EQ(html.substr(0, open.size()), open);
    ASSERT_GE(html.size(), open.size() + close.size());
    ASSERT_EQ(html.substr(html.size() - close.size()), close);
    std::string body = html.substr(open.size(), html.size() - open.size() - close.size());
    // Spans still open at the end close after the last line break, so count the text's lines.
    EXPECT_EQ(count_lines(strip_tags_and_unescape(body)), count_lines(canonical));
    std::string expected = canonical;
    if (!expected.empty() && expected.back() != '\n') expected += '\n';
    EXPECT_EQ(strip_tags_and_unescape(body), expected);
}

}  // namespace views_test
