#pragma once
// The informational options answered before any window machinery starts.
#include <optional>

namespace quillora {

inline constexpr const char* kProductName = "Quillora";
inline constexpr const char* kVersion = "1.4.4";

// Handles "-h"/"--help" and "-v"/"--version" as the first argument. Returns the exit status when
// the option was handled, nullopt when the application should start.
std::optional<int> handle_informational_options(int argc, char** argv);

}  // namespace quillora
