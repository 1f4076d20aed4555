// The built-in grammar set (lookup rules, our JSON and YAML grammars) and the theme stylesheets.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "highlight/highlight.hpp"
#include "sablet/themes.hpp"

namespace hl = sablet::highlight;

namespace {

// Turns a failed lookup into "(none)", so the tables below can list words that must not match
// beside those that must.
std::string name_of(std::string_view word) {
    const hl::Grammar* g = hl::find_grammar(word);
    return g ? std::string(hl::grammar_name(*g)) : "(none)";
}

// The class lists of every span in the HTML, in order.
std::vector<std::string> classes(const std::string& html) {
    std::vector<std::string> out;
    // Matches opening tags only and captures the text between the quotes. Being static, it is
    // compiled once and not on each call.
    static const std::regex span("<span class=\"([^\"]*)\">");
    // Nested spans each give their own entry and repeats are kept. The iterators point into
    // `html`, which the caller keeps alive for the whole call.
    for (auto it = std::sregex_iterator(html.begin(), html.end(), span); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1]);
    return out;
}

// Compares whole class lists, so "source json" is not found in an entry that merely contains it.
bool has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

}  // namespace

TEST(GrammarLookup, ExtensionsBeforeNamesCaseInsensitiveWholeWordLastWins) {
    // Extensions are tried before names, both without regard to case, and among several claims the
    // last grammar in the set wins. A word must match as a whole: a leading space or a second word
    // finds nothing, and neither does the empty word.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"h", "Objective-C"},  // C++, C, Objective-C++ and Objective-C all claim h
        {"lua", "Lua"},
        {"Lua", "Lua"},
        {"LUA", "Lua"},
        {"lua x", "(none)"},
        {" lua", "(none)"},
        {"", "(none)"},
        {"json", "JSON"},
        {"JSON", "JSON"},
        {"yml", "YAML"},
        {"yaml", "YAML"},
        {"js", "JavaScript"},
        {"javascript", "JavaScript"},
        {"py", "Python"},
        {"python", "Python"},
        {"sh", "Bourne Again Shell (bash)"},
        {"zsh", "Bourne Again Shell (bash)"},
        {"bourne again shell (BASH)", "Bourne Again Shell (bash)"},
        {"C", "C"},      // C++ has "C" too, but C comes later in the set
        {"c++", "C++"},  // extension of C++
        {"rs", "Rust"},
        {"ts", "TypeScript"},
        {"tsx", "TSX"},
        {"txt", "Plain Text"},
        {"elixir", "(none)"},  // not embedded: its grammar carries no permissive licence
    };
    // The word is printed on a mismatch, since the grammar name alone would not tell which row
    // failed.
    for (const auto& [word, want] : cases) EXPECT_EQ(name_of(word), want) << "word: " << word;
}

// The grammar package's names and aliases are tried only for words the catalogue does not know:
// a word that matched before keeps its grammar even where an alias says otherwise.
TEST(GrammarLookup, PackageAliasesOnlyWhereTheCatalogueFindsNothing) {
    // The rows fall into three groups: words the catalogue answers itself, words only an alias
    // answers, and words nothing answers. The first group guards the order of the two steps;
    // trying aliases first could change grammars that are already in use. "mj" shows that the
    // start of an alias is not enough.
    const std::vector<std::pair<std::string, std::string>> cases = {
        // Matched before, by extension or name: unchanged.
        {"js", "JavaScript"},
        {"h", "Objective-C"},
        {"c++", "C++"},  // also an alias of C++, but its extension decides
        {"yml", "YAML"},
        {"jsx", "JSX"},
        {"sh", "Bourne Again Shell (bash)"},
        {"zsh", "Bourne Again Shell (bash)"},
        {"dockerfile", "Dockerfile"},
        {"make", "Makefile"},
        {"ps1", "PowerShell"},
        // Plain before, coloured now.
        {"mjs", "JavaScript"},
        {"CJS", "JavaScript"},
        {"shell", "Bourne Again Shell (bash)"},
        {"shellscript", "Bourne Again Shell (bash)"},
        {"console", "Shell Session"},
        {"docker", "Dockerfile"},
        {"objc", "Objective-C"},
        {"csharp", "C#"},
        {"pwsh", "PowerShell"},
        {"properties", "INI"},
        {"julia", "Julia"},  // a hidden part of the Markdown grammar, found by its package name
        {"jl", "Julia"},
        {"scss", "SCSS"},
        {"gql", "GraphQL"},
        // Still plain: unknown, not a whole word, or left out for its licence.
        {"mjs x", "(none)"},
        {"mj", "(none)"},
        {"no-such-language", "(none)"},
        {"elixir", "(none)"},
        {"nix", "(none)"},
    };
    for (const auto& [word, want] : cases) EXPECT_EQ(name_of(word), want) << "word: " << word;
}

TEST(GrammarLookup, AnAliasHighlightsLikeTheGrammarsOwnName) {
    const hl::Grammar* by_alias = hl::find_grammar("mjs");
    ASSERT_NE(by_alias, nullptr);
    // Compares pointers: the alias leads to the very same grammar object, not to an equal one.
    EXPECT_EQ(by_alias, hl::find_grammar("js"));
    // Looks for part of a class list, because the keyword's span may carry further scope names
    // after these two.
    EXPECT_NE(hl::highlight_to_html("import fs from 'node:fs';\n", *by_alias).find("keyword control"), std::string::npos);
}

TEST(GrammarSet, CanonicalJsonGetsTheDocumentedScopes) {
    const hl::Grammar* g = hl::find_grammar("JSON");
    ASSERT_NE(g, nullptr);
    // Holds each kind of JSON value plus an escape sequence, an empty object and nested
    // containers, so that every scope listed below has a place to occur.
    std::string text = "{\n  \"a\": [\n    1,\n    \"x\\ty\",\n    true\n  ],\n  \"b\": {},\n  \"c\": null\n}";
    std::string html = hl::highlight_to_html(text, *g);
    // The text has eight line breaks and no final one. The ninth in the HTML shows that an
    // unfinished last line is ended too.
    EXPECT_EQ(std::count(html.begin(), html.end(), '\n'), 9);
    auto c = classes(html);
    // Each entry is one scope name with its dots turned into spaces, so the class list as a whole
    // stands for the scope.
    for (const char* want : {"source json", "meta structure dictionary json", "meta structure dictionary key json",
                             "meta structure dictionary value json", "meta structure array json", "string quoted double json",
                             "constant numeric json", "constant language json", "constant character escape json",
                             "punctuation definition string begin json", "punctuation definition string end json",
                             "punctuation section dictionary begin json", "punctuation section dictionary end json",
                             "punctuation section array begin json", "punctuation section array end json",
                             "punctuation separator dictionary key-value json", "punctuation separator dictionary pair json",
                             "punctuation separator array json"}) {
        EXPECT_TRUE(has(c, want)) << want;
    }
    // "</span>" is seven characters long, so its last occurrence at size - 7 means that the HTML
    // ends with it and no text follows the closing of the root scope.
    EXPECT_EQ(html.rfind("</span>"), html.size() - 7);  // everything closed at the end
}

TEST(GrammarSet, CanonicalYamlGetsYamlScopes) {
    const hl::Grammar* g = hl::find_grammar("yaml");
    ASSERT_NE(g, nullptr);
    // Sets look-alikes side by side: `true` bare is a boolean but in quotes a string, and 3 and
    // 1.5 separate integers from floats.
    std::string text =
        "name: demo\ncount: 3\nratio: 1.5\nok: true\nnothing: null\nquoted: 'true'\nlist:\n- a\n- key: v\n  n: 2\n"
        "text: |\n  line one\n  two: 2\nempty: []\ntagged: !t x\n";
    std::string html = hl::highlight_to_html(text, *g);
    // This text has fifteen lines and ends with a line break, so none is added, unlike in the JSON
    // test.
    EXPECT_EQ(std::count(html.begin(), html.end(), '\n'), 15);
    auto c = classes(html);
    for (const char* want : {"source yaml", "entity name tag yaml", "punctuation separator key-value mapping yaml",
                             "string unquoted plain out yaml", "constant numeric integer yaml", "constant numeric float yaml",
                             "constant language boolean yaml", "constant language null yaml", "string quoted single yaml",
                             "punctuation definition block sequence item yaml", "string unquoted block yaml",
                             "storage type tag-handle yaml"}) {
        EXPECT_TRUE(has(c, want)) << want;
    }
    // The block scalar's second line looks like a mapping but is text.
    EXPECT_NE(html.find("<span class=\"string unquoted block yaml\">\n  line one\n  two: 2\n</span>"), std::string::npos) << html;
}

TEST(GrammarSet, HighlightsTheSameFromManyThreadsAtOnce) {
    // One grammar object is shared by the four threads, and this test highlights nothing with it
    // beforehand, so their first uses may overlap.
    const hl::Grammar* g = hl::find_grammar("rs");
    ASSERT_NE(g, nullptr);
    std::string text = "fn main() {\n    let x: u32 = 0x1F; // c\n    println!(\"{x}\");\n}\n";
    // Sized in advance, so the references the threads write through stay valid. Each thread has
    // its own string, and only the grammar and the input are shared.
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (auto& r : results) threads.emplace_back([&] { r = hl::highlight_to_html(text, *g); });
    // The results may be read only after every thread has been joined.
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, results[0]);
    // Equal results could still be equally wrong, for example all uncoloured, so one of them is
    // checked for the comment's own class.
    EXPECT_NE(results[0].find("<span class=\"comment line double-slash rust\">"), std::string::npos);
}

TEST(GrammarSet, EveryGrammarCompilesAndHighlights) {
    // The words go through find_grammar like a user's would, so a row also fails when its word no
    // longer leads to any grammar.
    for (const char* word : {"txt", "as", "bat", "cs", "cpp", "c", "css", "clj", "d", "diff", "erl", "go", "groovy", "html",
                             "hs", "java", "json", "js", "bib", "tex", "sty", "lisp", "lua", "make", "md", "ml", "mm", "m",
                             "php", "pas", "pl", "py", "r", "haml", "re", "rst", "rb", "rs", "sql", "scala", "sh", "xml",
                             "yaml", "ts", "tsx", "jsx", "dockerfile", "kt", "swift", "ini", "ps1", "dart", "zig"}) {
        const hl::Grammar* g = hl::find_grammar(word);
        ASSERT_NE(g, nullptr) << word;
        // The sample belongs to no language in particular: the checks below have to hold whatever
        // a grammar makes of it. It mixes both kinds of line ending on purpose.
        std::string html = hl::highlight_to_html("a = 1 # x\r\n\"s\" // y\n", *g);
        // One line break per input line, however the grammar splits the text into spans.
        EXPECT_EQ(std::count(html.begin(), html.end(), '\n'), 2) << word;
        // The "\r\n" of the first line must come out as a plain line break.
        EXPECT_EQ(html.find('\r'), std::string::npos) << word;
        EXPECT_EQ(html.rfind("<span class=\"", 0), 0u) << word;  // the root scope spans the block
    }
}

TEST(ThemeCss, KeysMapToTwoThemes) {
    auto dark = sablet::get_syntax_theme_css("dark");
    auto light = sablet::get_syntax_theme_css("light");
    // Both are dereferenced below, so the test has to stop here if either is absent.
    ASSERT_TRUE(dark && light);
    EXPECT_EQ(dark, sablet::get_syntax_theme_css("drac"));
    // Every key but the two dark ones falls back to the light theme. Case counts, so "Dark" and
    // "DRAC" give light, as does an empty key.
    for (const char* key : {"system", "Dark", "", "DRAC", "anything"}) EXPECT_EQ(light, sablet::get_syntax_theme_css(key)) << key;
    EXPECT_NE(*dark, *light);
    // Each stylesheet names its theme, and the dark one begins with a comment.
    EXPECT_EQ(dark->rfind("/*", 0), 0u);
    EXPECT_NE(dark->find("base16-ocean.dark"), std::string::npos);
    EXPECT_NE(light->find("InspiredGitHub"), std::string::npos);
}

TEST(ThemeCss, RulesUseClassChainsAndLowerCaseColours) {
    std::string light = *sablet::get_syntax_theme_css("light");
    std::string dark = *sablet::get_syntax_theme_css("dark");
    // The block's own rule carries the theme's default text and background colours.
    EXPECT_NE(light.find(".code {\n color: #323232;\n background-color: #ffffff;\n}\n"), std::string::npos);
    EXPECT_NE(dark.find(".code {\n color: #c0c5ce;\n background-color: #2b303b;\n}\n"), std::string::npos);
    // The line break in front ties the match to the start of a line. Without it, the end of a
    // longer selector such as ".a .comment" would match as well.
    EXPECT_NE(light.find("\n.comment {\n color: #6e7177;\n font-style: italic;\n}\n"), std::string::npos);
    EXPECT_NE(light.find("\n.string {\n"), std::string::npos);
    // Alternatives are joined by ", ", nested scopes by a space; several font styles in a fixed order.
    EXPECT_NE(light.find("\n.invalid, .invalid.illegal, .invalid.deprecated {\n color: #b52a1d;\n background-color: #f5f5f5;\n"
                         " font-weight: bold;\n}\n"),
              std::string::npos);
    // One selector with two nested scopes: the dots inside a scope join its classes, and the space
    // stands for the nesting. Bold comes before italic.
    EXPECT_NE(light.find("\n.meta.diff.header .punctuation.definition.from-file.diff {\n color: #bd2c00;\n"
                         " background-color: #ffecec;\n font-weight: bold;\n font-style: italic;\n}\n"),
              std::string::npos);
    EXPECT_NE(dark.find("\n.comment, .punctuation.definition.comment {\n color: #8b97a4;\n}\n"), std::string::npos);
    // Deliberately wider than a valid colour, so that upper-case, short or overlong values are
    // found at all. "#FFF", for instance, is picked up here and then fails the strict check.
    static const std::regex colour("#[0-9A-Za-z]+");
    for (const std::string* css : {&light, &dark}) {
        for (auto it = std::sregex_iterator(css->begin(), css->end(), colour); it != std::sregex_iterator(); ++it) {
            // regex_match has to cover the whole value, so exactly six lower-case hexadecimal
            // digits pass.
            EXPECT_TRUE(std::regex_match(it->str(), std::regex("#[0-9a-f]{6}"))) << it->str();
        }
    }
}
