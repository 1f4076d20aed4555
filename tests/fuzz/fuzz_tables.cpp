// libFuzzer target: tables grown from a small input stay within a fixed multiple of their size.
// The input's first bytes choose the header's width, how many body rows follow and the container
// the table sits in; the rest is one body row, repeated. The renderer must not crash, and its
// output must stay under 100 bytes per input byte, the bound the table guard promises.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <iterator>

#include "sablet/markdown.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const std::size_t columns = 1 + ((data[0] | (data[1] << 8)) % 4096);
    std::string_view row(reinterpret_cast<const char*>(data) + 5, size - 5);
    // Up to 4096 rows, and at most about 256 KB of them, so that each run stays quick.
    const std::size_t rows = std::min<std::size_t>((data[2] | (data[3] << 8)) % 4096, (256 << 10) / (row.size() + 1));
    static constexpr std::string_view kContainers[] = {"", "> ", "- ", "  ", "> - ", "1. > "};
    const std::string_view prefix = kContainers[data[4] % std::size(kContainers)];

    std::string doc;
    doc.reserve(prefix.size() * (rows + 2) + columns * 4 + rows * (row.size() + 1));
    doc += prefix;
    for (std::size_t c = 0; c < columns; ++c) doc += "h|";
    doc += '\n';
    doc += prefix;
    for (std::size_t c = 0; c < columns; ++c) doc += "-|";
    doc += '\n';
    for (std::size_t r = 0; r < rows; ++r) {
        doc += prefix;
        doc += row;
        doc += '\n';
    }
    std::string html = sablet::parse_markdown(doc);
    if (html.size() > 100 * doc.size() + 65536) {
        std::fprintf(stderr, "output of %zu bytes for %zu bytes of input\n", html.size(), doc.size());
        std::abort();
    }
    return 0;
}
