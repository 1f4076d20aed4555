#pragma once
// The command table and the dispatcher for page requests.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/app/context.hpp"
#include "core/support/json.hpp"

namespace quillora {

struct CommandResult {
    bool ok = true;
    Json value;  // the result, or the error text as a JSON string
    // A rendered document travels as shared text instead of inside `value`, so that it is neither
    // copied nor JSON-encoded on its way to the page. Two answers with the same non-zero
    // `identity` carry the same text, which lets the bridge skip resending what the page holds.
    std::shared_ptr<const std::string> text;
    uint64_t identity = 0;
    // Set for bytes the page shows by address instead of receiving them (a PDF for the engine's
    // viewer): the bridge keeps `text` and answers the address it is served at, as this type and
    // under this file name, which the viewer shows.
    std::string served_type;
    std::string served_name;

    static CommandResult success(Json v = nullptr) { return {true, std::move(v)}; }
    static CommandResult error(std::string message) { return {false, Json(std::move(message))}; }
    static CommandResult success_text(std::shared_ptr<const std::string> text, uint64_t identity) {
        return {true, nullptr, std::move(text), identity};
    }
};

enum class ArgType { Text, Bool, U32, Preferences, ScrollSyncPayload, HeldChanges };

struct Param {
    const char* key;
    ArgType type;
    bool required = true;
};

// A request whose arguments passed the dispatcher's checks.
struct Invocation {
    std::string window_label;  // the requesting window
    Json args;                 // always an object

    const std::string& text(const char* key) const { return args.at(key).get_ref<const std::string&>(); }
    std::optional<std::string> optional_text(const char* key) const;
    bool boolean(const char* key) const { return args.at(key).get<bool>(); }
    bool optional_boolean(const char* key, bool absent) const;
    uint32_t u32(const char* key) const { return args.at(key).get<uint32_t>(); }
};

using Reply = std::function<void(CommandResult)>;

struct CommandSpec {
    enum class Mode { Sync, Async };
    std::string name;
    std::vector<Param> params;
    Mode mode = Mode::Sync;
    std::function<CommandResult(AppContext&, const Invocation&)> sync;
    // Async commands answer through reply, from any thread.
    std::function<void(AppContext&, Invocation, Reply)> async;
};

const std::vector<CommandSpec>& command_table();

// Checks and runs one page request. Refusals and sync results are answered before returning;
// async commands answer later, possibly from a worker thread.
void dispatch(AppContext& ctx, const std::string& window_label, const std::string& command, const Json& args,
              const Reply& reply);

// The dispatcher's refusal texts, for reuse by the shell's own plug-in commands.
std::string missing_key_error(const std::string& command, const std::string& key);
std::string wrong_type_error(const std::string& command, const std::string& key, const std::string& description);

}  // namespace quillora
