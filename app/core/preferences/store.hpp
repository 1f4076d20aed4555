#pragma once
// The persisted preferences record and the key-value store that keeps it: one pretty-printed JSON
// object in ".quillora.dat" in the application's data directory.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/support/guarded.hpp"
#include "core/support/json.hpp"
#include "core/support/runtime.hpp"

namespace quillora {

inline constexpr const char* kAppIdentifier = "io.quillora.Quillora";
inline constexpr const char* kStoreFileName = ".quillora.dat";
inline constexpr const char* kPreferencesKey = "preferences";
// Overrides the data directory (used by tests and portable set-ups).
inline constexpr const char* kDataDirVariable = "QUILLORA_DATA_DIR";
inline constexpr std::chrono::milliseconds kStoreAutosaveDelay{100};
// A store file holds a few hundred bytes nested two levels deep. One far beyond these bounds is not
// ours (or is damaged) and is treated as unreadable: the store starts empty and the file is kept.
inline constexpr size_t kStoreFileLimit = size_t{1} << 20;
inline constexpr size_t kStoreMaxDepth = 64;

struct AppPreferences {
    std::string theme = "system";
    uint32_t window_width = 900;
    uint32_t window_height = 800;
    std::optional<uint16_t> font_size;
    std::optional<bool> word_wrap;
    std::optional<bool> show_line_numbers;
    bool operator==(const AppPreferences&) const = default;
};

// Reads a record (an object, or an array of the six values in field order). Returns the JSON
// reader's description of the fault, or the empty text with *out filled.
std::string decode_preferences(const Json& v, AppPreferences* out);
// The record as sent to pages: the six keys in field order, absent values as null.
Json preferences_to_json(const AppPreferences& p);
// The record as kept in the store: the six keys sorted by their bytes.
Json preferences_to_store_json(const AppPreferences& p);

// $QUILLORA_DATA_DIR, else the platform's data directory joined with the application identifier.
// nullopt with *error set when it cannot be determined.
std::optional<std::string> default_data_directory(std::string* error);

class KeyValueStore {
public:
    // `dir` fixes the data directory; without it the directory is found when the store opens.
    explicit KeyValueStore(Runtime& runtime, std::optional<std::string> dir = std::nullopt);
    KeyValueStore(const KeyValueStore&) = delete;
    KeyValueStore& operator=(const KeyValueStore&) = delete;

    // Loads the file on the first call; later calls reuse the loaded store. The error text when
    // the store cannot be opened. A file that cannot be used (unreadable, not a regular file,
    // larger than kStoreFileLimit, not a JSON object, nested deeper than kStoreMaxDepth) leaves
    // the store empty; it is renamed to set_aside_path() when the store is first written, so the
    // user's file is never overwritten by one it could not read.
    std::optional<std::string> open();
    // Value under a key (the store must be open).
    std::optional<Json> get(const std::string& key);
    // Sets a key and schedules the automatic save 100 ms after the last change.
    std::optional<std::string> set(const std::string& key, Json value);
    // Writes the whole store to its file now; the error text on failure.
    std::optional<std::string> save();
    // The save made when the application exits: drops the pending automatic save and writes the
    // store if it was ever opened.
    std::optional<std::string> save_at_exit();

    // The store file's path once known (empty before the first successful open).
    std::string file_path();
    // Where a file that could not be read as a store is kept instead of being overwritten.
    static std::string set_aside_path(const std::string& file) { return file + ".corrupt"; }

    struct Data {
        bool opened = false;
        std::string dir;
        std::string file;
        Json root = Json::object();
        // The file existed but was unreadable or malformed: move it aside before the first write.
        bool set_aside = false;
        std::shared_ptr<TaskHandle> autosave;
    };

private:
    Runtime& runtime_;
    std::optional<std::string> dir_override_;
    std::shared_ptr<Guarded<Data>> data_ = std::make_shared<Guarded<Data>>();
};

}  // namespace quillora
