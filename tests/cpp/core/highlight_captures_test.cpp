// Filling a match's captures into scope names and end patterns, on one line with known groups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "highlight/captures.hpp"

namespace engine = sablet::highlight::engine;

namespace {

// The line "<<..Foo.Bar a+b(c)": group 1 is "..Foo.Bar", group 2 "a+b(c)", group 3 took no part.
const char* const kLine = "<<..Foo.Bar a+b(c)\n";
const std::vector<engine::CaptureIndex> kCaps = {{0, 18}, {2, 11}, {12, 18}, {-1, -1}};

}  // namespace

TEST(Captures, NamesTakeTheCapturedTextWithoutLeadingDots) {
    struct Case {
        const char* raw;
        const char* name;
    };
    for (const Case& c : std::vector<Case>{
             {"tag.$1", "tag.Foo.Bar"},
             {"${1:/downcase} ${1:/upcase}", "foo.bar FOO.BAR"},
             {"a.$3.b", "a..b"},                    // a group that took no part gives nothing
             {"$9 ${9:/upcase} x", "$9 ${9:/upcase} x"},  // one the match lacks stays as written
             {"${1} ${1:/other}", "${1} ${1:/other}"},    // neither is a reference
             {"cost.$", "cost.$"},
             {"$12", "$12"},
         }) {
        EXPECT_EQ(engine::name_with_captures(c.raw, kLine, kCaps), c.name) << c.raw;
    }
}

TEST(Captures, EndPatternsMatchTheCapturedTextLiterally) {
    struct Case {
        const char* source;
        const char* pattern;
    };
    for (const Case& c : std::vector<Case>{
             {"^\\1$", "^\\.\\.Foo\\.Bar$"},
             {"\\2|\\3x", "a\\+b\\(c\\)|x"},  // nothing for a group that took no part
             {"\\9\\w", "\\w"},                // nor for one the match lacks
         }) {
        EXPECT_EQ(engine::pattern_with_captures(c.source, kLine, kCaps), c.pattern) << c.source;
    }
}
