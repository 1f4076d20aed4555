/*
 * Keeps a JSON object in memory behind a lock and mirrors it to a file, and converts preferences
 * to and from JSON. Opening loads the file; reads and changes then work on the memory copy, and
 * each change schedules a delayed write that an explicit save does not wait for. A file that
 * exists but cannot be used gives an empty store and is renamed before the first write, so its
 * content is kept. The store must be opened before values can be read or set.
 */
#include "core/preferences/store.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/support/fs_util.hpp"
#include "core/support/json_reader.hpp"
#include "core/support/os_error.hpp"

namespace quillora {
namespace {

namespace jr = json_reader;

// The order matters: decode_preferences picks the values by position. The flag is true for the
// fields that may be null.
const std::vector<jr::FieldRule>& preference_fields() {
    static const std::vector<jr::FieldRule> fields = {
        {"theme", jr::check_string, false},    {"window_width", jr::check_u32, false},
        {"window_height", jr::check_u32, false}, {"font_size", jr::check_u16, true},
        {"word_wrap", jr::check_bool, true},   {"show_line_numbers", jr::check_bool, true},
    };
    return fields;
}

template <class T>
Json optional_json(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

// The caller must hold the lock on the data. A store that was never opened has nothing to write
// and counts as saved.
std::optional<std::string> save_data(KeyValueStore::Data& d) {
    if (!d.opened) return std::nullopt;
    if (auto err = create_directories(d.dir)) return err;
    if (d.set_aside) {
        // ENOENT is accepted because the unusable file may have gone since it was read, which
        // leaves nothing to keep.
        if (std::rename(d.file.c_str(), KeyValueStore::set_aside_path(d.file).c_str()) != 0 && errno != ENOENT) {
            return os_error_text(errno);
        }
        // Cleared only after the rename: if that fails, the function has returned without writing
        // over the old file, and the next save tries again.
        d.set_aside = false;
    }
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default one would
    // throw.
    return write_file_replacing(d.file, d.root.dump(2, ' ', false, Json::error_handler_t::replace));
}

// The store the file holds, or nullopt for an empty store; `unusable` is set when the file exists
// but cannot be used. Only a regular file is opened (a pipe would never end), and only one whose
// size is within bounds.
std::optional<Json> read_store_file(const std::string& file, bool* unusable) {
    *unusable = false;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        // A missing file is an empty store; one that exists but cannot be looked at is kept aside.
        *unusable = errno != ENOENT && errno != ENOTDIR;
        return std::nullopt;
    }
    *unusable = true;
    // `unusable` stays true from here until parsing has succeeded, so each early return marks the
    // file as one to set aside.
    if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kStoreFileLimit) return std::nullopt;
    std::string text;
    if (read_whole_file(file, text)) return std::nullopt;
    if (text.size() > kStoreFileLimit) return std::nullopt;  // grown since it was looked at
    std::optional<Json> parsed = jr::parse_bounded(text, kStoreMaxDepth);
    // Valid JSON is not enough: a file holding `[1]` parses but has no keys, so it is unusable as
    // well.
    if (!parsed || !parsed->is_object()) return std::nullopt;
    *unusable = false;
    return parsed;
}

}  // namespace

// Returns an empty string on success, else the fault. `out` is written only after the whole record
// has passed, so a fault leaves it unchanged; with a null `out` the record is just checked.
std::string decode_preferences(const Json& v, AppPreferences* out) {
    std::vector<Json> values;
    if (std::string fault = jr::read_record(v, "AppPreferences", preference_fields(), &values); !fault.empty()) return fault;
    if (out) {
        out->theme = values[0].get<std::string>();
        out->window_width = values[1].get<uint32_t>();
        out->window_height = values[2].get<uint32_t>();
        out->font_size = values[3].is_null() ? std::nullopt : std::optional<uint16_t>(values[3].get<uint16_t>());
        out->word_wrap = values[4].is_null() ? std::nullopt : std::optional<bool>(values[4].get<bool>());
        out->show_line_numbers = values[5].is_null() ? std::nullopt : std::optional<bool>(values[5].get<bool>());
    }
    return {};
}

Json preferences_to_json(const AppPreferences& p) {
    Json j = Json::object();
    j["theme"] = p.theme;
    j["window_width"] = p.window_width;
    j["window_height"] = p.window_height;
    j["font_size"] = optional_json(p.font_size);
    j["word_wrap"] = optional_json(p.word_wrap);
    j["show_line_numbers"] = optional_json(p.show_line_numbers);
    return j;
}

// Sets the same fields as preferences_to_json, but in alphabetical order; an unset option becomes
// null.
Json preferences_to_store_json(const AppPreferences& p) {
    Json j = Json::object();
    j["font_size"] = optional_json(p.font_size);
    j["show_line_numbers"] = optional_json(p.show_line_numbers);
    j["theme"] = p.theme;
    j["window_height"] = p.window_height;
    j["window_width"] = p.window_width;
    j["word_wrap"] = optional_json(p.word_wrap);
    return j;
}

std::optional<std::string> default_data_directory(std::string* error) {
    // A non-empty override is taken as it stands, even when relative, and without the
    // application's subdirectory.
    if (const char* dir = std::getenv(kDataDirVariable); dir && *dir) return std::string(dir);
    std::string base;
#ifdef __APPLE__
    const char* home = std::getenv("HOME");
    if (home && *home == '/') base = std::string(home) + "/Library/Application Support";
#else
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_DATA_HOME is ignored: with "data" there and HOME set to "/home/u", the base
    // is "/home/u/.local/share".
    if (xdg && *xdg == '/') {
        base = xdg;
    } else if (home && *home == '/') {
        base = std::string(home) + "/.local/share";
    }
#endif
    if (base.empty()) {
        if (error) *error = "unknown path: the home directory could not be determined";
        return std::nullopt;
    }
    return base + "/" + kAppIdentifier;
}

KeyValueStore::KeyValueStore(Runtime& runtime, std::optional<std::string> dir)
    : runtime_(runtime), dir_override_(std::move(dir)) {}

// Repeated calls are harmless: once open, the store returns at once and does not read the file
// again. An unusable file is no error here; it just leaves the store empty.
std::optional<std::string> KeyValueStore::open() {
    auto d = data_->lock();
    if (!d) return std::string(kPoisonedLock);
    if ((*d)->opened) return std::nullopt;
    std::string error;
    std::optional<std::string> dir = dir_override_ ? dir_override_ : default_data_directory(&error);
    if (!dir) return error;
    Data& data = **d;
    data.dir = *dir;
    data.file = *dir + "/" + kStoreFileName;
    data.root = Json::object();
    data.set_aside = false;
    if (std::optional<Json> stored = read_store_file(data.file, &data.set_aside)) data.root = std::move(*stored);
    // Set last, so that a call that found no directory can be repeated.
    data.opened = true;
    return std::nullopt;
}

// A poisoned lock, an unopened store and a missing key all give nullopt. The value is returned as
// a copy, so it can be used after the lock is released.
std::optional<Json> KeyValueStore::get(const std::string& key) {
    auto d = data_->lock();
    if (!d || !(*d)->opened) return std::nullopt;
    auto it = (*d)->root.find(key);
    if (it == (*d)->root.end()) return std::nullopt;
    return *it;
}

std::optional<std::string> KeyValueStore::set(const std::string& key, Json value) {
    auto d = data_->lock();
    if (!d) return std::string(kPoisonedLock);
    if (!(*d)->opened) return std::string("the store is not open");
    (*d)->root[key] = std::move(value);
    // Each change replaces the pending write with a new one, so a burst of changes leads to one
    // write after the last of them.
    if ((*d)->autosave) (*d)->autosave->cancel();
    // A weak pointer keeps the pending task from prolonging the life of the data; once the store
    // is gone, the task does nothing.
    std::weak_ptr<Guarded<Data>> weak = data_;
    (*d)->autosave = runtime_.spawn_after(kStoreAutosaveDelay, [weak] {
        auto data = weak.lock();
        if (!data) return;
        if (auto locked = data->lock()) (void)save_data(**locked);
    });
    return std::nullopt;
}

// Leaves a pending delayed write in place; that one later writes whatever the store holds by then.
std::optional<std::string> KeyValueStore::save() {
    auto d = data_->lock();
    if (!d) return std::string(kPoisonedLock);
    return save_data(**d);
}

std::optional<std::string> KeyValueStore::save_at_exit() {
    auto d = data_->lock();
    if (!d) return std::string(kPoisonedLock);
    // The pending write is dropped because the save below covers its changes.
    if ((*d)->autosave) (*d)->autosave->cancel();
    (*d)->autosave.reset();
    return save_data(**d);
}

// The path is filled in by open(), so it is not known before that.
std::string KeyValueStore::file_path() {
    auto d = data_->lock();
    return d ? (*d)->file : std::string();
}

}  // namespace quillora
