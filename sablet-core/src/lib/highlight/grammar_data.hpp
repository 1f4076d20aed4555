#pragma once
// The embedded grammar set, generated at build time from sablet-core/grammars/catalogue.json.
#include <cstddef>

namespace sablet::highlight::data {

struct EmbeddedGrammar {
    const char* name;
    const char* scope;
    const char* const* extensions;  // nullptr-terminated
    const char* const* aliases;     // the grammar package's names for it, nullptr-terminated
    bool hidden;
    const char* data;  // zlib-compressed grammar JSON
    std::size_t size;
    std::size_t raw_size;
};

extern const EmbeddedGrammar kGrammars[];
extern const std::size_t kGrammarCount;

}  // namespace sablet::highlight::data
