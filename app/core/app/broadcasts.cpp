/*
 * Relays theme, scroll-link and scroll position changes as events through the shell's emit_all,
 * and passes refresh, find and print requests on to a single window. A scroll message is decoded
 * into a ScrollSyncPayload and encoded afresh, so what goes out has one fixed shape whichever form
 * came in. Where the shell returns an error text, it becomes the command's error behind a prefix
 * that names the failed step.
 */
#include "core/app/broadcasts.hpp"

#include "core/support/json_reader.hpp"

namespace quillora {
namespace {

namespace jr = json_reader;

// decode_scroll_sync reads the values by position, 0 for source up to 4 for percent, so a change
// of order here must be made there too. The flag at the end is true for the two fields that may be
// null.
const std::vector<jr::FieldRule>& scroll_fields() {
    static const std::vector<jr::FieldRule> fields = {
        {"source", jr::check_string, false}, {"file_path", jr::check_string, false}, {"kind", jr::check_string, false},
        {"line", jr::check_u32, true},       {"percent", jr::check_f64, true},
    };
    return fields;
}

}  // namespace

// Writes *out only once the whole record has passed, so a fault leaves it untouched. With a null
// out the message is merely checked.
std::string decode_scroll_sync(const Json& v, ScrollSyncPayload* out) {
    std::vector<Json> values;
    if (std::string fault = jr::read_record(v, "ScrollSyncPayload", scroll_fields(), &values); !fault.empty()) return fault;
    if (out) {
        out->source = values[0].get<std::string>();
        out->file_path = values[1].get<std::string>();
        out->kind = values[2].get<std::string>();
        out->line = values[3].is_null() ? std::nullopt : std::optional<uint32_t>(values[3].get<uint32_t>());
        out->percent = values[4].is_null() ? std::nullopt : std::optional<double>(values[4].get<double>());
    }
    return {};
}

Json scroll_sync_to_json(const ScrollSyncPayload& p) {
    Json j = Json::object();
    j["source"] = p.source;
    j["file_path"] = p.file_path;
    j["kind"] = p.kind;
    j["line"] = p.line ? Json(*p.line) : Json(nullptr);
    j["percent"] = p.percent ? Json(*p.percent) : Json(nullptr);
    return j;
}

CommandResult broadcast_theme_change_command(AppContext& ctx, const Invocation& inv) {
    if (auto err = ctx.shell.emit_all("theme-changed", inv.text("theme"))) {
        return CommandResult::error("Failed to broadcast theme change: " + *err);
    }
    return CommandResult::success();
}

CommandResult broadcast_scroll_link_command(AppContext& ctx, const Invocation& inv) {
    if (auto err = ctx.shell.emit_all("scroll-link-changed", inv.boolean("enabled"))) {
        return CommandResult::error("Failed to broadcast scroll-link: " + *err);
    }
    return CommandResult::success();
}

CommandResult broadcast_scroll_sync_command(AppContext& ctx, const Invocation& inv) {
    ScrollSyncPayload payload;
    if (std::string fault = decode_scroll_sync(inv.args.at("payload"), &payload); !fault.empty()) {
        return CommandResult::error(wrong_type_error("broadcast_scroll_sync", "payload", fault));
    }
    if (auto err = ctx.shell.emit_all("scroll-sync", scroll_sync_to_json(payload))) {
        return CommandResult::error("Failed to broadcast scroll sync: " + *err);
    }
    return CommandResult::success();
}

CommandResult refresh_preview_command(AppContext& ctx, const Invocation& inv) {
    const std::string& label = inv.text("window");
    // A label without a window counts as success, since there is nothing to refresh; only a failed
    // script call is reported.
    if (!ctx.shell.has_window(label)) return CommandResult::success();
    if (auto err = ctx.shell.eval(label, "refreshFile()")) return CommandResult::error("Failed to refresh preview: " + *err);
    return CommandResult::success();
}

// Acts on the requesting window itself, whereas refresh and print take their window from the
// arguments.
CommandResult open_find_bar_command(AppContext& ctx, const Invocation& inv) {
    if (auto err = ctx.shell.open_find_bar(inv.window_label)) return CommandResult::error("Failed to open find: " + *err);
    return CommandResult::success();
}

CommandResult print_window_command(AppContext& ctx, const Invocation& inv) {
    const std::string& label = inv.text("window");
    // An unknown label is passed over, and the answer is success either way.
    if (ctx.shell.has_window(label)) ctx.shell.print_window(label);
    return CommandResult::success();
}

}  // namespace quillora
