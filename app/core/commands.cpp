/*
 * Takes a page's request by name and brings it to the code that answers it. Plugin names go to
 * dispatch_plugin; other names are looked up in one static table, whose parameter lists drive the
 * argument checks and whose mode picks the handler. A request that fails a check is answered with
 * an error before a handler runs, so handlers can read their declared arguments without testing
 * the types again.
 */
#include "core/commands.hpp"

#include <limits>
#include <unordered_map>

#include "core/plugins.hpp"
#include "core/render_service.hpp"
#include "core/window_registry.hpp"
#include "core/windows.hpp"

namespace quillora {

using Mode = CommandSpec::Mode;

// A missing key and a null both give nullopt. Another value must be a string or get throws; for a
// key the table declares as Text, dispatch has already checked that.
std::optional<std::string> Invocation::optional_text(const char* key) const {
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return std::nullopt;
    return it->get<std::string>();
}

// The one table of page commands. Argument keys are listed in the order they are decoded.
const std::vector<CommandSpec>& command_table() {
    // After the mode come the synchronous and the asynchronous handler. The one matching the mode
    // must be set, since dispatch calls it without a null check. A third value of false marks a
    // parameter that may be left out.
    static const std::vector<CommandSpec> table = {
        {"render_file_to_html", {{"path", ArgType::Text}, {"theme", ArgType::Text}}, Mode::Async, nullptr,
         render_file_to_html_command},
        {"get_file_path_from_window_label", {}, Mode::Sync, get_file_path_from_window_label_command, nullptr},
        {"show_window", {{"windowLabel", ArgType::Text}}, Mode::Sync, show_window_command, nullptr},
        {"create_new_window_command", {{"filePath", ArgType::Text, false}}, Mode::Sync, create_new_window_command, nullptr},
        {"open_editor_window", {{"filePath", ArgType::Text}, {"previewWindow", ArgType::Text}}, Mode::Async, nullptr,
         open_editor_window_command},
    };
    return table;
}

namespace {

const CommandSpec* find_command(const std::string& name) {
    // Built once, at the first lookup. The pointers into the table stay valid because it is a
    // constant static that never grows.
    static const auto index = [] {
        std::unordered_map<std::string, const CommandSpec*> m;
        for (const auto& spec : command_table()) m.emplace(spec.name, &spec);
        return m;
    }();
    auto it = index.find(name);
    return it == index.end() ? nullptr : it->second;
}

// How the JSON reader describes a value that has the wrong type.
std::string describe_value(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case Json::value_t::string: return "string " + v.dump();
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "unsupported value";
    }
}

// Empty when the value fits the type, otherwise the reader's description of the mismatch.
std::string check_type(const Json& v, ArgType type) {
    switch (type) {
        case ArgType::Text:
            if (v.is_string()) return {};
            return "invalid type: " + describe_value(v) + ", expected a string";
        case ArgType::Bool:
            if (v.is_boolean()) return {};
            return "invalid type: " + describe_value(v) + ", expected a boolean";
        case ArgType::U32:
            // The JSON parser stores non-negative integers as unsigned, so 4294967295 passes here,
            // while -1 and 4294967296 fall to the next line as invalid values and 1.5 to the last
            // as an invalid type.
            if (v.is_number_unsigned() && v.get<uint64_t>() <= std::numeric_limits<uint32_t>::max()) return {};
            if (v.is_number_integer()) return "invalid value: " + describe_value(v) + ", expected u32";
            return "invalid type: " + describe_value(v) + ", expected u32";
        case ArgType::Preferences:
            if (v.is_object()) return {};
            return "invalid type: " + describe_value(v) + ", expected struct AppPreferences";
        case ArgType::ScrollSyncPayload:
            if (v.is_object()) return {};
            return "invalid type: " + describe_value(v) + ", expected struct ScrollSyncPayload";
    }
    return {};
}

}  // namespace

std::string missing_key_error(const std::string& command, const std::string& key) {
    return "invalid args `" + key + "` for command `" + command + "`: command " + command + " missing required key " + key;
}

std::string wrong_type_error(const std::string& command, const std::string& key, const std::string& description) {
    return "invalid args `" + key + "` for command `" + command + "`: " + description;
}

void dispatch(AppContext& ctx, const std::string& window_label, const std::string& command, const Json& args,
              const Reply& reply) {
    if (command.rfind(kPluginPrefix, 0) == 0) {
        dispatch_plugin(ctx, window_label, command, args, reply);
        return;
    }
    const CommandSpec* spec = find_command(command);
    if (!spec) {
        reply(CommandResult::error("Command " + command + " not found"));
        return;
    }
    // Arguments that are not an object, such as null, become an empty object, so a required key is
    // then reported as missing.
    Invocation inv{window_label, args.is_object() ? args : Json::object()};
    for (const Param& p : spec->params) {
        // Null counts as absent: a null filePath passes for create_new_window_command, but a null
        // path for render_file_to_html is a missing key. Checking stops at the first fault in
        // table order.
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
        // Replying stays outside the try, so an exception thrown by reply itself does not lead to
        // a second answer.
        reply(std::move(result));
    } else {
        // Nothing is caught here: the handler takes over the invocation and has to answer through
        // reply itself.
        spec->async(ctx, std::move(inv), reply);
    }
}

}  // namespace quillora
