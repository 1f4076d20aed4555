#include "core/app/quit_on_signal.hpp"

#include <cstdio>
#include <map>
#include <memory>

#include "core/documents/held_text_commands.hpp"
#include "core/windows/window_label.hpp"

namespace quillora {

struct SavingBeforeQuit {
    std::map<std::string, std::string> waiting;  // editor label -> its document
    std::shared_ptr<TaskHandle> deadline;
    bool done = false;
};

namespace {

void report(const std::string& path, const std::string& cause) {
    std::fputs(unsaved_before_quit_line(path, cause).c_str(), stderr);
    std::fflush(stderr);
}

// An editor whose page did not say its text is on disk, for `cause`: the text the program holds
// is written instead when it is unsaved; what is still not on disk then is reported.
void fall_back(AppContext& ctx, const std::string& label, const std::string& path, const std::string& cause) {
    HeldWrite write = write_held_text(ctx, label);
    switch (write.outcome) {
        case HeldWrite::Outcome::OnDisk:
        case HeldWrite::Outcome::Written: return;
        case HeldWrite::Outcome::NoneHeld: report(path, cause); return;
        case HeldWrite::Outcome::Failed: report(path, cause + ", and " + write.cause); return;
    }
}

// Falls back for the editors still waiting with `cause` and ends the application.
void finish(AppContext& ctx, SavingBeforeQuit& saving, const std::string& cause) {
    if (saving.done) return;
    saving.done = true;
    if (saving.deadline) saving.deadline->cancel();
    for (const auto& [label, path] : saving.waiting) fall_back(ctx, label, path, cause);
    saving.waiting.clear();
    ctx.shell.quit_now(0);
}

// Why an editor's answer does not say that its text is on disk; empty when it does, or when the
// page has no text to lose (no save-all: it has not finished loading).
std::string cause_of(const PageAnswer& answer) {
    if (!answer.ok) return answer.value.is_string() ? answer.value.get<std::string>() : std::string("the editor failed");
    if (answer.value == true || answer.value.is_null()) return {};
    if (answer.value == false) return "the editor could not write it";
    return "the editor answered " + answer.value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string seconds_text(std::chrono::milliseconds ms) {
    if (ms.count() % 1000 == 0) return std::to_string(ms.count() / 1000) + " s";
    return std::to_string(ms.count()) + " ms";
}

}  // namespace

std::string unsaved_before_quit_line(const std::string& path, const std::string& cause) {
    return "Could not save " + path + " before quitting: " + cause + "\n";
}

void on_termination_signal(AppContext& ctx) {
    if (auto& saving = ctx.saving_before_quit) {
        // A second signal: the user (or the system) will not wait.
        finish(ctx, *saving, "quit again before the editor had answered");
        return;
    }
    std::map<std::string, std::string> editors;
    const std::vector<std::string> labels = ctx.shell.window_labels();
    {
        auto files = ctx.state.editor_files->lock();
        for (const std::string& label : labels) {
            if (window_kind(label) != WindowKind::Editor) continue;
            std::string path = label;  // an editor opened some other way is known by its window
            if (files) {
                auto it = (*files)->find(label);
                if (it != (*files)->end() && !it->second.path.empty()) path = it->second.path;
            }
            editors.emplace(label, std::move(path));
        }
    }
    auto saving = std::make_shared<SavingBeforeQuit>();
    ctx.saving_before_quit = saving;
    if (editors.empty()) {
        finish(ctx, *saving, {});
        return;
    }
    saving->waiting = editors;
    std::weak_ptr<SavingBeforeQuit> weak = saving;
    AppContext* c = &ctx;
    saving->deadline = ctx.runtime.spawn_after(kSaveBeforeQuitBound, [c, weak] {
        c->shell.post_to_gui([c, weak] {
            if (auto s = weak.lock()) finish(*c, *s, "no answer within " + seconds_text(kSaveBeforeQuitBound));
        });
    });
    for (const auto& [label, path] : editors) {
        ctx.shell.eval_answered(label, kSaveAllScript, [c, weak, label = label](PageAnswer answer) {
            auto s = weak.lock();
            if (!s || s->done) return;
            auto it = s->waiting.find(label);
            if (it == s->waiting.end()) return;
            if (std::string cause = cause_of(answer); !cause.empty()) fall_back(*c, label, it->second, cause);
            s->waiting.erase(it);
            if (s->waiting.empty()) finish(*c, *s, {});
        });
    }
}

}  // namespace quillora
