/*
 * Reads and writes the preferences as one record under a single key of the store. The commands
 * turn arguments into a record and failures into error results, and the functions below them do
 * the store work. Each of those opens the store first, which costs little once it is open.
 */
#include "core/preferences/preferences.hpp"

#include "core/windows/windows.hpp"

namespace quillora {

std::variant<AppPreferences, std::string> get_preferences(AppContext& ctx) {
    if (auto err = ctx.store.open()) return "Failed to access store: " + *err;
    AppPreferences prefs;
    if (auto stored = ctx.store.get(kPreferencesKey)) {
        // One invalid field discards the whole record, so the caller gets all defaults and not a
        // mixture.
        if (!decode_preferences(*stored, &prefs).empty()) prefs = AppPreferences{};
    }
    return prefs;
}

std::optional<std::string> save_preferences(AppContext& ctx, const AppPreferences& prefs) {
    if (auto err = ctx.store.open()) return "Failed to access store: " + *err;
    // Setting changes the store in memory and schedules a delayed write; the save that follows
    // writes the file at once, so that a failure can be reported to the caller.
    if (auto err = ctx.store.set(kPreferencesKey, preferences_to_store_json(prefs))) return "Failed to access store: " + *err;
    if (auto err = ctx.store.save()) return "Failed to save preferences: " + *err;
    return std::nullopt;
}

std::optional<std::string> save_logical_window_size(AppContext& ctx, uint32_t width, uint32_t height) {
    auto current = get_preferences(ctx);
    // The other fields are carried over from the stored record. If it cannot be read, defaults
    // take their place, and save_preferences reports a store that still does not open.
    AppPreferences prefs = std::holds_alternative<AppPreferences>(current) ? std::get<AppPreferences>(current) : AppPreferences{};
    prefs.window_width = width;
    prefs.window_height = height;
    return save_preferences(ctx, prefs);
}

CommandResult get_preferences_command(AppContext& ctx, const Invocation&) {
    auto prefs = get_preferences(ctx);
    if (auto* err = std::get_if<std::string>(&prefs)) return CommandResult::error(*err);
    return CommandResult::success(preferences_to_json(std::get<AppPreferences>(prefs)));
}

CommandResult save_preferences_command(AppContext& ctx, const Invocation& inv) {
    AppPreferences prefs;
    // Checked before anything is stored, so a malformed argument leaves the old record in place.
    if (std::string fault = decode_preferences(inv.args.at("preferences"), &prefs); !fault.empty()) {
        return CommandResult::error(wrong_type_error("save_preferences", "preferences", fault));
    }
    if (auto err = save_preferences(ctx, prefs)) return CommandResult::error(*err);
    return CommandResult::success();
}

CommandResult save_window_size_command(AppContext& ctx, const Invocation& inv) {
    auto [width, height] = convert_to_logical(ctx.shell, inv.u32("width"), inv.u32("height"));
    if (auto err = save_logical_window_size(ctx, width, height)) return CommandResult::error(*err);
    return CommandResult::success();
}

}  // namespace quillora
