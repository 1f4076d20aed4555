/*
 * Chooses a renderer from the extension in a path and runs it on text the caller already holds;
 * the path is only a string here and no file is opened. render_document asks document_kind, which
 * turns listed_kind's nullopt into Markdown, so an unlisted extension still renders. No state is
 * kept between calls.
 */
#include "sablet/document.hpp"

#include "sablet/html.hpp"
#include "sablet/markdown.hpp"
#include "sablet/views.hpp"
#include "views/view_text.hpp"

namespace sablet {

std::optional<DocumentKind> listed_kind(std::string_view path) {
    size_t slash = path.rfind('/');
    // Cutting the folders off first keeps their dots out of the search: "docs.v2/README" has no
    // dot in its name and is Markdown.
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return DocumentKind::Markdown;
    // A final dot, as in "notes.", leaves an empty extension, which matches no table entry and
    // gives nullopt.
    std::string ext(name.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const ExtensionKind& listed : kDocumentExtensions) {
        if (ext == listed.extension) return listed.kind;
    }
    return std::nullopt;
}

DocumentKind document_kind(std::string_view path) { return listed_kind(path).value_or(DocumentKind::Markdown); }

std::string plain_text_html(std::string_view text) {
    std::string html(views::kPlainTextHead);
    html += escape_html(text);
    html += views::kPlainTextTail;
    return html;
}

Outcome render_document(std::string_view path, std::string_view text, std::optional<std::string_view> theme,
                        const MarkdownOptions& markdown, DataForm form) {
    const bool canonical = form == DataForm::Canonical;
    switch (document_kind(path)) {
        case DocumentKind::Json: return canonical ? parse_json_canonical(text) : parse_json_with_theme(text, theme);
        case DocumentKind::Yaml: return canonical ? parse_yaml_with_theme(text, theme) : show_yaml_as_written(text);
        case DocumentKind::PlainText: return Outcome::success(plain_text_html(text));
        case DocumentKind::Markdown:
        case DocumentKind::Pdf: break;
    }
    return Outcome::success(parse_markdown(text, markdown));
}

}  // namespace sablet
