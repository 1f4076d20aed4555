#pragma once
// The editor page keeps the program's copy of its text (held_text.hpp) current, and the program
// writes that copy itself when the page cannot answer at quit.
//
// Commands, synchronous so that they run on the GUI thread in the order the page sent them, and
// only from editor windows (the window is the one that asks):
//   hold_text {content, version}   the whole text as shown after it was taken from disk at
//                                  `version`; held as saved, and the change count starts again.
//   hold_changes {changes, sequence, length}
//                                  one transaction's changes: `changes` is a list of
//                                  [from, to, inserted] in UTF-16 offsets of the text before the
//                                  transaction, ascending and not overlapping; `sequence` counts
//                                  the page's change lists since its last hold_text (1, 2, ...)
//                                  and `length` is the text's length before them. A list out of
//                                  sequence or of another length means one went missing, and the
//                                  held text becomes unusable. Held as unsaved.
//   hold_saved {version, through}  the text after the page's `through`-th change list is on disk
//                                  at `version`: the next write is checked against that version,
//                                  and the text is saved unless changes came after it.
#include <string>
#include <vector>

#include "core/app/commands.hpp"
#include "core/documents/held_text.hpp"

namespace quillora {

CommandResult hold_text_command(AppContext& ctx, const Invocation& inv);
CommandResult hold_changes_command(AppContext& ctx, const Invocation& inv);
CommandResult hold_saved_command(AppContext& ctx, const Invocation& inv);

// The dispatcher's check of a change list; fills `out` when given.
std::string decode_held_changes(const Json& v, std::vector<HeldChange>* out);

// What became of an editor's held text when the program wrote it itself.
struct HeldWrite {
    enum class Outcome {
        NoneHeld,  // the page never sent its text (still loading, or it could not load it)
        OnDisk,    // nothing unsaved: the text is on disk already
        Written,
        Failed,    // `cause` says why
    } outcome = Outcome::NoneHeld;
    std::string cause;
};

// Writes the held text of the editor `label` when it is unsaved, checked against the version it
// is based on as save_file checks it. A refusal because the file changed on disk counts as on
// disk when the file holds exactly the held text (the page's own last save got there first).
HeldWrite write_held_text(AppContext& ctx, const std::string& label);

}  // namespace quillora
