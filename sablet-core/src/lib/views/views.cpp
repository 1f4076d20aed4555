// The JSON and YAML views: read exactly, write the canonical text, highlight it.
#include "sablet/views.hpp"

#include <algorithm>

#include "highlight/highlight.hpp"
#include "views/json_doc.hpp"
#include "views/yaml_doc.hpp"

namespace sablet {
namespace {

const highlight::Grammar* first_grammar(std::initializer_list<std::string_view> words) {
    for (std::string_view word : words) {
        if (const highlight::Grammar* g = highlight::find_grammar(word)) return g;
    }
    return nullptr;
}

std::string wrap_highlighted(std::string_view text, const highlight::Grammar& grammar, std::string_view language) {
    std::string body = highlight::highlight_to_html(text, grammar);
    std::string html;
    html.reserve(body.size() + 80);
    html += "<div class=\"highlight\"><pre><code class=\"language-";
    html += language;
    html += "\">";
    html += body;
    html += "</code></pre></div>";
    return html;
}

Outcome canonical_json(std::string_view json, std::string& text) {
    views::JsonDoc doc;
    std::string error;
    if (!views::read_json(json, doc, error)) return Outcome::failure("Invalid JSON: " + error);
    // The canonical text is typically one and a half times the input; start there.
    text.reserve(std::max<std::size_t>(128, json.size() + json.size() / 2));
    views::write_json(doc, text);
    return Outcome::success(std::string());
}

}  // namespace

Outcome format_json_pretty(std::string_view json) {
    std::string text;
    Outcome read = canonical_json(json, text);
    if (!read.ok()) return read;
    return Outcome::success(std::move(text));
}

Outcome parse_json_with_theme(std::string_view json, std::optional<std::string_view>) {
    std::string text;
    Outcome read = canonical_json(json, text);
    if (!read.ok()) return read;
    const highlight::Grammar* grammar = first_grammar({"JSON", "json"});
    if (grammar == nullptr) return Outcome::failure("JSON syntax not found");
    return Outcome::success(wrap_highlighted(text, *grammar, "json"));
}

Outcome parse_yaml_with_theme(std::string_view yaml, std::optional<std::string_view>) {
    views::YamlDoc doc;
    std::string error;
    if (!views::read_yaml(yaml, doc, error)) return Outcome::failure("Invalid YAML: " + error);
    std::string text;
    views::write_yaml(doc, text);
    const highlight::Grammar* grammar = first_grammar({"YAML", "yaml", "yml"});
    if (grammar == nullptr) return Outcome::failure("YAML syntax not found");
    return Outcome::success(wrap_highlighted(text, *grammar, "yaml"));
}

}  // namespace sablet
