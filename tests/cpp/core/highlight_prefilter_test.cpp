// What lets the highlighter skip or replace Oniguruma searches: the first-byte and required-byte
// analysis must never rule out a real match, and keyword lists searched natively must find exactly
// what Oniguruma finds.
#include <gtest/gtest.h>

// gtest brings in the POSIX regex header, whose names Oniguruma would otherwise redefine.
#define ONIG_ESCAPE_REGEX_T_COLLISION
#define re_registers onig_re_registers
#include <oniguruma.h>
#undef re_registers

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "highlight/prefilter/leading_veto.hpp"
#include "highlight/prefilter/literal.hpp"
#include "highlight/prefilter/pattern_syntax.hpp"
#include "highlight/prefilter/regex_facts.hpp"
#include "highlight/prefilter/word_list.hpp"
#include "highlight/regex_seam.hpp"

namespace fs = std::filesystem;
using sablet::highlight::read_regex_facts;
using sablet::highlight::Literal;
namespace seam = sablet::highlight::seam;
using sablet::highlight::split_leading_veto;
using sablet::highlight::WordList;
using sablet::highlight::GroupKind;
using sablet::highlight::read_group_opening;

namespace {

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void collect_patterns(const nlohmann::json& j, std::vector<std::string>& out) {
    if (j.is_array()) {
        for (const auto& e : j) collect_patterns(e, out);
    } else if (j.is_object()) {
        for (const char* key : {"match", "begin", "end", "while"}) {
            auto it = j.find(key);
            if (it != j.end() && it->is_string()) out.push_back(it->get<std::string>());
        }
        for (const auto& [k, v] : j.items()) collect_patterns(v, out);
    }
}

OnigRegex compile(const std::string& pattern) {
    OnigRegex re = nullptr;
    OnigErrorInfo einfo;
    const auto* p = reinterpret_cast<const OnigUChar*>(pattern.data());
    if (onig_new(&re, p, p + pattern.size(), ONIG_OPTION_CAPTURE_GROUP, ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT, &einfo) !=
        ONIG_NORMAL) {
        if (re) onig_free(re);
        return nullptr;
    }
    return re;
}

// Every match start that Oniguruma finds in the lines has a byte the analysis allows, and a byte of
// each required set at or after it; a keyword list searched natively and a pattern searched with
// its leading lookahead split off find exactly what Oniguruma finds.
void check(const std::string& pattern, const std::vector<std::string>& lines) {
    auto fb = read_regex_facts(pattern);
    auto words = WordList::parse(pattern);
    auto split = split_leading_veto(pattern);
    auto literal = Literal::parse(pattern);
    if (!fb.usable && fb.required.empty() && fb.run.empty() && !words && !split && !literal) return;
    OnigRegex re = compile(pattern);
    if (!re) return;
    std::unique_ptr<OnigRegexType, void (*)(OnigRegex)> owned_re(re, onig_free);
    std::unique_ptr<OnigRegion, void (*)(OnigRegion*)> owned_region(onig_region_new(), [](OnigRegion* r) { onig_region_free(r, 1); });
    OnigRegion* region = owned_region.get();
    if (words) {
        for (const std::string& line : lines) {
            if (std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) continue;
            const auto* s = reinterpret_cast<const OnigUChar*>(line.data());
            const int n = static_cast<int>(line.size());
            // Also a text cut short inside the line, as nested captures search it.
            for (int len : {n, n / 2}) {
                for (int from = 0; from <= len; ++from) {
                    int r = onig_search(re, s, s + len, s + from, s + len, region, ONIG_OPTION_NONE);
                    int end = -1;
                    int got = words->search(line.data(), from, len, end);
                    ASSERT_EQ(got, r) << pattern << " from " << from << " in: " << line.substr(0, static_cast<std::size_t>(len));
                    if (r >= 0) {
                        ASSERT_EQ(end, region->end[0]) << pattern << " in: " << line;
                        ASSERT_EQ(words->groups() + 1, region->num_regs) << pattern;
                    }
                }
            }
        }
    }
    if (literal) {
        for (const std::string& line : lines) {
            bool ascii = std::none_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
            if (!literal->exact_for(ascii)) continue;
            const auto* s = reinterpret_cast<const OnigUChar*>(line.data());
            const int n = static_cast<int>(line.size());
            for (int from = 0; from <= n; ++from) {
                int r = onig_search(re, s, s + n, s + from, s + n, region, ONIG_OPTION_NONE);
                int end = -1;
                int got = literal->search(line.data(), from, n, end);
                ASSERT_EQ(got, r) << pattern << " from " << from << " in: " << line;
                if (r < 0) continue;
                ASSERT_EQ(end, region->end[0]) << pattern << " in: " << line;
                ASSERT_EQ(literal->groups() + 1, region->num_regs) << pattern;
                if (literal->groups()) {
                    ASSERT_EQ(literal->text_start(end), region->beg[1]) << pattern << " in: " << line;
                }
            }
        }
    }
    if (split) {
        // The split parts go through the seam, as the highlighter searches them.
        std::unique_ptr<seam::Pattern, void (*)(seam::Pattern*)> rest(seam::compile(split->rest), seam::release),
            veto(seam::compile(split->veto), seam::release);
        ASSERT_TRUE(rest && veto) << pattern;
        std::unique_ptr<seam::Groups, void (*)(seam::Groups*)> split_groups(seam::new_groups(), seam::release);
        std::unique_ptr<seam::Limits, void (*)(seam::Limits*)> limits(seam::new_limits(~0UL, ~0UL), seam::release);
        for (const std::string& line : lines) {
            const auto* s = reinterpret_cast<const OnigUChar*>(line.data());
            const int n = static_cast<int>(line.size());
            for (int from = 0; from <= n; ++from) {
                int r = onig_search(re, s, s + n, s + from, s + n, region, ONIG_OPTION_NONE);
                int got = seam::search_vetoed(rest.get(), veto.get(), line.data(), n, from, split_groups.get(), limits.get());
                ASSERT_EQ(got, r) << pattern << " from " << from << " in: " << line;
                if (r < 0) continue;
                const int *begins, *ends;
                ASSERT_EQ(seam::read(split_groups.get(), begins, ends), region->num_regs) << pattern;
                for (int g = 0; g < region->num_regs; ++g) {
                    ASSERT_EQ(begins[g], region->beg[g]) << pattern << " group " << g << " in: " << line;
                    ASSERT_EQ(ends[g], region->end[g]) << pattern << " group " << g << " in: " << line;
                }
            }
        }
    }
    for (const std::string& line : lines) {
        const auto* s = reinterpret_cast<const OnigUChar*>(line.data());
        const auto* e = s + line.size();
        for (std::size_t from = 0; from <= line.size();) {
            int r = onig_search(re, s, e, s + from, e, region, ONIG_OPTION_NONE);
            if (r < 0) break;
            for (const auto& set : fb.required) {
                std::string bytes(set.begin(), set.end());
                ASSERT_NE(line.find_first_of(bytes, static_cast<std::size_t>(r)), std::string::npos)
                    << "pattern " << pattern << " matched at " << r << " with none of \"" << bytes << "\" ahead in: " << line;
            }
            if (!fb.run.empty()) {
                bool held = false;
                for (std::size_t i = static_cast<std::size_t>(r); !held && i + fb.run.size() <= line.size(); ++i) {
                    held = true;
                    for (std::size_t k = 0; held && k < fb.run.size(); ++k) {
                        auto b = static_cast<unsigned char>(line[i + k]);
                        held = (fb.run[k][b / 64] >> (b % 64)) & 1;
                    }
                }
                ASSERT_TRUE(held) << "pattern " << pattern << " matched at " << r << " without its run of bytes ahead in: " << line;
            }
            if (!fb.usable) {
                from = static_cast<std::size_t>(r) + 1;
                continue;
            }
            ASSERT_LT(static_cast<std::size_t>(r), line.size()) << "pattern matched at the very end: " << pattern;
            ASSERT_TRUE(fb.allowed[static_cast<unsigned char>(line[static_cast<std::size_t>(r)])])
                << "pattern " << pattern << " matched at byte '" << line[static_cast<std::size_t>(r)] << "' of: " << line;
            ASSERT_TRUE(!fb.line_start || r == 0) << "pattern " << pattern << " matched inside: " << line;
            from = static_cast<std::size_t>(r) + 1;
        }
    }
}

}  // namespace

TEST(RegexFacts, ReadsCommonConstructs) {
    struct Case {
        const char* pattern;
        bool usable;
        const char* allowed;     // bytes that must be allowed
        const char* forbidden;   // bytes that must not be
    };
    const Case cases[] = {
        {"\\b(if|else)\\b", true, "ie", "xIE ("},
        {"(?<!\\w)\\.?\\d+", true, ".0123456789", "ax "},
        {"^\\s*(#)\\s*if", true, " \t#", "ia"},
        {"(?i:select)", true, "sS", "ex"},
        {"[^a-z]", true, "A0 \x80", "am"},
        {"x?y*", false, "", ""},                      // may match empty
        {"\\s+{1,0}/\\*", true, " /", "*a"},            // {1,0} reads as {0,1}
        {"(?=\\s)foo", true, " \t", "f"},               // the lookahead decides the first byte
        {"(?!x)\\w", true, "ab_", " "},
        {"\\1a", false, "", ""},                        // back-references are not analysed
        {"(?x) a", false, "", ""},                      // extended syntax is not analysed
        {"\\p{Lu}x", true, "AZ\xc3", "ax_"},
        {"\\P{upper}|\\p{^Alpha}", true, "a0_ \xc3", "AZ"},
        {"[\\p{word}-]", true, "a_9-\xc3", " ."},
        {"\\p{Greek}", true, "a .\xce", ""},                // an unknown property may be anything
        {"[\\w-]+:", true, "a-_9", ": "},
        {"\\x41|\\u00e9", true, "A\xc3", "B"},
        {"\xc3\xa9?b", true, "\xc3" "b", "a"},          // the optional is the whole character
        {"a{0}b", true, "b", "c"},
        {"(?#comment)z", true, "z", "c"},
        {"[$_[:alpha:]][$_[:alnum:]]*", true, "$_aZ\xc3", "0 ."},
        {"[^\\x00- \"\xc3\xa9-\xc3\xbf]", true, "-a\xc3", " \""},  // a range between two non-ASCII characters
    };
    EXPECT_TRUE(read_regex_facts("^\\s*#").line_start);
    EXPECT_TRUE(read_regex_facts("\\A#!").line_start);
    EXPECT_FALSE(read_regex_facts("^a|b").line_start);
    EXPECT_FALSE(read_regex_facts("(^a)").line_start);
    EXPECT_FALSE(read_regex_facts("^?a").line_start);
    for (const Case& c : cases) {
        auto fb = read_regex_facts(c.pattern);
        EXPECT_EQ(fb.usable, c.usable) << c.pattern;
        if (!fb.usable) continue;
        for (const char* b = c.allowed; *b; ++b) EXPECT_TRUE(fb.allowed[static_cast<unsigned char>(*b)]) << c.pattern << " / " << *b;
        for (const char* b = c.forbidden; *b; ++b)
            EXPECT_FALSE(fb.allowed[static_cast<unsigned char>(*b)]) << c.pattern << " / " << *b;
    }
}

// Byte sets every match needs ahead of its start; each expected set is written as its bytes.
TEST(RegexFacts, RequiredBytes) {
    struct Case {
        const char* pattern;
        std::vector<std::string> required;
    };
    const Case cases[] = {
        {"(?!(?:if|for)\\s*\\()(?=\\w+\\s*\\()", {"("}},  // needed inside a lookahead counts
        {"\\w+(?:\\.|->)\\w+\\(", {"(", "-."}},
        {"a|b\\(", {"ab"}},                                  // the smallest set of each branch, joined
        {"a|b?", {}},                                       // one branch needs nothing
        {"(?:\\(|\\[)x", {"([", "x"}},
        {"^\\s*((#)\\s*endif)\\b", {"#", "e", "n", "d", "i", "f"}},
        {"(?i)x\\(", {"("}},                                 // letters fold beyond ASCII: dropped
        {"(?<=\\()x|y", {"xy"}},                            // a lookbehind looks back, not ahead
        {"(?!\\()x", {"x"}},                                // a negative lookahead needs nothing
        {"\\(?x", {"x"}},
        {"(?:\\()*x", {"x"}},
        {"(?:\\(){0,2}x", {"x"}},
        {"(?:\\(){1,2}x", {"(", "x"}},
        {"(?=\\()", {"("}},                                // an empty match still needs what it looks at
        {"\\1\\(", {}},                                   // back-references are not analysed
    };
    for (const Case& c : cases) {
        auto fb = read_regex_facts(c.pattern);
        std::vector<std::string> got;
        for (const auto& set : fb.required) got.emplace_back(set.begin(), set.end());
        std::vector<std::string> want = c.required;
        for (std::string& w : want) std::sort(w.begin(), w.end());
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << c.pattern;
    }
}

// The run of consecutive bytes a pattern needs, one "[set]" per byte ("" for none).
std::string run_of(const std::string& pattern) {
    std::string out;
    for (const auto& bits : read_regex_facts(pattern).run) {
        out += '[';
        for (int b = 0; b < 128; ++b) {
            if ((bits[static_cast<std::size_t>(b / 64)] >> (b % 64)) & 1) out += static_cast<char>(b);
        }
        out += ']';
    }
    return out;
}

TEST(RegexFacts, RequiredRunOfBytes) {
    const std::pair<const char*, const char*> cases[] = {
        {"((?:^[\\t ]+)?)(?=//)", "[/][/]"},                 // inside a lookahead
        {"((?>\\s*)/\\*[!*]+(?:(?:\\n|$)|(?=\\s)))", "[/][*][!*]"},  // a repeated class: its first copy
        {"\\s*+(/\\*)", "[/][*]"},
        {"ab?cd", "[c][d]"},                                  // an optional byte ends a run
        {"a(?:b|c)d", ""},                                    // so do branches ...
        {"a\\bb", ""},                                       // ... and assertions
        {"#\\s*define", "[d][e][f][i][n][e]"},               // the longest run wins
        {"(?i)ab", ""},                                       // letters fold beyond ASCII
        {"a\\sb", ""},                                       // \s may be a longer character
        {"\xC3\xA9t\xC3\xA9", ""},                         // so is any non-ASCII character
        {"x|yz", ""},
        {"(?<=ab)c", ""},                                     // a lookbehind looks back
        {"(?!ab)c", ""},
        {"abcdefghijk", "[a][b][c][d][e][f][g][h]"},          // at most eight bytes
        {"a{2}", ""},                                         // read as one copy, and one byte is no run
    };
    for (const auto& [pattern, run] : cases) EXPECT_EQ(run_of(pattern), run) << pattern;
}

TEST(PatternSyntax, ReadsWhatKindOfGroupAParenthesisOpens) {
    constexpr std::size_t npos = std::string_view::npos;
    struct Case {
        const char* pattern;  // the group opens at its first '('
        GroupKind kind;
        std::size_t end;
    };
    const Case cases[] = {
        {"(a)", GroupKind::Capturing, 1},
        {"x(?:a)", GroupKind::NonCapturing, 4},
        {"(?>a)", GroupKind::Atomic, 3},
        {"(?=a)", GroupKind::LookAhead, 3},
        {"(?!a)", GroupKind::NegativeLookAhead, 3},
        {"(?<=a)", GroupKind::LookBehind, 4},
        {"(?<!a)", GroupKind::NegativeLookBehind, 4},
        {"(?<n>a)", GroupKind::Named, 5},
        {"(?'n'a)", GroupKind::Named, 5},
        {"(?#a b)c", GroupKind::Comment, 7},
        {"(?i-m:a)", GroupKind::Options, 6},
        {"(?i)a", GroupKind::OptionsToEnd, 4},
        {"(?)a", GroupKind::OptionsToEnd, 3},
        {"(?y{g})a", GroupKind::Unknown, npos},  // text segments are not read
        {"(?iq:a)", GroupKind::Unknown, npos},
        {"(?P<n>a)", GroupKind::Unknown, npos},
        {"(?", GroupKind::Unknown, npos},  // unfinished
        {"(?<", GroupKind::Unknown, npos},
        {"(?<n", GroupKind::Unknown, npos},
        {"(?#a", GroupKind::Unknown, npos},
        {"(?im", GroupKind::Unknown, npos},
        {"(", GroupKind::Capturing, 1},
    };
    for (const Case& c : cases) {
        std::string_view p = c.pattern;
        const auto opening = read_group_opening(p, p.find('('));
        EXPECT_EQ(opening.kind, c.kind) << c.pattern;
        EXPECT_EQ(opening.end, c.end) << c.pattern;
    }
}

TEST(WordList, RecognisesOnlyPlainKeywordLists) {
    const std::pair<const char*, bool> cases[] = {
        {"\\b(if|else)\\b", true},
        {"(?-im:(?<!\\w)(?:int|long)(?!\\w))", true},
        {"(?<!\\.)\\b(len|map)\\b", true},
        {"\\b(?<!\\.)(async|await)\\b", true},
        {"\\b(if|else)", false},            // no boundary after
        {"\\b(if|)\\b", false},           // an empty alternative
        {"\\b(i.f|else)\\b", false},
        {"\\b(if|else)\\b\\s*", false},
        {"(?i)\\b(if|else)\\b", false},
        {"\\b(if|else)\\b|x", false},
        {"\\b(FMA|FMAF?" "?|xy?)\\b", true},  // a word with an optional last letter is two words
        {"\\b(?:a?)\\b", false},            // ... but a lone optional letter may be empty
        {"\\b(?:ab*)\\b", false},
    };
    for (const auto& [pattern, recognised] : cases) EXPECT_EQ(WordList::parse(pattern).has_value(), recognised) << pattern;
}

TEST(Literal, RecognisesOnlyPlainText) {
    const std::pair<const char*, bool> cases[] = {
        {";", true},
        {"\\(", true},
        {"(\\*/)", true},
        {"\\s*+(/\\*)", true},
        {"(?>\\s*)(//)", true},
        {"\\s*#include", true},
        {"\\s", false},            // a class
        {"a|b", false},
        {"ab?", false},
        {"(?:ab)", false},
        {"\\b(x)", false},
        {"\\s*( x)", false},       // the text may not start with white space
        {"\\1", false},
        {"\\s*", false},           // no text at all
        {"\xC3\xA9", false},
    };
    for (const auto& [pattern, recognised] : cases) EXPECT_EQ(Literal::parse(pattern).has_value(), recognised) << pattern;
}

TEST(LeadingVeto, SplitsOnlyALeadingLookaheadThatMeansTheSameAlone) {
    const std::string kw = "(?:if|for|while|do|else|switch|return|sizeof)";
    const std::string call = "(?=[A-Z_a-z]\\w*\\s*\\()";
    auto split = split_leading_veto("(?<!\\w)(?!\\s*" + kw + "\\s*\\()" + call);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->rest, "(?<!\\w)" + call);
    EXPECT_EQ(split->veto, "\\s*" + kw + "\\s*\\(");
    split = split_leading_veto("\\b(?!" + kw + "\\b)([a-z]+)(\\()");
    ASSERT_TRUE(split);
    EXPECT_EQ(split->rest, "\\b([a-z]+)(\\()");
    const std::string refused[] = {
        "(?!" + kw + ")x|y",                       // a branch the lookahead does not lead
        "a(?!" + kw + ")x",                        // not at the start of a match
        "(?!(if|for|while|do|else|switch|return|sizeof))x",  // a group that captures
        "(?!(?i:if|for|while|do|else|switch|return|sizeof))x",  // options
        "(?!\\G" + kw + ")x",                    // an anchor tied to the search
        "(?!(?:if|for|while))x",                   // too few branches to be worth it
        "(?!(?:if|for|while|do|else|switch|return)[|])x",  // ... a '|' in a class is not a branch
    };
    for (const std::string& p : refused) EXPECT_FALSE(split_leading_veto(p)) << p;
    EXPECT_TRUE(split_leading_veto("(?!" + kw + "|x)[a-z]"));
}

TEST(RegexFacts, NeverRulesOutAMatchOfTheEmbeddedGrammars) {
    OnigEncoding encs[] = {ONIG_ENCODING_UTF8};
    onig_initialize(encs, 1);
    const fs::path root = QUILLORA_SOURCE_DIR;
    std::vector<std::string> lines;
    for (const auto& entry : fs::directory_iterator(root / "tests/fixtures/highlight")) {
        std::string text = read(entry.path());
        std::size_t pos = 0;
        int taken = 0;
        while (pos < text.size() && taken < 8) {
            std::size_t nl = text.find('\n', pos);
            if (nl == std::string::npos) nl = text.size();
            std::string line = text.substr(pos, nl - pos);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.find_first_not_of(" \t") != std::string::npos) {
                lines.push_back(line + "\n");
                ++taken;
            }
            pos = nl + 1;
        }
    }
    ASSERT_GT(lines.size(), 100u);
    // Words next to dots, underscores, digits and the ends of the text.
    for (const char* extra : {"if x.if _if if_ if\n", "int8_t uint8_t(int)+int\n", "self.int,int;NULL.true\n", "__LINE__\n",
                              "__FP_FAST_FMA __FP_FAST_FMAF=__FP_FAST_FMAFF\n",
                              // Calls next to keywords that look like calls, for split call patterns.
                              "if (x) foo(y); while(z) sizeof (int); bar (baz) a.if(1) operator()(2)\n",
                              "\xC3\xA9if(\xC3\xA9) f\xC3\xB6o(1) return(x);\n",
                              // Comment starts after white space of every kind, and repeated.
                              "a \t/* b */ \v\f//c ///d /**/ \xC2\xA0/* e\n"})
        lines.emplace_back(extra);
    std::vector<std::string> patterns;
    for (const auto& entry : fs::directory_iterator(root / "sablet-core/grammars")) {
        if (entry.path().extension() == ".json") collect_patterns(nlohmann::json::parse(read(entry.path())), patterns);
    }
    const fs::path tm = fs::path(QUILLORA_NODE_MODULES) / "tm-grammars/grammars";
    for (const char* name : {"c", "cpp", "python", "javascript", "typescript", "rust", "go", "java", "shellscript",
                             "markdown", "html", "css", "ruby", "php", "csharp", "yaml", "sql", "perl", "lua", "haskell"}) {
        fs::path p = tm / (std::string(name) + ".json");
        if (fs::exists(p)) collect_patterns(nlohmann::json::parse(read(p)), patterns);
    }
    std::sort(patterns.begin(), patterns.end());
    patterns.erase(std::unique(patterns.begin(), patterns.end()), patterns.end());
    ASSERT_GT(patterns.size(), 1000u);
    for (const std::string& p : patterns) {
        check(p, lines);
        if (HasFatalFailure()) return;
    }
}
