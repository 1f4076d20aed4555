// Paths and values of laid-out JSON lines, read from the layout alone.
#include <gtest/gtest.h>

#include <string>

#include "sablet/json_paths.hpp"
#include "sablet/views.hpp"

namespace {

// Lays out small JSON texts and asks for the path, the value or the folds belonging to their
// lines, with lines counted from zero. The path and value tests get nearly all their text through
// this helper, so the expected line numbers hold only while the layout puts one member or element
// on a line and indents by two spaces. The helper takes the text without asking whether the layout
// succeeded, so a refused input would yield its error message instead of JSON. The last test finds
// folds in YAML as written, with no layout step.
std::string laid_out(const char* json) { return sablet::layout_json(json).value(); }

TEST(JsonPaths, EveryLineNamesTheValueItStartsOrCloses) {
    const std::string text = laid_out(
        R"({"spec": {"containers": [{"name": "web", "image": "a:1"}, {"ports": [80, 443]}]},)"
        R"( "a.b": 1, "with space": {}, "x\"q": [], "_ok$1": null, "9lives": true, "": "", "\u00e9": 2})");
    const char* expected[] = {
        ".",                          // {
        ".spec",                      //   "spec": {
        ".spec.containers",           //     "containers": [
        ".spec.containers[0]",        //       {
        ".spec.containers[0].name",   //         "name": "web",
        ".spec.containers[0].image",  //         "image": "a:1"
        ".spec.containers[0]",        //       },
        ".spec.containers[1]",        //       {
        ".spec.containers[1].ports",  //         "ports": [
        ".spec.containers[1].ports[0]",
        ".spec.containers[1].ports[1]",
        ".spec.containers[1].ports",  //         ]
        ".spec.containers[1]",        //       }
        ".spec.containers",           //     ]
        ".spec",                      //   },
        R"(["a.b"])",
        R"(["with space"])",
        R"(["x\"q"])",
        "._ok$1",
        R"(["9lives"])",
        R"([""])",
        R"(["\u00e9"])",
        ".",  // }
    };
    for (std::size_t line = 0; line < std::size(expected); ++line) {
        EXPECT_EQ(sablet::json_path_at(text, line), expected[line]) << "line " << line << "\n" << text;
    }
    EXPECT_EQ(sablet::json_path_at(text, std::size(expected)), std::nullopt);
    // The canonical text has the same layout.
    const std::string canonical = sablet::format_json_pretty(R"({"b": [1, {"c": 2}], "a": 0})").value();
    EXPECT_EQ(sablet::json_path_at(canonical, 1), ".a");
    EXPECT_EQ(sablet::json_path_at(canonical, 5), ".b[1].c");
    EXPECT_EQ(sablet::json_path_at("5", 0), ".");
}

TEST(JsonPaths, ValuesAreTheirLinesWithoutKeyOrComma) {
    const std::string text = laid_out(R"({"a": {"b": [1, "x,"], "c": {}}, "n": 1.10, "s": "q \" ,"})");
    // The value loses its key, its trailing comma and the indentation of its own line, so the
    // inner lines move two spaces to the left.
    EXPECT_EQ(sablet::json_value_at(text, 1), "{\n  \"b\": [\n    1,\n    \"x,\"\n  ],\n  \"c\": {}\n}");
    EXPECT_EQ(sablet::json_value_at(text, 5), "[\n  1,\n  \"x,\"\n]");  // from its closing line
    EXPECT_EQ(sablet::json_value_at(text, 4), "\"x,\"");
    EXPECT_EQ(sablet::json_value_at(text, 6), "{}");
    EXPECT_EQ(sablet::json_value_at(text, 8), "1.10");
    EXPECT_EQ(sablet::json_value_at(text, 9), "\"q \\\" ,\"");
    // The root's value is the whole text less one final line break. The comparison yields 1 or 0,
    // so nothing is cut when the text ends without one, as here.
    EXPECT_EQ(sablet::json_value_at(text, 0), text.substr(0, text.size() - (text.back() == '\n')));
    EXPECT_EQ(sablet::json_value_at(text, 11), std::nullopt);
}

// An element deep in a long array is found from its line without holding anything.
TEST(JsonPaths, ElementsOfALongArrayCountTheirSiblings) {
    std::string json = "[";
    // The std::string on the right makes this a string concatenation; two plain literals could not
    // be added.
    for (int i = 0; i < 20000; ++i) json += (i ? "," : "") + std::string(i % 2 ? "{\"k\": [1]}" : "7");
    json += "]";
    const std::string text = laid_out(json.c_str());
    // Every odd element takes five lines, every even one one: element 19999 starts on line 59996.
    EXPECT_EQ(sablet::json_path_at(text, 59997), "[19999].k");
    EXPECT_EQ(sablet::json_path_at(text, 59998), "[19999].k[0]");
    EXPECT_EQ(sablet::json_path_at(text, 59995), "[19998]");
}

TEST(JsonFolds, EveryContainerOfSeveralLinesWithItsSpanKindAndCount) {
    const std::string text = laid_out(R"({"a": {"b": [1, "x{", {"c": []}], "d": {}}, "e": [{}], "s": "[ {"})");
    // 0 {  1 "a": {  2 "b": [  3 1,  4 "x{",  5 {  6 "c": []  7 }  8 ],  9 "d": {}  10 },
    // 11 "e": [  12 {}  13 ],  14 "s": "[ {"  15 }
    struct Row {
        std::size_t first, last;
        bool array;
        std::size_t children;
    };
    const Row expected[] = {{0, 15, false, 3}, {1, 10, false, 2}, {2, 8, true, 3}, {5, 7, false, 1}, {11, 13, true, 1}};
    const std::vector<sablet::JsonFold> folds = sablet::json_folds(text);
    ASSERT_EQ(folds.size(), std::size(expected)) << text;
    for (std::size_t i = 0; i < folds.size(); ++i) {
        EXPECT_EQ(folds[i].first, expected[i].first) << i;
        EXPECT_EQ(folds[i].last, expected[i].last) << i;
        EXPECT_EQ(folds[i].array, expected[i].array) << i;
        EXPECT_EQ(folds[i].children, expected[i].children) << i;
    }
    EXPECT_TRUE(sablet::json_folds("5").empty());
    EXPECT_TRUE(sablet::json_folds("").empty());
    // A text cut short closes what it leaves open on its last line.
    const std::vector<sablet::JsonFold> cut = sablet::json_folds("[\n  {\n    \"a\": 1");
    // Stop here if the size is wrong, since the next lines index both folds.
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0].last, 2u);
    EXPECT_EQ(cut[1].last, 2u);
}

TEST(YamlFolds, KeysWithBlocksAndEntriesThatGoOnAreBlocks) {
    const std::string text =
        "# a deployment\n"           // 0
        "spec: &base\n"              // 1
        "  containers:\n"            // 2
        "  - name: web   # first\n"  // 3
        "    image: a:1\n"           // 4
        "\n"                         // 5
        "  - name: db\n"             // 6
        "    ports:\n"               // 7
        "      - 80\n"               // 8
        "      - 443\n"              // 9
        "  script: |\n"              // 10
        "    run:\n"                 // 11
        "      not a key\n"          // 12
        "empty:\n"                   // 13
        "list: [1, 2]\n"             // 14
        "other: !!map\n"             // 15
        "  x: 1\n";                  // 16
    struct Row {
        std::size_t first, last;
        bool array;
        std::size_t children;
    };
    const Row expected[] = {{1, 12, false, 2}, {2, 9, true, 2}, {3, 4, false, 2}, {6, 9, false, 2}, {7, 9, true, 2}, {15, 16, false, 1}};
    const std::vector<sablet::JsonFold> folds = sablet::yaml_folds(text);
    ASSERT_EQ(folds.size(), std::size(expected));
    for (std::size_t i = 0; i < folds.size(); ++i) {
        EXPECT_EQ(folds[i].first, expected[i].first) << i;
        EXPECT_EQ(folds[i].last, expected[i].last) << i;
        EXPECT_EQ(folds[i].array, expected[i].array) << i;
        EXPECT_EQ(folds[i].children, expected[i].children) << i;
    }
    EXPECT_TRUE(sablet::yaml_folds("").empty());
    // Top-level keys alone make no fold, unlike the root object of a JSON text, which has one.
    EXPECT_TRUE(sablet::yaml_folds("a: 1\nb: 2\n").empty());
}

}  // namespace
