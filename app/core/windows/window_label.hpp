#pragma once
// Window labels: which kind of window a label names, and the document path a document window's
// label carries (its text in URL-safe base64), so that a page learns what it shows from its own
// label. Every label is made and read here.
#include <string>
#include <string_view>

#include "core/app/commands.hpp"

namespace quillora {

enum class WindowKind { Document, Empty, Editor, Other };

WindowKind window_kind(std::string_view label);

// The label of the window showing `path_text`: the same path text gives the same label.
std::string document_label(const std::string& path_text);
// New labels of an empty window and an editor window, each with a random UUID.
std::string empty_window_label();
std::string editor_label();

// The document path a window label encodes, null for labels of other kinds, or an error text.
CommandResult file_path_from_label(const std::string& label);

std::string new_uuid_v4();

}  // namespace quillora
