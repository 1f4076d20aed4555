#pragma once
// Classed syntax highlighting shared by the Markdown renderer and the JSON/YAML views.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sablet::highlight {

class Grammar;  // one grammar of the built-in set; owned by the set, lives until exit

// Looks a fence word up: file extensions first, then names, ASCII case-insensitive, whole word;
// the last matching grammar of the set wins. Only when neither matches, the grammar package's
// names and aliases of every grammar (hidden ones included), the first matching grammar winning.
// nullptr when nothing matches.
const Grammar* find_grammar(std::string_view word);

// Every grammar of the set in catalogue order, with the words that name it there: extensions,
// name and aliases (hidden grammars only by their aliases). Not every word picks its grammar:
// find_grammar says which one a word gives.
struct CatalogueEntry {
    const Grammar* grammar;
    std::vector<std::string_view> words;
};
std::vector<CatalogueEntry> catalogue();

// Highlights text line by line into spans whose classes are the scopes' dot parts.
// Exactly one output line (ending in "\n") per source line; CR before LF is dropped.
std::string highlight_to_html(std::string_view text, const Grammar& grammar);
// The same HTML handed to `write` in pieces as it is made (for command-line output).
void highlight_to_html(std::string_view text, const Grammar& grammar,
                       const std::function<void(std::string_view)>& write);

// A grammar of the set by its scope name (hidden grammars included); nullptr when unknown.
const Grammar* find_grammar_by_scope(std::string_view scope);

// The grammar's display name and root scope.
std::string_view grammar_name(const Grammar& grammar);
std::string_view grammar_scope(const Grammar& grammar);

// Root scopes of the grammars whose definitions have been unpacked and parsed so far.
std::vector<std::string_view> parsed_grammar_scopes();

namespace engine {
struct TokenSink;
class CompiledGrammar;
}
// The compiled form highlight_to_html uses for the grammar (a plain one should it fail to compile).
const engine::CompiledGrammar& compiled_grammar(const Grammar& grammar);

// Hands every line's tokens with their scope names to the sink (for scope comparisons in tests).
void tokenize(std::string_view text, const Grammar& grammar, engine::TokenSink& sink);

}  // namespace sablet::highlight
