#pragma once
// A whole document file's text to the HTML a viewer shows, with the renderer chosen by the file
// name's extension: json -> JSON view, yaml/yml -> YAML view, txt -> plain text, else Markdown.
// The extensions the program lists are one table here, which everything that tells kinds apart
// asks: PDF is among them as a kind the library knows but does not render.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "sablet/markdown.hpp"
#include "sablet/outcome.hpp"
#include "sablet/views.hpp"

namespace sablet {

enum class DocumentKind { Markdown, Json, Yaml, PlainText, Pdf };

struct ExtensionKind {
    std::string_view extension;  // lower case, without the dot
    DocumentKind kind;
};

// The extensions of the documents the program shows, in the order its open dialog lists them.
inline constexpr std::array<ExtensionKind, 7> kDocumentExtensions{{
    {"md", DocumentKind::Markdown},
    {"markdown", DocumentKind::Markdown},
    {"json", DocumentKind::Json},
    {"yaml", DocumentKind::Yaml},
    {"yml", DocumentKind::Yaml},
    {"txt", DocumentKind::PlainText},
    {"pdf", DocumentKind::Pdf},
}};

// The kind the table lists for the text after the file name's last dot, ASCII case ignored; a
// name without a dot, or whose only dot is its first character (README, .profile), is Markdown.
// nullopt for any other extension: the program does not show such a file.
std::optional<DocumentKind> listed_kind(std::string_view path);

// listed_kind, with any other extension read as Markdown.
DocumentKind document_kind(std::string_view path);

// The library has no renderer of PDF: its text, when a rendering of it is asked for, is read as
// Markdown, like the text of every unlisted extension.
constexpr bool renders_as_markdown(DocumentKind kind) { return kind == DocumentKind::Markdown || kind == DocumentKind::Pdf; }

// `<div class="markdown-body"><pre class="plain-text">` + escaped text + `</pre></div>`.
std::string plain_text_html(std::string_view text);

// Renders text (valid UTF-8) as the document kind of `path`; `markdown` applies to Markdown only,
// `form` to JSON and YAML only. Only JSON, and YAML in its canonical form, can fail.
Outcome render_document(std::string_view path, std::string_view text, std::optional<std::string_view> theme,
                        const MarkdownOptions& markdown = {}, DataForm form = DataForm::AsWritten);

}  // namespace sablet
