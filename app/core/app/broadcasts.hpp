#pragma once
// Relays between windows, the preview refresh and printing another window.
#include <optional>
#include <string>

#include "core/app/commands.hpp"

namespace quillora {

struct ScrollSyncPayload {
    std::string source;
    std::string file_path;
    std::string kind;
    std::optional<uint32_t> line;
    std::optional<double> percent;
};

// Reads a scroll message (an object, or an array of the five values in field order). Returns the
// JSON reader's description of the fault, or the empty text with *out filled.
std::string decode_scroll_sync(const Json& v, ScrollSyncPayload* out);
// All five keys in field order, absent values as null.
Json scroll_sync_to_json(const ScrollSyncPayload& p);

CommandResult broadcast_theme_change_command(AppContext& ctx, const Invocation& inv);
CommandResult broadcast_scroll_link_command(AppContext& ctx, const Invocation& inv);
CommandResult broadcast_scroll_sync_command(AppContext& ctx, const Invocation& inv);
CommandResult refresh_preview_command(AppContext& ctx, const Invocation& inv);
// Opens the requesting window's find bar (Shell::open_find_bar).
CommandResult open_find_bar_command(AppContext& ctx, const Invocation& inv);
CommandResult print_window_command(AppContext& ctx, const Invocation& inv);

}  // namespace quillora
