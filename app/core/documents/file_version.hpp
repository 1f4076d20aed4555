#pragma once
// The version of a file's content, as the editor holds it between opening and saving.
//
// A version is made from the bytes alone: their length and a 64-bit hash of them, both in
// lower-case hexadecimal, "<length>-<hash>". Two contents with the same version are taken to be
// the same text, so a change by another program is noticed even when it keeps the length and the
// modification second; metadata (times, permissions, owner) plays no part.
#include <string>
#include <string_view>

namespace quillora {

std::string content_version(std::string_view bytes);

}  // namespace quillora
