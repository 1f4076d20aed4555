/*
 * Answers the plug-in commands a page may use: setting the title, visibility and closing of its
 * own window, and opening a URL. Each branch returns once it has replied, and an operation that
 * matches none is refused at the end.
 */
#include "core/app/plugins.hpp"

namespace quillora {
namespace {

// A value of the wrong type gives nothing, just like a missing one, so a numeric title is reported
// as a missing key.
std::optional<std::string> text_arg(const Json& args, const char* key) {
    if (!args.is_object()) return std::nullopt;
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

// Compares the text before the first colon, with ASCII capitals lowered, to four schemes. HTTPS:x
// gives https and passes; file:x is refused, as is a text without a colon.
bool opener_allows(const std::string& url) {
    size_t colon = url.find(':');
    if (colon == std::string::npos) return false;
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        scheme += c;
    }
    return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

void dispatch_plugin(AppContext& ctx, const std::string& window_label, const std::string& command, const Json& args,
                     const Reply& reply) {
    // Relies on the caller having matched the prefix, since substr throws when the command is
    // shorter than it.
    const std::string op = command.substr(std::string(kPluginPrefix).size());
    if (op == "window|set_title") {
        auto title = text_arg(args, "title");
        if (!title) return reply(CommandResult::error(missing_key_error(command, "title")));
        if (auto err = ctx.shell.set_window_title(window_label, *title)) return reply(CommandResult::error(*err));
        return reply(CommandResult::success());
    }
    if (op == "window|is_visible") {
        auto visible = ctx.shell.window_visible(window_label);
        if (!visible) return reply(CommandResult::error("window not found"));
        return reply(CommandResult::success(*visible));
    }
    if (op == "window|close") {
        if (auto err = ctx.shell.close_window(window_label)) return reply(CommandResult::error(*err));
        return reply(CommandResult::success());
    }
    if (op == "opener|open_url") {
        auto url = text_arg(args, "url");
        if (!url) return reply(CommandResult::error(missing_key_error(command, "url")));
        if (!opener_allows(*url)) return reply(CommandResult::error("Not allowed to open url " + *url));
        if (auto err = ctx.shell.open_url(*url)) return reply(CommandResult::error(*err));
        return reply(CommandResult::success());
    }
    reply(CommandResult::error("Command " + command + " not allowed by ACL"));
}

}  // namespace quillora
