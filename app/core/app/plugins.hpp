#pragma once
// The shell's own page operations ("plugin:window|...", "plugin:opener|..."), checked against the
// pages' capability before anything runs.
#include "core/app/commands.hpp"

namespace quillora {

inline constexpr const char* kPluginPrefix = "plugin:";

// Handles a "plugin:" request; refuses everything the capability does not grant.
void dispatch_plugin(AppContext& ctx, const std::string& window_label, const std::string& command, const Json& args,
                     const Reply& reply);

// Whether the opener may open this address (schemes http, https, mailto and tel).
bool opener_allows(const std::string& url);

}  // namespace quillora
