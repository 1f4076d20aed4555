/*
 * Makes window labels and reads them back. The prefix gives the kind of window, and the rest is
 * either the encoded document path or a random UUID. A document's label can therefore be computed
 * again from its path, while labels of empty and editor windows differ from one call to the next.
 * Reading a path first settles the kind, then undoes the encoding and checks the text.
 */
#include "core/windows/window_label.hpp"

#include <cstdio>
#include <random>

#include "core/support/base64.hpp"
#include "core/support/text.hpp"

namespace quillora {
namespace {

// A document label also begins with the empty window's prefix: it is told apart first.
constexpr std::string_view kDocumentLabelPrefix = "markdown-file-";
constexpr std::string_view kEmptyLabelPrefix = "markdown-";
constexpr std::string_view kEditorLabelPrefix = "editor-";

}  // namespace

// Tests the longer document prefix before the shorter one it contains; in the other order
// "markdown-file-..." would come out as Empty.
WindowKind window_kind(std::string_view label) {
    if (label.starts_with(kDocumentLabelPrefix)) return WindowKind::Document;
    if (label.starts_with(kEmptyLabelPrefix)) return WindowKind::Empty;
    if (label.starts_with(kEditorLabelPrefix)) return WindowKind::Editor;
    return WindowKind::Other;
}

// The path is encoded byte for byte, with no normalising, so two spellings of one file give two
// labels.
std::string document_label(const std::string& path_text) {
    return std::string(kDocumentLabelPrefix) + base64::encode_url_safe(path_text);
}

std::string empty_window_label() { return std::string(kEmptyLabelPrefix) + new_uuid_v4(); }

std::string editor_label() { return std::string(kEditorLabelPrefix) + new_uuid_v4(); }

CommandResult file_path_from_label(const std::string& label) {
    if (window_kind(label) != WindowKind::Document) return CommandResult::success(nullptr);
    std::string fault;
    auto bytes = base64::decode_url_safe(std::string_view(label).substr(kDocumentLabelPrefix.size()), &fault);
    if (!bytes) return CommandResult::error("Failed to decode base64: " + fault);
    // The decoded bytes come from the label and may be anything, so they are checked before they
    // are handed on as text. The reported index counts decoded bytes.
    if (size_t bad = find_invalid_utf8(*bytes); bad != std::string::npos) {
        return CommandResult::error("Failed to decode UTF-8: invalid utf-8 sequence from index " + std::to_string(bad));
    }
    return CommandResult::success(*bytes);
}

std::string new_uuid_v4() {
    // Each thread has its own generator, seeded at its first use, so no lock is needed.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    uint64_t a = rng(), b = rng();
    // Clears the lowest group's top four bits and sets them to 4, so the third group reads "4xxx".
    a = (a & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;  // version 4
    // Sets the top two bits to binary 10, so the fourth group begins with 8, 9, a or b.
    b = (b & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;  // RFC 4122 variant
    // Holds 32 hex digits, four hyphens and the closing zero.
    char out[37];
    std::snprintf(out, sizeof out, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                  static_cast<unsigned>(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
    return out;
}

}  // namespace quillora
