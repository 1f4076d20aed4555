#include "core/documents/document_file.hpp"

#include <cerrno>
#include <cstdlib>

#include "core/app/app_state.hpp"

namespace quillora {

bool under_system_folder(std::string_view resolved) {
    for (std::string_view folder : {"/proc", "/sys", "/dev"}) {
        if (resolved.starts_with(folder) && (resolved.size() == folder.size() || resolved[folder.size()] == '/')) return true;
    }
    return false;
}

std::optional<ReadFault> read_document(const std::string& path, std::string& out, struct stat* opened) {
    out.clear();
    // The resolved path is what gets opened, so that the folder checked is the folder read.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return read_regular_file(path, out, kMaxDocumentBytes, opened);  // its error, as the OS words it
    std::string real(resolved);
    std::free(resolved);
    if (under_system_folder(real)) {
        return ReadFault{ReadFault::Kind::SystemFile, EACCES, "files under /proc, /sys and /dev are not documents"};
    }
    return read_regular_file(real, out, kMaxDocumentBytes, opened);
}

}  // namespace quillora
