#pragma once
// Tokenizing a text line by line with a compiled grammar. Each line is handed over with its line
// break; the tokens go to a writer as (scopes, end) pairs, a token running from where the previous
// one ended. A tokenizer keeps the rule state from one line to the next and is used by one thread
// at a time; the grammar it reads may be shared by many.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "highlight/compiled_grammar.hpp"
#include "highlight/kept_states.hpp"
#include "highlight/scope.hpp"

namespace sablet::highlight::engine {

// Receives the tokens: the text up to `end` (a byte offset in the line) has these scopes. A token
// may end where the previous one ended; writers skip it.
class Writer {
public:
    virtual ~Writer() = default;
    virtual void produce(const ScopeNode* scopes, int end) = 0;
};

class LineTokenizer {
public:
    LineTokenizer(const CompiledGrammar& grammar, Writer& writer);
    ~LineTokenizer();
    LineTokenizer(const LineTokenizer&) = delete;
    LineTokenizer& operator=(const LineTokenizer&) = delete;

    // Tokenizes one line, which ends with "\n"; first_line for the text's first.
    void line(const char* text, int len, bool first_line);

    // The scopes of the text after the last token: those of the line break.
    const ScopeNode* current() const;

    // Keeps the state the next line starts in, with `open` (a writer's open scopes), in `states`
    // and gives its number there, from which a tokenizer of the same grammar on any thread can go
    // on. restore() takes a kept state in place of the one this tokenizer is in and gives back the
    // scopes kept as `open`.
    std::uint32_t keep(const ScopeNode* open, KeptStates& states);
    const ScopeNode* restore(const KeptStates& states, std::uint32_t state);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sablet::highlight::engine
