// Times the JSON and YAML views on one file: views_bench MODE FILE [REPEAT]
//   json-format  format_json_pretty
//   json-layout  layout_json
//   json-view    parse_json_with_theme
//   yaml-view    parse_yaml_with_theme
//   yaml-text    the canonical YAML text only (read and write, no highlighting)
// Prints the least processor time of the runs in seconds and the output size; exits 1 on a view error.
#include <ctime>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "sablet/views.hpp"
#include "views/yaml_doc.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: views_bench json-format|json-layout|json-view|yaml-view|yaml-text FILE [REPEAT]\n";
        return 2;
    }
    std::string mode = argv[1];
    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    int repeat = argc > 3 ? std::stoi(argv[3]) : 1;
    double best = 1e100;
    std::size_t size = 0;
    for (int r = 0; r < repeat; ++r) {
        std::clock_t start = std::clock();
        std::string out;
        bool ok = true;
        if (mode == "yaml-text") {
            sablet::views::YamlDoc doc;
            std::string error;
            ok = sablet::views::read_yaml(text, doc, error);
            if (ok) sablet::views::write_yaml(doc, out); else out = error;
        } else {
            sablet::Outcome o = mode == "json-format" ? sablet::format_json_pretty(text)
                                : mode == "json-layout" ? sablet::layout_json(text)
                                : mode == "json-view" ? sablet::parse_json_with_theme(text, std::nullopt)
                                                      : sablet::parse_yaml_with_theme(text, std::nullopt);
            ok = o.ok();
            out = std::move(o).value();
        }
        double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        if (!ok) {
            std::cerr << out << "\n";
            return 1;
        }
        best = std::min(best, seconds);
        size = out.size();
    }
    std::printf("%.3f %zu\n", best, size);
    return 0;
}
