// The JSON and YAML views: read exactly, write the text shown (as written or canonical),
// highlight it.
#include "sablet/views.hpp"

#include <algorithm>

#include "highlight/highlight.hpp"
#include "sablet/html.hpp"
#include "views/json_doc.hpp"
#include "views/view_text.hpp"
#include "views/yaml_doc.hpp"

namespace sablet {
namespace views {
namespace {

// The order of the words is the order of preference; null when no word matches.
const highlight::Grammar* first_grammar(std::initializer_list<std::string_view> words) {
    for (std::string_view word : words) {
        if (const highlight::Grammar* g = highlight::find_grammar(word)) return g;
    }
    return nullptr;
}

}  // namespace

// `text` is not touched when the JSON does not read. On success the outcome's own string is empty
// and the result is in `text`.
Outcome canonical_json_text(std::string_view json, std::string& text) {
    JsonDoc doc;
    std::string error;
    if (!read_json(json, doc, error)) return Outcome::failure("Invalid JSON: " + error);
    // The canonical text is typically one and a half times the input; start there.
    text.reserve(std::max<std::size_t>(128, json.size() + json.size() / 2));
    write_json(doc, text);
    return Outcome::success(std::string());
}

Outcome laid_out_json_text(std::string_view json, std::string& text) {
    std::string error;
    if (!layout_json_text(json, text, error)) return Outcome::failure("Invalid JSON: " + error);
    return Outcome::success(std::string());
}

// Goes through a YamlDoc, so what is shown is written anew from the values read and not copied
// from the input.
Outcome canonical_yaml_text(std::string_view yaml, std::string& text) {
    YamlDoc doc;
    std::string error;
    if (!read_yaml(yaml, doc, error)) return Outcome::failure("Invalid YAML: " + error);
    write_yaml(doc, text);
    return Outcome::success(std::string());
}

// On failure `grammar` is left null, so callers check the outcome before they dereference it.
Outcome json_grammar(const highlight::Grammar*& grammar) {
    grammar = first_grammar({"JSON", "json"});
    return grammar ? Outcome::success(std::string()) : Outcome::failure("JSON syntax not found");
}

Outcome yaml_grammar(const highlight::Grammar*& grammar) {
    grammar = first_grammar({"YAML", "yaml", "yml"});
    return grammar ? Outcome::success(std::string()) : Outcome::failure("YAML syntax not found");
}

// A text that does not read is still written out in full; the failure is only reported in
// `problem`. The output is appended to `text`, which is not cleared first.
void written_yaml_text(std::string_view yaml, std::string& text, std::string& problem) {
    problem.clear();
    {
        // The document is read only to learn whether it fails, and the block frees it before the
        // text is copied.
        YamlDoc doc;
        std::string error;
        if (!read_yaml(yaml, doc, error)) problem = "Invalid YAML: " + error;
    }
    text.reserve(text.size() + yaml.size());
    for (std::size_t pos = 0; pos < yaml.size();) {
        const std::size_t cr = yaml.find('\r', pos);
        if (cr == std::string_view::npos) {
            text.append(yaml.substr(pos));
            break;
        }
        text.append(yaml.substr(pos, cr - pos));
        text += '\n';
        // A "\r\n" pair is skipped as one break: in "a\r\nb" the '\r' is at 1 and copying resumes
        // at 3, which gives "a\nb". A '\r' as the very last byte also becomes '\n'.
        pos = cr + (cr + 1 < yaml.size() && yaml[cr + 1] == '\n' ? 2 : 1);
    }
}

// The problem can quote any characters, so it is escaped for the attribute; the language is
// written as it stands and should be a plain word such as "json".
std::string highlighted_head(std::string_view language, std::string_view problem) {
    std::string head = "<div class=\"highlight\"";
    if (!problem.empty()) {
        head += " data-parse-error=\"";
        append_escaped_html(head, problem);
        head += '"';
    }
    head += "><pre><code class=\"language-";
    head += language;
    head += "\">";
    return head;
}

namespace {

std::string wrap_highlighted(std::string_view text, const highlight::Grammar& grammar, std::string_view language,
                             std::string_view problem = {}) {
    std::string body = highlight::highlight_to_html(text, grammar);
    std::string html;
    // For "json" without a problem, head and tail come to 75 bytes, so 80 covers them. A longer
    // head only makes the string grow.
    html.reserve(body.size() + 80 + problem.size());
    html += highlighted_head(language, problem);
    html += body;
    html += kHighlightedTail;
    return html;
}

}  // namespace
}  // namespace views

// A failed outcome is passed on unchanged, so the caller sees the "Invalid JSON: " message.
Outcome format_json_pretty(std::string_view json) {
    std::string text;
    Outcome read = views::canonical_json_text(json, text);
    if (!read.ok()) return read;
    return Outcome::success(std::move(text));
}

Outcome layout_json(std::string_view json) {
    std::string text;
    Outcome read = views::laid_out_json_text(json, text);
    if (!read.ok()) return read;
    return Outcome::success(std::move(text));
}

// The second argument is unnamed and has no effect. The text is read before the grammar is looked
// up, so for invalid JSON the reader's message is returned even when the grammar is absent too.
Outcome parse_json_with_theme(std::string_view json, std::optional<std::string_view>) {
    std::string text;
    Outcome read = views::laid_out_json_text(json, text);
    if (!read.ok()) return read;
    const highlight::Grammar* grammar = nullptr;
    if (Outcome found = views::json_grammar(grammar); !found.ok()) return found;
    return Outcome::success(views::wrap_highlighted(text, *grammar, "json"));
}

// Differs from parse_json_with_theme only in the text shown: written anew from the parsed document
// instead of laid out with its tokens as written.
Outcome parse_json_canonical(std::string_view json) {
    std::string text;
    Outcome read = views::canonical_json_text(json, text);
    if (!read.ok()) return read;
    const highlight::Grammar* grammar = nullptr;
    if (Outcome found = views::json_grammar(grammar); !found.ok()) return found;
    return Outcome::success(views::wrap_highlighted(text, *grammar, "json"));
}

// Fails only when the grammar is not found. YAML that does not read still gives a success, with
// the message in the head's data-parse-error attribute.
Outcome show_yaml_as_written(std::string_view yaml) {
    const highlight::Grammar* grammar = nullptr;
    if (Outcome found = views::yaml_grammar(grammar); !found.ok()) return found;
    std::string text, problem;
    views::written_yaml_text(yaml, text, problem);
    return Outcome::success(views::wrap_highlighted(text, *grammar, "yaml", problem));
}

// Unlike show_yaml_as_written, this fails on YAML that does not read, because canonical text needs
// a parsed document.
Outcome parse_yaml_with_theme(std::string_view yaml, std::optional<std::string_view>) {
    std::string text;
    Outcome read = views::canonical_yaml_text(yaml, text);
    if (!read.ok()) return read;
    const highlight::Grammar* grammar = nullptr;
    if (Outcome found = views::yaml_grammar(grammar); !found.ok()) return found;
    return Outcome::success(views::wrap_highlighted(text, *grammar, "yaml"));
}

}  // namespace sablet
