#pragma once
// File URLs and percent-encoding as the desktop and documents write them. A "file:" URL names a
// path on this machine only (an empty host or "localhost"); its segments are percent-decoded and
// its "." and ".." segments resolved as the URL standard does. Decoding never fails: an escape
// that is not two hexadecimal digits stays as written.
#include <optional>
#include <string>

namespace quillora {

std::string percent_decode(const std::string& s);

// The value of a hexadecimal digit of an escape (either case), or -1.
int hex_digit_value(char c);

// The scheme of an absolute URL ("file", "https", ...), lower-cased, when the text has one.
std::optional<std::string> url_scheme(const std::string& text);

// The path a file URL names, given the text after "file:"; nullopt for another host. Query and
// fragment are dropped.
std::optional<std::string> file_url_to_path(std::string rest);

}  // namespace quillora
