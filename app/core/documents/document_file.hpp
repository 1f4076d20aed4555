#pragma once
// The one way a document's file is read, for every part that shows, edits or follows one.
//
// A document is a regular file of at most kMaxDocumentBytes that does not lie under /proc, /sys
// or /dev once its symbolic links are resolved: those folders hold files whose reading has side
// effects, never ends, or describes the running system rather than a document. The read itself
// is read_regular_file's (fs_util.hpp): nothing that is not a regular file is opened, the opening
// never blocks, and the bound counts the bytes read, whatever size the file claims.
#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/support/fs_util.hpp"

namespace quillora {

// Whether a resolved (absolute, link-free) path lies under /proc, /sys or /dev, or is one of them.
bool under_system_folder(std::string_view resolved);

// Reads the document at `path` whole into `out`; the fault otherwise. `opened`, when given,
// receives the metadata of the descriptor read.
std::optional<ReadFault> read_document(const std::string& path, std::string& out, struct stat* opened = nullptr);

}  // namespace quillora
