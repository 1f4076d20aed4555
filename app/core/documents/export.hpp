#pragma once
// Export of the document a window shows: as one self-contained HTML file, or as a PDF with its
// text laid out for print. The viewer page makes the HTML and readies itself for print
// (`window.__quilloraExport`); this module asks the reader where to write, writes, and tells the
// reader when it could not. It never writes over the document itself.
#include <string>

#include "core/app/context.hpp"

namespace quillora {

enum class ExportFormat { Html, Pdf };

// The file a dialog suggests: beside the document, with the format's extension in place of its own.
std::string suggested_export_path(const std::string& document_path, ExportFormat format);

// Exports the document of the window with the focus; a window without one is told so.
void export_document(AppContext& ctx, ExportFormat format);

}  // namespace quillora
