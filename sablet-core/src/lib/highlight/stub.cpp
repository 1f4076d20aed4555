// Placeholder highlighter until the grammar engine lands: knows JSON and YAML by name and
// emits escaped text with the right line structure.
#include <cstring>

#include "highlight/highlight.hpp"
#include "sablet/html.hpp"
#include "sablet/themes.hpp"

namespace sablet::highlight {

// Here a grammar is just its display name. The two instances are constants with static storage, so
// pointers from find_grammar stay valid while the program runs.
class Grammar {
public:
    const char* name;
};

namespace {
// Folds ASCII letters only, so the result does not depend on the locale.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}
const Grammar kJson{"JSON"};
const Grammar kYaml{"YAML"};
}  // namespace

const Grammar* find_grammar(std::string_view word) {
    if (iequals(word, "json")) return &kJson;
    if (iequals(word, "yaml") || iequals(word, "yml")) return &kYaml;
    return nullptr;
}

// Ignores the grammar and ends each line with a newline, even a last line that had none: "a\r\nb"
// gives "a\nb\n", and empty text gives empty output.
std::string highlight_to_html(std::string_view text, const Grammar&) {
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        size_t line_end = end;
        // A carriage return is dropped only before a newline. The line_end > pos test keeps an
        // empty line from looking at the byte before it.
        if (nl != std::string_view::npos && line_end > pos && text[line_end - 1] == '\r') --line_end;
        out += escape_html(text.substr(pos, line_end - pos));
        out += '\n';
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
    }
    return out;
}

}  // namespace sablet::highlight

namespace sablet {
std::optional<std::string> get_syntax_theme_css(std::string_view theme_key) {
    bool dark = theme_key == "dark" || theme_key == "drac";
    return std::string("/* theme: ") + (dark ? "base16-ocean.dark" : "InspiredGitHub") + " */\n";
}
}  // namespace sablet
