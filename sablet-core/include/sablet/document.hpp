#pragma once
// A whole document file's text to the HTML a viewer shows, with the renderer chosen by the file
// name's extension: json -> JSON view, yaml/yml -> YAML view, txt -> plain text, else Markdown.
#include <optional>
#include <string>
#include <string_view>

#include "sablet/markdown.hpp"
#include "sablet/outcome.hpp"

namespace sablet {

enum class DocumentKind { Markdown, Json, Yaml, PlainText };

// The text after the file name's last dot, ASCII lower-cased; a name without a dot, whose only
// dot is its first character, or whose extension is not valid UTF-8 is Markdown.
DocumentKind document_kind(std::string_view path);

// `<div class="markdown-body"><pre class="plain-text">` + escaped text + `</pre></div>`.
std::string plain_text_html(std::string_view text);

// Renders text (valid UTF-8) as the document kind of `path`; `markdown` applies to Markdown only.
// Only JSON and YAML can fail.
Outcome render_document(std::string_view path, std::string_view text, std::optional<std::string_view> theme,
                        const MarkdownOptions& markdown = {});

}  // namespace sablet
