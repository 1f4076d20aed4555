#pragma once
// The text of an editor as the program holds it beside the page, so that the program can write
// it itself when the page cannot (its process ended with the program's at logout or when the
// terminal closed).
//
// The page sends its whole text once it has it from disk, then every change as the editing
// surface makes it, in JavaScript string offsets (UTF-16 code units). The text is therefore held
// as UTF-16 and made UTF-8 only to be written. A change that does not fit the held text (an
// offset beyond its end, changes out of order, a boundary inside a surrogate pair) makes the held
// text unusable until the page sends its whole text again: a copy known to be wrong is never
// written. Pure functions, no locking: the caller holds the state's lock.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillora {

struct HeldText {
    std::u16string text;
    std::string version;   // the version on disk (file_version.hpp) the text is based on
    bool unsaved = false;  // the text differs from what is on disk at `version`
    uint64_t changes = 0;  // change lists applied since the whole text was last sent
    std::string unusable;  // why the text is not to be trusted; empty while it is
};

// One change of a transaction: the text between `from` and `to` of the text before the
// transaction is replaced by `insert`.
struct HeldChange {
    uint64_t from = 0;
    uint64_t to = 0;
    std::u16string insert;
};

// Applies one transaction's changes. Their offsets are all in the text before the transaction,
// in ascending order and not overlapping (each `from` at or after the previous `to`), as the
// surface's change sets list them. Either every change is applied, or none is and the held text
// becomes unusable with the reason; a text already unusable stays so.
void apply_held_changes(HeldText& held, const std::vector<HeldChange>& changes);

// UTF-8 to UTF-16; nullopt for bytes that are not UTF-8.
std::optional<std::u16string> utf16_of(const std::string& utf8);
// UTF-16 to UTF-8; nullopt for a lone surrogate.
std::optional<std::string> utf8_of(const std::u16string& utf16);

}  // namespace quillora
