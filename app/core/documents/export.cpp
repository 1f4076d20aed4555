/*
 * Exports the document in the focused window through a chain of callbacks: the page describes what
 * it shows, a dialog asks for the target, then the page's HTML is written or the page is printed
 * to PDF. The steps run on the GUI thread, except that the HTML file is written by a blocking
 * task. Labels and paths are captured by value, but the context by reference, so it must outlive
 * the whole chain. Failures appear as an alert in the window; a cancelled dialog ends the export
 * silently.
 */
#include "core/documents/export.hpp"

#include <memory>

#include "core/support/fs_util.hpp"

namespace quillora {
namespace {

const char* extension(ExportFormat format) { return format == ExportFormat::Html ? "html" : "pdf"; }

// Dumping the message as JSON gives a quoted, escaped script string, so quotes or newlines in a
// path stay inside the alert's argument. Bytes that are not UTF-8 are replaced, where a strict
// dump would throw.
void tell(AppContext& ctx, const std::string& label, const std::string& message) {
    (void)ctx.shell.eval(label, "alert(" + Json(message).dump(-1, ' ', false, Json::error_handler_t::replace) + ")");
}

void write_html(AppContext& ctx, const std::string& label, const std::string& target) {
    ctx.shell.eval_answered(label, "window.__quilloraExport.html()", [&ctx, label, target](PageAnswer answer) {
        if (!answer.ok || !answer.value.is_string()) {
            std::string why = answer.value.is_string() ? answer.value.get<std::string>() : "the page gave no document";
            return tell(ctx, label, "Failed to export as HTML: " + why);
        }
        // Shared, so that copying the task does not copy the whole document.
        auto html = std::make_shared<std::string>(answer.value.get<std::string>());
        ctx.runtime.spawn_blocking([&ctx, label, target, html] {
            std::optional<std::string> err = write_file_replacing(target, *html);
            if (!err) return;
            // The shell is to be called on the GUI thread, so the worker posts the error back
            // instead of showing it.
            ctx.shell.post_to_gui([&ctx, label, target, message = *err] {
                tell(ctx, label, "Failed to export as HTML to " + target + ": " + message);
            });
        });
    });
}

void write_pdf(AppContext& ctx, const std::string& label, const std::string& target) {
    ctx.shell.eval_answered(label, "window.__quilloraExport.beforePdf()", [&ctx, label, target](PageAnswer ready) {
        if (!ready.ok) {
            std::string why = ready.value.is_string() ? ready.value.get<std::string>() : "the page is not ready";
            return tell(ctx, label, "Failed to export as PDF: " + why);
        }
        // afterPdf runs whether or not printing worked, and before the alert, which would
        // otherwise hold the page in its print state until dismissed.
        ctx.shell.print_to_pdf(label, target, [&ctx, label, target](ShellError err) {
            (void)ctx.shell.eval(label, "window.__quilloraExport && window.__quilloraExport.afterPdf()");
            if (err) tell(ctx, label, "Failed to export as PDF to " + target + ": " + *err);
        });
    });
}

}  // namespace

// "/a/notes.md" gives "/a/notes.html" for Html. A dot counts only after the first character of the
// name, so "/a.b/notes" becomes "/a.b/notes.html" and "/a/.env" becomes "/a/.env.html".
std::string suggested_export_path(const std::string& document_path, ExportFormat format) {
    size_t slash = document_path.rfind('/');
    size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = document_path.rfind('.');
    std::string stem = dot == std::string::npos || dot <= name_start ? document_path : document_path.substr(0, dot);
    // Nothing follows the last slash, or the path is empty: "/a/" suggests "/a/document.html".
    if (stem.size() == name_start) stem += "document";
    return stem + "." + extension(format);
}

void export_document(AppContext& ctx, ExportFormat format) {
    std::optional<std::string> label = ctx.shell.active_window();
    if (!label) return;
    // A page without the export object answers null, which the callback reports as showing no
    // document.
    const char* describe = "window.__quilloraExport ? window.__quilloraExport.describe() : null";
    ctx.shell.eval_answered(*label, describe, [&ctx, label = *label, format](PageAnswer shown) {
        if (!shown.ok || !shown.value.is_object() || !shown.value.contains("path") || !shown.value["path"].is_string()) {
            return tell(ctx, label, "This window shows no document to export.");
        }
        if (auto refused = shown.value.find("refused"); refused != shown.value.end() && refused->is_string()) {
            return tell(ctx, label, refused->get<std::string>());
        }
        std::string document = shown.value["path"].get<std::string>();
        // The dialog runs its own event loop: not from inside the page's answer.
        ctx.shell.post_to_gui([&ctx, label, format, document] {
            const bool html = format == ExportFormat::Html;
            std::optional<std::string> target = ctx.shell.save_file_dialog(
                html ? "Export as HTML" : "Export as PDF", suggested_export_path(document, format),
                {html ? FileFilter{"HTML", {"html", "htm"}} : FileFilter{"PDF", {"pdf"}}});
            if (!target || target->empty()) return;
            if (*target == document) return tell(ctx, label, "The export would replace the document itself; choose another file.");
            // The window may have been closed while the dialog ran its event loop.
            if (!ctx.shell.has_window(label)) return;
            if (html) write_html(ctx, label, *target);
            else write_pdf(ctx, label, *target);
        });
    });
}

}  // namespace quillora
