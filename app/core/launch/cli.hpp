#pragma once
// The informational options answered before any window machinery starts.
#include <optional>
#include <string>

namespace quillora {

inline constexpr const char* kProductName = "Quillora";
inline constexpr const char* kVersion = "1.4.4";
inline constexpr const char* kLicence = "MIT";

// What Help > About tells: name and version, what the program is, its licence and the installed
// README (<prefix>/share/doc/quillora/README.md, with the prefix the program is built for), one
// item a line.
std::string about_text();

// Handles "-h"/"--help" and "-v"/"--version" as the first argument. Returns the exit status when
// the option was handled, nullopt when the application should start.
std::optional<int> handle_informational_options(int argc, char** argv);

}  // namespace quillora
