#pragma once
// Builds every grammar of the set before fuzzing starts: building one is a one-time cost of the
// first document that uses it (well under a second, but not under the sanitizers of a fuzzing
// build on a slow machine), and the per-input time limit is there for inputs that are slow on
// every run.
#include <cstddef>

#include "highlight/grammar_data.hpp"
#include "highlight/highlight.hpp"

inline void load_all_grammars() {
    using namespace sablet::highlight;
    for (std::size_t i = 0; i < data::kGrammarCount; ++i) {
        if (const Grammar* grammar = find_grammar_by_scope(data::kGrammars[i].scope)) highlight_to_html("x\n", *grammar);
    }
}
