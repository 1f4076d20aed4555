/*
 * Lets an editor window keep a copy of its text in the program's state, and writes that copy to
 * disk on request. The three commands go through with_editor, which finds the entry of the calling
 * window and changes it under the lock. hold_text has to come first, since the other two refuse
 * while nothing is held; hold_changes then numbers each list, and hold_saved compares such a
 * number with the latest to tell whether edits are still unsaved. write_held_text copies the
 * entry, writes without the lock, and records the result only if no other change count has
 * appeared meanwhile.
 */
#include "core/documents/held_text_commands.hpp"

#include "core/documents/document_file.hpp"
#include "core/documents/file_commands.hpp"
#include "core/documents/file_version.hpp"
#include "core/support/json_reader.hpp"
#include "core/windows/window_label.hpp"

namespace quillora {
namespace jr = json_reader;
namespace {

// Runs `fn` on the calling editor's entry; the refusal when the window is not an editor.
template <class Fn>
CommandResult with_editor(AppContext& ctx, const Invocation& inv, const char* command, Fn fn) {
    auto refuse = [&] { return CommandResult::error(std::string(command) + " is only for editor windows"); };
    if (window_kind(inv.window_label) != WindowKind::Editor) return refuse();
    // `editors` lives until `fn` has returned, so the entry is read and changed under the lock;
    // `fn` must not take the same lock again.
    auto editors = ctx.state.editor_files->lock();
    if (!editors) return CommandResult::error(kPoisonedLock);
    auto it = (*editors)->find(inv.window_label);
    if (it == (*editors)->end()) return refuse();
    return fn(it->second);
}

CommandResult nothing_held(const char* command) {
    return CommandResult::error(std::string(command) + ": the editor has not sent its text yet");
}

}  // namespace

// Returns the first fault found, or an empty string. Without `out` the shape alone is checked, not
// whether the inserted text is UTF-8. On a fault `out` may already hold the changes before it, so
// a caller must not apply them.
std::string decode_held_changes(const Json& v, std::vector<HeldChange>* out) {
    if (!v.is_array()) return jr::invalid_type(v, "a sequence of changes");
    for (const Json& change : v) {
        if (!change.is_array()) return jr::invalid_type(change, "a change [from, to, inserted]");
        if (change.size() != 3) return jr::invalid_length(change.size(), "a change [from, to, inserted]", 3);
        for (size_t i = 0; i < 2; ++i) {
            // Checked before the conversions below, which expect numbers at 0 and 1 and a string
            // at 2.
            if (std::string fault = jr::check_u32(change[i]); !fault.empty()) return fault;
        }
        if (std::string fault = jr::check_string(change[2]); !fault.empty()) return fault;
        if (out) {
            auto inserted = utf16_of(change[2].get_ref<const std::string&>());
            if (!inserted) return "inserted text is not UTF-8";
            out->push_back(HeldChange{change[0].get<uint64_t>(), change[1].get<uint64_t>(), std::move(*inserted)});
        }
    }
    return {};
}

CommandResult hold_text_command(AppContext& ctx, const Invocation& inv) {
    return with_editor(ctx, inv, "hold_text", [&](EditorFile& editor) {
        auto text = utf16_of(inv.text("content"));
        if (!text) return CommandResult::error("hold_text: the text is not UTF-8");
        // Replaces the whole entry, so an earlier unusable state is forgotten and the next change
        // list must be number 1.
        editor.held = HeldText{std::move(*text), inv.text("version"), false, 0, {}};
        return CommandResult::success();
    });
}

CommandResult hold_changes_command(AppContext& ctx, const Invocation& inv) {
    std::vector<HeldChange> changes;
    // Decoded before the lock is taken. A fault is not answered at once, because it must also make
    // the held text unusable.
    std::string fault = decode_held_changes(inv.args.at("changes"), &changes);
    return with_editor(ctx, inv, "hold_changes", [&](EditorFile& editor) {
        if (!editor.held) return nothing_held("hold_changes");
        HeldText& held = *editor.held;
        const uint64_t sequence = inv.u32("sequence");
        const uint64_t length = inv.u32("length");
        if (held.unusable.empty()) {
            if (!fault.empty()) held.unusable = fault;
            else if (sequence != held.changes + 1) {
                held.unusable = "change list " + std::to_string(sequence) + " came after " + std::to_string(held.changes);
            } else if (length != held.text.size()) {
                held.unusable = "the changes are for a text of " + std::to_string(length) + " units, not " +
                                std::to_string(held.text.size());
            }
            if (!held.unusable.empty()) held.text.clear();
        }
        // Called for an unusable text too: it then marks the text unsaved and leaves before using
        // `changes`, which may be incomplete after a fault.
        apply_held_changes(held, changes);
        // Takes over the page's own number even after a gap, so that hold_saved can still compare
        // its `through` with it.
        held.changes = sequence;
        if (!held.unusable.empty()) return CommandResult::error("hold_changes: the held text is unusable: " + held.unusable);
        return CommandResult::success();
    });
}

CommandResult hold_saved_command(AppContext& ctx, const Invocation& inv) {
    return with_editor(ctx, inv, "hold_saved", [&](EditorFile& editor) {
        if (!editor.held) return nothing_held("hold_saved");
        editor.held->version = inv.text("version");
        // With 5 lists held and `through` 3, the version moves on but the text stays unsaved,
        // because lists 4 and 5 are not on disk.
        editor.held->unsaved = editor.held->changes != inv.u32("through");
        return CommandResult::success();
    });
}

HeldWrite write_held_text(AppContext& ctx, const std::string& label) {
    using Outcome = HeldWrite::Outcome;
    std::string path;
    HeldText held;
    {
        auto editors = ctx.state.editor_files->lock();
        if (!editors) return {Outcome::Failed, std::string("the text the program kept is not readable: ") + kPoisonedLock};
        auto it = (*editors)->find(label);
        if (it == (*editors)->end() || !it->second.held) return {Outcome::NoneHeld, {}};
        // Asked before `unusable`: when the page has saved its latest text itself, a broken copy
        // here loses nothing.
        if (!it->second.held->unsaved) return {Outcome::OnDisk, {}};
        path = it->second.path;
        // A full copy, so that the lock is free during the disk write and the text written cannot
        // change under it.
        held = *it->second.held;
    }
    if (!held.unusable.empty()) return {Outcome::Failed, "the text the program kept is unusable (" + held.unusable + ")"};
    auto content = utf8_of(held.text);
    if (!content) return {Outcome::Failed, "the text the program kept is not valid Unicode"};
    CommandResult saved = save_checked(ctx, path, *content, held.version);
    if (!saved.ok) {
        std::string cause = saved.value.get<std::string>();
        if (cause == kFileChangedOnDisk) {
            std::string bytes;
            // read_document answers an error on failure, hence the negation; only a successful
            // read with identical bytes counts as on disk.
            if (!read_document(path, bytes) && bytes == *content) return {Outcome::OnDisk, {}};
        }
        return {Outcome::Failed, "writing the text the program kept failed: " + cause};
    }
    if (auto editors = ctx.state.editor_files->lock()) {
        auto it = (*editors)->find(label);
        // The lock was released for the write, so the editor may be gone or have new changes; with
        // another count the entry stays unsaved.
        if (it != (*editors)->end() && it->second.held && it->second.held->changes == held.changes) {
            it->second.held->version = saved.value.at("version").get<std::string>();
            it->second.held->unsaved = false;
        }
    }
    return {Outcome::Written, {}};
}

}  // namespace quillora
