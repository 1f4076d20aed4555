#pragma once
// Set-up once the event loop is ready, and documents handed over by the desktop.
#include <optional>
#include <string>
#include <vector>

#include "core/app/context.hpp"

namespace quillora {

// Installs the menu, opens the first window and marks set-up complete. Returns the fatal error
// text when the application cannot run (no menu, no first window).
std::optional<std::string> run_setup(AppContext& ctx, const std::optional<std::string>& file_argument);

// Documents handed over as URLs: parked for the first page before set-up completes, opened (or
// focused) afterwards. Problems go to standard error, one line each.
void handle_opened_urls(AppContext& ctx, const std::vector<std::string>& urls);

// The standard-error line for a window that could not be opened.
std::string open_failure_line(const std::string& path, const std::string& error);

}  // namespace quillora
