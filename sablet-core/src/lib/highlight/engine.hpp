#pragma once
// TextMate grammar engine on Oniguruma. A CompiledGrammar is built once from a grammar's JSON
// (plus the grammars it includes by scope) and is then shared read-only between threads; regex
// scanners are compiled lazily the first time a rule needs them.
//
// Its parts: grammar_loader.cpp reads the JSON into rules (compiled_grammar.hpp), whose patterns
// are Regex objects (regex.hpp) that know what their text allows (prefilter/) and reach Oniguruma
// only through regex_seam.hpp; scope.hpp and scope_selector.hpp hold scope names and the
// injections' selectors; tokenizer.hpp turns lines into tokens from the matches the scanner
// search finds (scanner_search.hpp), filling captured text into names and end patterns
// (captures.hpp), replaying short lines it has seen (line_memo.hpp), within the bounds of
// budget.hpp, and keeps states to go on from later (kept_states.hpp); writers.cpp makes HTML and
// token lists.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "highlight/kept_states.hpp"

namespace sablet::highlight::engine {

class CompiledGrammar;
struct CompiledGrammarDeleter {
    void operator()(CompiledGrammar* g) const;
};
using CompiledGrammarPtr = std::unique_ptr<CompiledGrammar, CompiledGrammarDeleter>;

// Finds the parsed JSON of another grammar by its scope name (nullptr when unknown).
using GrammarLookup = std::function<const nlohmann::json*(std::string_view scope)>;

CompiledGrammarPtr compile_grammar(const nlohmann::json& grammar, const GrammarLookup& lookup);

// Receives the tokens of each line: byte range within the line (the line break excluded) and the
// scope names from root to leaf.
struct TokenSink {
    virtual ~TokenSink() = default;
    virtual void begin_line() = 0;
    virtual void token(std::size_t start, std::size_t end, const std::vector<const std::string*>& scopes) = 0;
};

// Longest line (bytes) that is tokenized; longer lines come out as plain text without scopes.
inline constexpr std::size_t kMaxLineLength = 20000;

// Classed HTML for the whole text (one output line per source line).
std::string to_html(const CompiledGrammar& grammar, std::string_view text);

// The same HTML handed over in pieces of some 64 KB as it is made, for writing it out without
// holding all of it: the pieces joined are exactly what to_html gives.
using HtmlPieces = std::function<void(std::string_view)>;
void write_html(const CompiledGrammar& grammar, std::string_view text, const HtmlPieces& pieces);

// What writing a range of a text's lines needs besides the text: the line count, and every
// kStateEvery lines (from the first) where that line starts and the state there (the tokenizer's and the
// writer's open spans), the states sharing what their stacks have in common. Made by one pass
// over the text, which writes nothing but counts the bytes to_html would give; the text must be
// valid UTF-8.
struct LineStates {
    // A kept state costs 16 bytes and the frames it does not share with the one before, while a
    // range that starts past one is written after tokenizing the lines in between.
    static constexpr std::size_t kStateEvery = 16;
    std::size_t lines = 0;
    std::size_t html_bytes = 0;
    // Lines from this one on are written without scopes: the pass ran out of its time budget there.
    std::size_t plain_from = SIZE_MAX;
    std::vector<std::uint64_t> offsets;
    KeptStates states;  // the state at offsets[i] is states' number i

    std::size_t bytes() const;  // what the states take besides the text
};
LineStates line_states(const CompiledGrammar& grammar, std::string_view text);

// Lines [first, first + count) of the text's HTML, written from the nearest state at or before
// `first` and appended to `out`: the opening tags of the spans open where line `first` starts,
// to_html's bytes for those lines without the last one's line break, then the closing tags of the
// spans open where the line after them starts. Needs first + count <= states.lines, count > 0.
void write_line_range(const CompiledGrammar& grammar, std::string_view text, const LineStates& states,
                      std::size_t first, std::size_t count, std::string& out);

// The whole of to_html's output for the text as the states saw it (lines past plain_from without
// scopes), in pieces that each end at a line break, or at the end.
void write_all_lines(const CompiledGrammar& grammar, std::string_view text, const LineStates& states,
                     const HtmlPieces& pieces);

// Tokens of every line, for tests that compare scopes with another engine.
void tokenize(const CompiledGrammar& grammar, std::string_view text, TokenSink& sink);

}  // namespace sablet::highlight::engine
