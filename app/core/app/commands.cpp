/*
 * Routes page requests by name to the functions that carry them out. Names under the plug-in
 * prefix go to dispatch_plugin; the rest are looked up in one static table, through an index built
 * on first use. The arguments are then checked against the entry's parameters, so that a handler
 * can read its declared values without testing their types. Sync entries run on the calling
 * thread, while async ones are handed the reply to call themselves. The blocking wrapper makes a
 * plain function async by running it on the runtime's blocking pool.
 */
#include "core/app/commands.hpp"

#include <limits>
#include <unordered_map>

#include "core/app/broadcasts.hpp"
#include "core/documents/file_commands.hpp"
#include "core/documents/recent_files.hpp"
#include "core/watching/file_watch.hpp"
#include "core/documents/held_text_commands.hpp"
#include "core/support/json_reader.hpp"
#include "core/documents/links.hpp"
#include "core/images/local_images.hpp"
#include "core/app/plugins.hpp"
#include "core/preferences/preferences.hpp"
#include "core/documents/render_service.hpp"
#include "core/preferences/viewer_choices.hpp"
#include "core/windows/window_registry.hpp"
#include "core/windows/windows.hpp"

namespace quillora {

using Mode = CommandSpec::Mode;

// Treats a missing key and an explicit null alike. Any other value must be a string, because get
// throws on another type; dispatch has ensured that if the key is declared as Text in the
// command's table entry.
std::optional<std::string> Invocation::optional_text(const char* key) const {
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return std::nullopt;
    return it->get<std::string>();
}

// Returns the caller's default for both a missing key and a null. With absent given as false, a
// request without canonical reads as false, and one with canonical set to true reads as true.
bool Invocation::optional_boolean(const char* key, bool absent) const {
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return absent;
    return it->get<bool>();
}

// The one table of page commands. Argument keys are listed in the order they are decoded.
const std::vector<CommandSpec>& command_table() {
    using T = ArgType;
    // sync and async each fill one function field and leave the other null. The mode must match
    // the filled field, since dispatch picks the field by mode and calling an empty std::function
    // throws.
    auto sync = [](const char* name, std::vector<Param> params, auto fn) {
        return CommandSpec{name, std::move(params), Mode::Sync, fn, nullptr};
    };
    auto async = [](const char* name, std::vector<Param> params, auto fn) {
        return CommandSpec{name, std::move(params), Mode::Async, nullptr, fn};
    };
    // Work whose time grows with its input (rendering, reformatting) runs on the blocking pool,
    // so that a long document never holds up the GUI thread and the other windows.
    auto blocking = [](const char* name, std::vector<Param> params, CommandResult (*fn)(AppContext&, const Invocation&)) {
        auto run = [command = std::string(name), fn](AppContext& ctx, Invocation inv, Reply reply) {
            // The task may run after dispatch has returned, so it owns its invocation, reply and
            // command name. ctx is held by reference and must outlive the queued tasks.
            ctx.runtime.spawn_blocking([&ctx, command, fn, inv = std::move(inv), reply] {
                CommandResult result;
                // The try block in dispatch does not cover the worker thread, so an exception is
                // turned into an error answer here; otherwise reply would not be called.
                try {
                    result = fn(ctx, inv);
                } catch (const std::exception& e) {
                    result = CommandResult::error("Command " + command + " failed: " + e.what());
                }
                // Stands outside the try block, so that an exception from reply itself does not
                // lead to a second answer.
                reply(std::move(result));
            });
        };
        return CommandSpec{name, std::move(params), Mode::Async, nullptr, run};
    };
    // Built on the first call and constant afterwards, which lets find_command keep pointers to
    // the entries. A third value of false makes a parameter optional: missing or null then passes
    // the check, and the handler has to supply a default. Without it the parameter is required.
    static const std::vector<CommandSpec> table = {
        // Files and the open dialog.
        sync("read_file", {{"path", T::Text}}, read_file_command),
        blocking("read_file_bytes_b64", {{"path", T::Text}}, read_file_bytes_b64_command),
        blocking("view_pdf", {{"path", T::Text}}, view_pdf_command),
        sync("write_file", {{"path", T::Text}, {"content", T::Text}}, write_file_command),
        sync("is_writable", {{"path", T::Text}}, is_writable_command),
        async("open_file_dialog", {}, open_file_dialog_command),
        // Editing: reads and saves checked against the version the editor holds.
        blocking("read_file_for_editing", {{"path", T::Text}}, read_file_for_editing_command),
        blocking("save_file", {{"path", T::Text}, {"content", T::Text}, {"expectedVersion", T::Text}}, save_file_command),
        blocking("file_version", {{"path", T::Text}}, file_version_command),
        blocking("edit_availability", {{"path", T::Text}}, edit_availability_command),
        // The editor's text as the program keeps it, to write it itself when the page cannot.
        sync("hold_text", {{"content", T::Text}, {"version", T::Text}}, hold_text_command),
        sync("hold_changes", {{"changes", T::HeldChanges}, {"sequence", T::U32}, {"length", T::U32}}, hold_changes_command),
        sync("hold_saved", {{"version", T::Text}, {"through", T::U32}}, hold_saved_command),
        // Rendering.
        async("render_file_to_html",
              {{"path", T::Text}, {"theme", T::Text}, {"targets", T::Bool, false}, {"canonical", T::Bool, false}},
              render_file_to_html_command),
        blocking("parse_markdown", {{"content", T::Text}}, parse_markdown_command),
        blocking("parse_markdown_with_theme", {{"content", T::Text}, {"theme", T::Text}}, parse_markdown_with_theme_command),
        blocking("parse_json_with_theme", {{"content", T::Text}, {"theme", T::Text}}, parse_json_with_theme_command),
        blocking("parse_yaml_with_theme", {{"content", T::Text}, {"theme", T::Text}}, parse_yaml_with_theme_command),
        blocking("format_json_pretty", {{"content", T::Text}}, format_json_pretty_command),
        blocking("layout_json", {{"content", T::Text}}, layout_json_command),
        async("get_view_lines",
              {{"path", T::Text}, {"theme", T::Text}, {"start", T::U32}, {"count", T::U32}, {"canonical", T::Bool, false}},
              get_view_lines_command),
        blocking("get_view_text", {{"path", T::Text}, {"theme", T::Text}, {"canonical", T::Bool, false}}, get_view_text_command),
        blocking("get_data_path", {{"path", T::Text}, {"theme", T::Text}, {"line", T::U32}, {"canonical", T::Bool, false}},
                 get_data_path_command),
        blocking("get_data_value", {{"path", T::Text}, {"theme", T::Text}, {"line", T::U32}, {"canonical", T::Bool, false}},
                 get_data_value_command),
        blocking("get_data_folds", {{"path", T::Text}, {"theme", T::Text}, {"canonical", T::Bool, false}}, get_data_folds_command),
        sync("get_syntax_css", {{"theme", T::Text}}, get_syntax_css_command),
        // A shown document's local images, once the reader allows them.
        async("allow_local_images", {{"path", T::Text}, {"theme", T::Text, false}}, allow_local_images_command),
        sync("get_local_images_always", {}, get_local_images_always_command),
        sync("set_local_images_always", {{"always", T::Bool}}, set_local_images_always_command),
        // File watching.
        async("start_file_watcher", {{"filePath", T::Text}, {"windowLabel", T::Text}}, start_file_watcher_command),
        sync("stop_file_watcher", {{"windowLabel", T::Text}}, stop_file_watcher_command),
        // Preferences.
        sync("get_preferences", {}, get_preferences_command),
        sync("save_preferences", {{"preferences", T::Preferences}}, save_preferences_command),
        sync("save_window_size", {{"width", T::U32}, {"height", T::U32}}, save_window_size_command),
        sync("get_follow_changes", {}, get_follow_changes_command),
        sync("get_canonical_views", {}, get_canonical_views_command),
        sync("set_canonical_view", {{"kind", T::Text}, {"canonical", T::Bool}}, set_canonical_view_command),
        sync("note_recent_file", {{"path", T::Text}}, note_recent_file_command),
        sync("set_follow_changes", {{"enabled", T::Bool}}, set_follow_changes_command),
        // Broadcasts.
        sync("broadcast_theme_change", {{"theme", T::Text}}, broadcast_theme_change_command),
        sync("broadcast_scroll_link", {{"enabled", T::Bool}}, broadcast_scroll_link_command),
        sync("broadcast_scroll_sync", {{"payload", T::ScrollSyncPayload}}, broadcast_scroll_sync_command),
        sync("refresh_preview", {{"window", T::Text}}, refresh_preview_command),
        // Window bookkeeping.
        sync("get_opened_files", {}, get_opened_files_command),
        sync("clear_opened_files", {}, clear_opened_files_command),
        sync("remove_window_from_tracking", {{"windowLabel", T::Text}}, remove_window_from_tracking_command),
        sync("debug_dump_state", {}, debug_dump_state_command),
        sync("get_file_path_from_window_label", {}, get_file_path_from_window_label_command),
        sync("get_all_windows", {}, get_all_windows_command),
        sync("focus_window", {{"windowLabel", T::Text}}, focus_window_command),
        sync("show_window", {{"windowLabel", T::Text}}, show_window_command),
        // Windows.
        sync("create_new_window_command", {{"filePath", T::Text, false}}, create_new_window_command),
        async("open_editor_window", {{"filePath", T::Text}, {"previewWindow", T::Text}}, open_editor_window_command),
        sync("print_window", {{"window", T::Text}}, print_window_command),
        sync("open_find_bar", {}, open_find_bar_command),
        sync("open_link", {{"from", T::Text}, {"target", T::Text}}, open_link_command),
    };
    return table;
}

namespace {

// Returns null for an unknown name, which dispatch answers as not found.
const CommandSpec* find_command(const std::string& name) {
    static const auto index = [] {
        std::unordered_map<std::string, const CommandSpec*> m;
        // emplace keeps the first entry for a name, so a later entry with the same name would not
        // be reached.
        for (const auto& spec : command_table()) m.emplace(spec.name, &spec);
        return m;
    }();
    auto it = index.find(name);
    return it == index.end() ? nullptr : it->second;
}

// Empty when the value fits the type, otherwise the reader's description of the mismatch.
std::string check_type(const Json& v, ArgType type) {
    // A new ArgType needs its own case here: a type that matches none ends at the empty text
    // below, and its values would pass unchecked.
    switch (type) {
        case ArgType::Text: return json_reader::check_string(v);
        case ArgType::Bool: return json_reader::check_bool(v);
        case ArgType::U32: return json_reader::check_u32(v);
        case ArgType::Preferences: return decode_preferences(v, nullptr);
        // With a null output the decoder only checks; broadcast_scroll_sync_command decodes the
        // payload a second time to get the values.
        case ArgType::ScrollSyncPayload: return decode_scroll_sync(v, nullptr);
        case ArgType::HeldChanges: return decode_held_changes(v, nullptr);
    }
    return {};
}

}  // namespace

// dispatch_plugin builds its refusals with this as well, so an absent key is reported in the same
// words on both routes.
std::string missing_key_error(const std::string& command, const std::string& key) {
    return "invalid args `" + key + "` for command `" + command + "`: command " + command + " missing required key " + key;
}

std::string wrong_type_error(const std::string& command, const std::string& key, const std::string& description) {
    return "invalid args `" + key + "` for command `" + command + "`: " + description;
}

// Parameters are checked in table order and the first fault ends the request. For example,
// render_file_to_html with a path and a null theme is refused for theme, which is required. Once a
// theme is given it runs, even if targets and canonical are left out, because those two are
// optional.
void dispatch(AppContext& ctx, const std::string& window_label, const std::string& command, const Json& args,
              const Reply& reply) {
    // rfind with position 0 can match only at the start, which makes this a prefix test. These
    // commands skip the table, so dispatch_plugin checks their arguments itself.
    if (command.rfind(kPluginPrefix, 0) == 0) {
        dispatch_plugin(ctx, window_label, command, args, reply);
        return;
    }
    const CommandSpec* spec = find_command(command);
    if (!spec) {
        reply(CommandResult::error("Command " + command + " not found"));
        return;
    }
    // Anything but an object becomes an empty one: a command without parameters still runs, and
    // one with required parameters is refused for the first of them. The copy also lets an async
    // command keep its arguments after dispatch returns.
    Invocation inv{window_label, args.is_object() ? args : Json::object()};
    for (const Param& p : spec->params) {
        auto it = inv.args.find(p.key);
        bool absent = it == inv.args.end() || it->is_null();
        if (absent) {
            if (p.required) {
                reply(CommandResult::error(missing_key_error(command, p.key)));
                return;
            }
            continue;
        }
        if (std::string fault = check_type(*it, p.type); !fault.empty()) {
            reply(CommandResult::error(wrong_type_error(command, p.key, fault)));
            return;
        }
    }
    if (spec->mode == Mode::Sync) {
        CommandResult result;
        try {
            result = spec->sync(ctx, inv);
        } catch (const std::exception& e) {
            result = CommandResult::error(std::string("Command ") + command + " failed: " + e.what());
        }
        // Called after the try block, so the command is answered once, with either its result or
        // the error made from its exception.
        reply(std::move(result));
    } else {
        try {
            // inv is moved out because the command may finish after dispatch returns, so nothing
            // below may read it. The catch covers only what is thrown on this thread during the
            // call.
            spec->async(ctx, std::move(inv), reply);
        } catch (const std::exception& e) {
            reply(CommandResult::error(std::string("Command ") + command + " failed: " + e.what()));
        }
    }
}

}  // namespace quillora
