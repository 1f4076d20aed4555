// JSON view: exact reading, canonical text, the layout that keeps what was written, error
// messages, highlighted block.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "sablet/document.hpp"
#include "sablet/views.hpp"
#include "views_test_util.hpp"

namespace {

// Runs JSON texts through two ways of writing them and compares the exact result. The canonical
// form sorts keys, keeps the last of repeated ones and rewrites numbers and escapes; the layout
// form changes only white space outside strings. Both must refuse the same input with the same
// message, and the highlighted view is checked against whichever form it was asked for. An
// outcome's value is the text on success and the error message on failure, which is why the tests
// print it when a check fails.
struct Case {
    const char* input;
    // The expected result, whose meaning depends on the test: the canonical text, the error
    // message without its "Invalid JSON: " prefix, or the laid-out text.
    const char* canonical;
};

TEST(JsonView, CanonicalText) {
    // Keys sort by their bytes, so "B" comes before "a". A number written with a fraction or an
    // exponent stays a double and shows it: 1e2 becomes 100.0, while the integer 9999999999999998
    // keeps its digits. The integer -0 becomes 0, but -0.0 keeps its sign. 18446744073709551615 is
    // the largest unsigned 64-bit value, so one more turns into a double. 1e-400 is too small for
    // a double and reads as 0.0 without an error.
    const Case cases[] = {
        {R"({"b": 1, "a": 2, "B": 3})", "{\n  \"B\": 3,\n  \"a\": 2,\n  \"b\": 1\n}"},
        {R"({"k": 1, "j": 0, "k": 2})", "{\n  \"j\": 0,\n  \"k\": 2\n}"},
        {R"({"é": 1, "z": 2, "Z": 3})", "{\n  \"Z\": 3,\n  \"z\": 2,\n  \"é\": 1\n}"},  // UTF-8 byte order
        {"[1.50, 1e2, 0.001, 1e-5, 9.99e-6, 1e16, 9999999999999998, 1.5e-7, 0, -0, -0.0, 2.5E+3]",
         "[\n  1.5,\n  100.0,\n  0.001,\n  0.00001,\n  9.99e-6,\n  1e16,\n  9999999999999998,\n  1.5e-7,\n"
         "  0,\n  0,\n  -0.0,\n  2500.0\n]"},
        // Integers stay exact while they fit 64 bits; beyond, they become doubles.
        {"[18446744073709551615, -9223372036854775808, 18446744073709551616, -9223372036854775809, "
         "123456789012345678901234]",
         "[\n  18446744073709551615,\n  -9223372036854775808,\n  1.8446744073709552e19,\n  -9.223372036854776e18,\n"
         "  1.2345678901234569e23\n]"},
        {"[1e-400, 1e308, 4.9e-324]", "[\n  0.0,\n  1e308,\n  5e-324\n]"},
        // Escapes in canonical form: short escapes, \u00xx lower case, solidus and non-ASCII as themselves.
        {R"(["\t\u00e9\/\u0001\u001F\ud83d\ude00\"\\\b\f\n\r\u0000"])",
         "[\n  \"\\té/\\u0001\\u001f😀\\\"\\\\\\b\\f\\n\\r\\u0000\"\n]"},
        {" \t\r\n{\"a\": {}, \"b\": [], \"c\": [null, true, false, \"\"]}\n",
         "{\n  \"a\": {},\n  \"b\": [],\n  \"c\": [\n    null,\n    true,\n    false,\n    \"\"\n  ]\n}"},
        {"\"just a string\"", "\"just a string\""},
        {"[[1, [2]], {\"x\": {\"y\": [3]}}]",
         "[\n  [\n    1,\n    [\n      2\n    ]\n  ],\n  {\n    \"x\": {\n      \"y\": [\n        3\n      ]\n    }\n  }\n]"},
    };
    for (const Case& c : cases) {
        sablet::Outcome out = sablet::format_json_pretty(c.input);
        ASSERT_TRUE(out.ok()) << c.input << " -> " << out.value();
        EXPECT_EQ(out.value(), c.canonical) << c.input;
        // The canonical text is a fixed point.
        EXPECT_EQ(sablet::format_json_pretty(out.value()).value(), c.canonical);
    }
}

TEST(JsonView, ReadErrorsNameTheFaultAndPosition) {
    // Lines and columns count from 1, and input that ends too early is reported at its last
    // character: "[\"abc" has five, hence column 5, and empty input gives column 0. A trailing
    // comma is reported at the bracket or brace after it, a number out of range at its first
    // digit, a bad surrogate at its backslash, and a wrong hexadecimal digit at that digit.
    const Case cases[] = {
        {"", "unexpected end of input while parsing a value at line 1 column 0"},
        {"  \n ", "unexpected end of input while parsing a value at line 2 column 1"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\n  \"a\": 1,\n}", "trailing comma at line 3 column 1"},
        {"[1] // note", "trailing characters at line 1 column 5"},
        {"/* note */ [1]", "expected value at line 1 column 1"},
        {"[1 /* note */]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1: 2}", "key must be a string at line 1 column 2"},
        {"{\"a\": 1", "unexpected end of input while parsing an object at line 1 column 7"},
        {"[\"abc", "unexpected end of input while parsing a string at line 1 column 5"},
        {"tru", "unexpected end of input while parsing a value at line 1 column 3"},
        {"[nul]", "invalid literal at line 1 column 5"},
        {"[01]", "invalid number: leading zero at line 1 column 3"},
        {"[1.]", "invalid number: expected digit after the decimal point at line 1 column 4"},
        {"[.5]", "expected value at line 1 column 2"},
        {"[1e400]", "number out of range at line 1 column 2"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12G4\"", "invalid \\u escape: expected four hexadecimal digits at line 1 column 6"},
        {"\"\\ud800\"", "lone leading surrogate in \\u escape at line 1 column 2"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in \\u escape at line 1 column 2"},
        {"\"\\udc00\"", "lone trailing surrogate in \\u escape at line 1 column 2"},
        {"\"\xff\"", "invalid UTF-8 in string at line 1 column 2"},
        {"\"\xed\xa0\x80\"", "invalid UTF-8 in string at line 1 column 2"},  // encoded surrogate
        {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},          // byte order mark
        {"[1] [2]", "trailing characters at line 1 column 5"},
    };
    for (const Case& c : cases) {
        // The highlighted view must fail with the same plain message as the formatter, not with a
        // block of markup.
        for (bool view : {false, true}) {
            sablet::Outcome out = view ? sablet::parse_json_with_theme(c.input, std::nullopt)
                                       : sablet::format_json_pretty(c.input);
            EXPECT_FALSE(out.ok()) << c.input;
            EXPECT_EQ(out.value(), std::string("Invalid JSON: ") + c.canonical) << c.input;
        }
    }
}

TEST(JsonView, NestingLimit) {
    // Arrays, or arrays and objects alternating; `last_open` receives the column of the innermost opener.
    auto nested = [](int depth, bool objects, std::size_t& last_open) {
        std::string s;
        for (int i = 0; i < depth; ++i) {
            // Taken before the opener is appended, so the size plus one is the column, counted
            // from 1, where that opener will stand.
            last_open = s.size() + 1;
            s += objects && i % 2 ? "{\"k\":" : "[";
        }
        for (int i = depth - 1; i >= 0; --i) s += objects && i % 2 ? "}" : "]";
        return s;
    };
    // 127 levels are accepted and 128 refused. In the alternating case level 127 is an array, so
    // the text is valid; level 128 is an object whose key has no value, but the limit is reported
    // at its brace before that matters. That brace is in column 380: 64 brackets and 63 openers of
    // five characters come before it.
    for (bool objects : {false, true}) {
        std::size_t column = 0;
        EXPECT_TRUE(sablet::format_json_pretty(nested(127, objects, column)).ok());
        sablet::Outcome deep = sablet::format_json_pretty(nested(128, objects, column));
        ASSERT_FALSE(deep.ok());
        // The column now comes from the second call, which overwrote the value left by the first.
        EXPECT_EQ(deep.value(), "Invalid JSON: recursion limit exceeded at line 1 column " + std::to_string(column));
    }
    // Far deeper input stops at the limit at once.
    EXPECT_FALSE(sablet::format_json_pretty(std::string(10'000'000, '[')).ok());
}

TEST(JsonView, HighlightedBlockWrapsTheLaidOutText) {
    // The repeated key and 1.10 would both change in the canonical form, so they show that the
    // view wraps the layout. The string holds characters that have a meaning in HTML.
    const char* input = "{\"b\": [1.10, \"x<y & 'z'\"], \"a\": {\"c\": null}, \"b\": 2}\n";
    std::string laid_out = sablet::layout_json(input).value();
    sablet::Outcome view = sablet::parse_json_with_theme(input, std::nullopt);
    ASSERT_TRUE(view.ok()) << view.value();
    views_test::expect_block(view.value(), "json", laid_out);
    // The theme has no effect on the result: each of these names gives the same text as passing
    // none.
    for (const char* theme : {"light", "dark", "system", "drac"}) {
        EXPECT_EQ(sablet::parse_json_with_theme(input, theme).value(), view.value());
    }
}

TEST(JsonView, CanonicalFormWrapsTheCanonicalText) {
    const char* input = "{\"b\": [1.10, \"x<y\"], \"a\": {\"c\": null}, \"b\": 2}";
    // In this form "a" comes first and only the last "b" remains, so the array with 1.10 and "x<y"
    // is gone from the expected text.
    sablet::Outcome view = sablet::render_document("a.json", input, "light", {}, sablet::DataForm::Canonical);
    ASSERT_TRUE(view.ok()) << view.value();
    views_test::expect_block(view.value(), "json", sablet::format_json_pretty(input).value());
    // Without a form argument a .json document is shown in its layout form, exactly as the direct
    // call gives it.
    EXPECT_EQ(sablet::render_document("a.json", input, "light").value(), sablet::parse_json_with_theme(input, "light").value());
    sablet::Outcome bad = sablet::render_document("a.json", "{\"a\": ", "light", {}, sablet::DataForm::Canonical);
    EXPECT_EQ(bad.value().rfind("Invalid JSON: ", 0), 0u) << bad.value();
}

TEST(JsonLayout, ChangesOnlyWhiteSpace) {
    // Numbers are copied digit for digit, so 1e-400 stays as written although the canonical form
    // reads it as 0.0. The end of the text depends on the white space after the value: "[1]\n\n
    // \n" keeps one line break, "[1] \t" gets none, and "\r\n" becomes "\n". Blank lines before
    // the value are dropped.
    const Case cases[] = {
        // Member order and repeated keys as written.
        {R"({"b": 1, "a": 2, "B": 3})", "{\n  \"b\": 1,\n  \"a\": 2,\n  \"B\": 3\n}"},
        {R"({"k": 1, "j": 0, "k": 2})", "{\n  \"k\": 1,\n  \"j\": 0,\n  \"k\": 2\n}"},
        // Every number's digits as written.
        {"[12345678901234567890123, 1.10, -0, 1E+2, 1e-400, -0.0e0, 0.1000000000000000000001]",
         "[\n  12345678901234567890123,\n  1.10,\n  -0,\n  1E+2,\n  1e-400,\n  -0.0e0,\n  0.1000000000000000000001\n]"},
        // Escapes as written; white space inside strings untouched.
        {R"(["\u00e9\/\t", "é", "a  \n  b", "\uD83D\uDE00"])",
         "[\n  \"\\u00e9\\/\\t\",\n  \"é\",\n  \"a  \\n  b\",\n  \"\\uD83D\\uDE00\"\n]"},
        {"{ \"a  key\" :\t\" a   value \" }", "{\n  \"a  key\": \" a   value \"\n}"},
        // Empty containers, however spaced, and nesting.
        {"{ \"a\" : { } , \"b\" : [\n\n] , \"c\" : [ [ ] , { \"d\" : [ 1 ] } ] }",
         "{\n  \"a\": {},\n  \"b\": [],\n  \"c\": [\n    [],\n    {\n      \"d\": [\n        1\n      ]\n    }\n  ]\n}"},
        {"  true  ", "true"},
        {"\"just a string\"", "\"just a string\""},
        // A final line break is kept when the author ended the value's line, and only one.
        {"[1]\n", "[\n  1\n]\n"},
        {"[1]", "[\n  1\n]"},
        {"[1] \t", "[\n  1\n]"},
        {"[1]\n\n  \n", "[\n  1\n]\n"},
        {"[1]\r\n", "[\n  1\n]\n"},
        {"{\r\n  \"a\": 1\r\n}\r\n", "{\n  \"a\": 1\n}\n"},
        {"\n\n\"x\"\n", "\"x\"\n"},
    };
    for (const Case& c : cases) {
        sablet::Outcome out = sablet::layout_json(c.input);
        ASSERT_TRUE(out.ok()) << c.input << " -> " << out.value();
        EXPECT_EQ(out.value(), c.canonical) << c.input;
        // A second pass must change nothing, so a final line break neither vanishes nor
        // multiplies.
        EXPECT_EQ(sablet::layout_json(out.value()).value(), c.canonical) << "not idempotent: " << c.input;
    }
}

TEST(JsonLayout, LooksLikeTheCanonicalTextWhenNothingNeedsRewriting) {
    // Sorted keys, numbers and strings already in canonical form: the two texts are the same.
    const char* inputs[] = {
        R"({"a":{},"b":[],"c":[null,true,false,"",1.5,-3,"x\ny"],"d":{"e":{"f":[1,[2]]}}})",
        "[[1, [2]], {\"x\": {\"y\": [3]}}]",
        "{}",
        "[]",
    };
    // None of these inputs ends in a line break, and the comparison relies on that: the layout
    // would keep one, while the canonical text drops it.
    for (const char* input : inputs) {
        EXPECT_EQ(sablet::layout_json(input).value(), sablet::format_json_pretty(input).value()) << input;
    }
}

TEST(JsonLayout, RefusesWhatTheReaderRefusesWithItsMessage) {
    const char* inputs[] = {
        "", " ", "[1,]", "{\"a\": 1,}", "[1] // note", "{\"a\" 1}", "{1: 2}", "{\"a\": 1", "[\"abc", "tru",
        "[nul]", "[01]", "[1.]", "[.5]", "[1e400]", "[-1e400]", "\"a\tb\"", "\"\\x\"", "\"\\u12G4\"",
        "\"\\ud800\"", "\"\\udc00\"", "\"\xff\"", "\"\xed\xa0\x80\"", "\xef\xbb\xbf{}", "[1] [2]", "[1}",
        "{\"a\": 1]", "[-]", "[1e]", "[+1]", "[NaN]",
    };
    for (const char* input : inputs) {
        sablet::Outcome laid_out = sablet::layout_json(input);
        sablet::Outcome canonical = sablet::format_json_pretty(input);
        // Checked first, because two successful results could also be equal; the comparison of
        // messages only means something once the reader has refused the input.
        ASSERT_FALSE(canonical.ok()) << input;
        EXPECT_FALSE(laid_out.ok()) << input;
        // This holds even for [1e400], whose digits the layout could have copied without computing
        // the value.
        EXPECT_EQ(laid_out.value(), canonical.value()) << input;
    }
}

TEST(JsonLayout, NestingLimitIsTheReaders) {
    auto nested = [](int depth, bool objects) {
        std::string s;
        for (int i = 0; i < depth; ++i) s += objects && i % 2 ? "{\"k\":" : "[";
        for (int i = depth - 1; i >= 0; --i) s += objects && i % 2 ? "}" : "]";
        return s;
    };
    for (bool objects : {false, true}) {
        // With 127 levels the innermost container is an empty array in both cases. Each level adds
        // two spaces, so its line starts with 252; the line break at the front of the searched
        // text makes that count exact. In the alternating case the array is the value of "k" and
        // shares the line with its key.
        sablet::Outcome shown = sablet::layout_json(nested(127, objects));
        ASSERT_TRUE(shown.ok()) << shown.value();
        // The innermost container sits 126 levels in.
        EXPECT_NE(shown.value().find("\n" + std::string(2 * 126, ' ') + (objects ? "\"k\": []" : "[]")),
                  std::string::npos);
        std::string deep = nested(128, objects);
        EXPECT_FALSE(sablet::layout_json(deep).ok());
        // Equal messages also mean equal positions, so both functions stop at the same opener.
        EXPECT_EQ(sablet::layout_json(deep).value(), sablet::format_json_pretty(deep).value());
    }
    EXPECT_FALSE(sablet::layout_json(std::string(10'000'000, '[')).ok());
}

}  // namespace
