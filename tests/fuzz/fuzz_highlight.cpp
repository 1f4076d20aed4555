// libFuzzer target: classed highlighting of any text with any grammar never crashes and keeps
// one output line per source line. The first line of the input names the language.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "highlight/highlight.hpp"
#include "load_grammars.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    load_all_grammars();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t nl = input.find('\n');
    if (nl == std::string_view::npos || nl > 32) return 0;
    const sablet::highlight::Grammar* grammar = sablet::highlight::find_grammar(input.substr(0, nl));
    if (grammar == nullptr) return 0;
    std::string_view text = input.substr(nl + 1);
    std::string html = sablet::highlight::highlight_to_html(text, *grammar);

    size_t lines = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || i + 1 == text.size()) ++lines;
    }
    size_t out_lines = 0;
    for (char c : html) out_lines += c == '\n';
    if (out_lines != lines) {
        std::fprintf(stderr, "%zu source lines gave %zu output lines\n", lines, out_lines);
        std::abort();
    }
    return 0;
}
