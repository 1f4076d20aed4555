// Ending on a signal: every editor is asked to write its text, the answers are awaited within a
// bound, what is not on disk is reported one line per file, and the application then ends.
#include <gtest/gtest.h>

#include "core/app/quit_on_signal.hpp"
#include "core/windows/window_events.hpp"
#include "core/windows/windows.hpp"
#include "harness.hpp"

using namespace std::chrono_literals;
using quillora::Json;
using quillora::PageAnswer;
using quillora::testing::Harness;
using quillora::testing::slurp;

namespace {

// Time is manual, so the bound runs out only when a test advances the clock. Each helper captures
// standard error around one step, which lets a test say exactly which step reported a line. The
// questions put to pages wait in h.shell.asked until the test answers them.
struct QuitOnSignal : ::testing::Test {
    Harness h{quillora::Runtime::Time::Manual};

    // Opens an editor for `path` the way a viewer does; its label.
    std::string open_editor(const std::string& path) {
        size_t before = h.shell.windows.size();
        EXPECT_TRUE(h.call("open_editor_window", {{"filePath", path}, {"previewWindow", "markdown-file-x"}}).ok);
        // The count proves that a window was added, so the last one in the list is the new editor
        // and not an older window.
        EXPECT_EQ(h.shell.windows.size(), before + 1);
        return h.shell.windows.back().first;
    }
    void open_viewer() { ASSERT_TRUE(quillora::create_window_with_file(h.ctx, std::string("/docs/a.md")).ok); }

    // Delivers a signal and returns what went to standard error meanwhile.
    std::string signal() {
        ::testing::internal::CaptureStderr();
        quillora::on_termination_signal(h.ctx);
        return ::testing::internal::GetCapturedStderr();
    }
    std::string answer(size_t i, PageAnswer a) {
        ::testing::internal::CaptureStderr();
        // The answer is handled inside this call, so what it causes to be reported falls within
        // the capture. at() throws if fewer pages were asked than the test assumes.
        h.shell.asked.at(i).answer(std::move(a));
        return ::testing::internal::GetCapturedStderr();
    }
    std::string pass_time(std::chrono::milliseconds by) {
        ::testing::internal::CaptureStderr();
        h.runtime.advance(by);
        // Settling comes before the capture ends, so that lines written meanwhile are counted with
        // the step.
        h.settle();
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(QuitOnSignal, WithoutEditorsTheApplicationEndsAtOnce) {
    open_viewer();
    EXPECT_EQ(signal(), "");
    EXPECT_TRUE(h.shell.asked.empty());
    // Status 0 is there without any time having passed or any answer having come: a viewer has no
    // text to wait for.
    EXPECT_EQ(h.shell.quit_now_statuses, std::vector<int>{0});
}

TEST_F(QuitOnSignal, EveryEditorIsAskedAndTheApplicationEndsWithTheLastAnswer) {
    open_viewer();
    std::string a = open_editor("/docs/a.md"), b = open_editor("/docs/b.md");
    EXPECT_EQ(signal(), "");
    ASSERT_EQ(h.shell.asked.size(), 2u) << "the viewer is not asked";
    for (const auto& asked : h.shell.asked) {
        // The order in which the editors are asked is left open, so each label is checked against
        // both.
        EXPECT_TRUE(asked.label == a || asked.label == b) << asked.label;
        EXPECT_EQ(asked.script, quillora::kSaveAllScript);
    }
    EXPECT_EQ(answer(0, {true, true}), "");
    EXPECT_TRUE(h.shell.quit_now_statuses.empty()) << "one editor is still writing";
    EXPECT_EQ(answer(1, {true, true}), "");
    EXPECT_EQ(h.shell.quit_now_statuses, std::vector<int>{0});
    EXPECT_EQ(pass_time(quillora::kSaveBeforeQuitBound), "") << "the bound has no more to do";
    EXPECT_EQ(h.shell.quit_now_statuses, std::vector<int>{0});
}

// If the first part of the answer is true, the second is what the script gave: true and null are
// silent, false has a wording of its own, and another value is quoted as JSON, so the text later
// appears with its quotes. If the first part is false, the second is the cause and is reported
// without quotes.
TEST(QuitOnSignalAnswers, EachTextNotOnDiskIsReportedWithItsDocumentAndCause) {
    struct Case {
        PageAnswer answer;
        const char* line;  // empty: nothing is reported
    };
    const Case cases[] = {
        {{true, true}, ""},
        {{true, nullptr}, ""},  // no save-all yet: the page is still loading, nothing was typed
        {{true, false}, "Could not save /docs/e.md before quitting: the editor could not write it\n"},
        {{true, "later"}, "Could not save /docs/e.md before quitting: the editor answered \"later\"\n"},
        {{false, "Error: No space left on device"}, "Could not save /docs/e.md before quitting: Error: No space left on device\n"},
        {{false, "the window closed"}, "Could not save /docs/e.md before quitting: the window closed\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The application ends once only, so each case needs a harness of its own, and this test
        // does not use the fixture.
        Harness fresh{quillora::Runtime::Time::Manual};
        ASSERT_TRUE(fresh.call("open_editor_window", {{"filePath", "/docs/e.md"}, {"previewWindow", "p"}}).ok);
        ::testing::internal::CaptureStderr();
        quillora::on_termination_signal(fresh.ctx);
        ASSERT_EQ(fresh.shell.asked.size(), 1u);
        fresh.shell.asked[0].answer(c.answer);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(fresh.shell.quit_now_statuses, std::vector<int>{0}) << "the application ends all the same";
    }
}

TEST_F(QuitOnSignal, AnEditorThatDoesNotAnswerWithinTheBoundIsReportedAndTheApplicationEnds) {
    std::string a = open_editor("/docs/a.md");
    open_editor("/docs/slow.md");
    signal();
    ASSERT_EQ(h.shell.asked.size(), 2u);
    // The editors may be asked in either order. fast is the index of the one for a.md, and with
    // two questions 1 - fast is the other.
    size_t fast = h.shell.asked[0].label == a ? 0 : 1;
    EXPECT_EQ(answer(fast, {true, true}), "");
    // Stops one millisecond short of the bound, so that the next step of 1 ms lands exactly on it
    // and shows where waiting ends.
    EXPECT_EQ(pass_time(quillora::kSaveBeforeQuitBound - 1ms), "");
    EXPECT_TRUE(h.shell.quit_now_statuses.empty());
    EXPECT_EQ(pass_time(1ms), "Could not save /docs/slow.md before quitting: no answer within 3 s\n");
    EXPECT_EQ(h.shell.quit_now_statuses, std::vector<int>{0});
    EXPECT_EQ(answer(1 - fast, {true, true}), "") << "a late answer changes nothing";
    EXPECT_EQ(h.shell.quit_now_statuses, std::vector<int>{0});
}

TEST_F(QuitOnSignal, ASecondSignalEndsAtOnceReportingTheEditorsStillWriting) {
    std::string a = open_editor("/docs/a.md");
    open_editor("/docs/b.md");
    signal();
    ASSERT_EQ(h.shell.asked.size(), 2u);
    EXPECT_EQ(answer(h.shell.asked[0].label == a ? 0 : 1, {true, true}), "");
    // Only b.md is named, because a.md had answered true before the second signal. The status is
    // set within this call, without waiting for the rest of the bound.
    EXPECT_EQ(signal(), "Could not save /docs/b.md before quitting: quit again before the editor had answered\n");
    EXPECT_EQ(h.shell.quit_now_statuses, std::vector<int>{0});
    // Once the application has ended, neither another signal nor the end of the bound may report
    // the same loss again or add a second status.
    EXPECT_EQ(signal(), "");
    EXPECT_EQ(pass_time(quillora::kSaveBeforeQuitBound), "");
    EXPECT_EQ(h.shell.quit_now_statuses, std::vector<int>{0}) << "the application ends once";
}

TEST_F(QuitOnSignal, AClosedEditorIsNotAskedAndItsDocumentIsForgotten) {
    std::string gone = open_editor("/docs/gone.md");
    std::string kept = open_editor("/docs/kept.md");
    quillora::on_window_close_requested(h.ctx, gone);
    ASSERT_FALSE(h.shell.close_window(gone).has_value());
    // editor_files is keyed by window label. The entry has to go with the window, so that a closed
    // editor leaves no document behind to be counted as unsaved.
    EXPECT_EQ((**h.ctx.state.editor_files->lock()).count(gone), 0u);
    signal();
    ASSERT_EQ(h.shell.asked.size(), 1u);
    EXPECT_EQ(h.shell.asked[0].label, kept);
}

// An editor whose page cannot answer: the program writes the text it holds for it.
struct QuitWithHeldText : QuitOnSignal {
    std::string path;
    std::string label;
    std::string version;

    // An editor of a file on disk whose page has sent the text it loaded and then `typed` at its end.
    void SetUp() override {
        path = h.dir.write("notes.md", "first line\n");
        label = open_editor(path);
        auto loaded = h.call("read_file_for_editing", {{"path", path}}, label);
        ASSERT_TRUE(loaded.ok);
        // Names the state of the file that the held text is based on. Both hold_text and the
        // expectedVersion of save_file pass it back to the program.
        version = loaded.value.at("version").get<std::string>();
        ASSERT_TRUE(h.call("hold_text", {{"content", "first line\n"}, {"version", version}}, label).ok);
    }
    // One change replaces the range from 11 to 11, which is empty, with typed. 11 is the end of
    // "first line\n": ten characters and the newline. length is the length of the text before the
    // change, so this fits the text as SetUp left it and not a second round of typing.
    void type(const std::string& typed, uint32_t sequence = 1) {
        ASSERT_TRUE(h.call("hold_changes", {{"changes", Json::array({Json::array({11, 11, typed})})}, {"sequence", sequence}, {"length", 11}},
                           label)
                        .ok);
    }
    // Takes the wording from the program itself, so these tests are about the cause. The full line
    // is spelled out in QuitOnSignalAnswers.
    std::string line(const std::string& cause) { return quillora::unsaved_before_quit_line(path, cause); }
};

TEST_F(QuitWithHeldText, APageThatCannotAnswerLosesNothingTyped) {
    // Letters outside ASCII and an emoji take more than one byte in UTF-8, so this also checks
    // that the held text reaches the disk unharmed.
    type("typed ünïcode 😀\n");
    EXPECT_EQ(signal(), "");
    ASSERT_EQ(h.shell.asked.size(), 1u);
    EXPECT_EQ(answer(0, {false, "the page's process ended"}), "") << "the held text is on disk, so nothing is lost";
    EXPECT_EQ(slurp(path), "first line\ntyped ünïcode 😀\n");
    EXPECT_EQ(h.shell.quit_now_statuses, std::vector<int>{0});
}

TEST_F(QuitWithHeldText, APageThatDoesNotAnswerInTimeHasItsHeldTextWritten) {
    type("late");
    signal();
    // Silent, although the page never answered: the line about a missing answer is left out once
    // the held text has been written.
    EXPECT_EQ(pass_time(quillora::kSaveBeforeQuitBound), "");
    EXPECT_EQ(slurp(path), "first line\nlate");
    EXPECT_EQ(h.shell.quit_now_statuses, std::vector<int>{0});
}

TEST_F(QuitWithHeldText, APageThatAnsweredTrueHasNothingMoreWritten) {
    type("not yet held as saved");
    signal();
    // This page saved nothing in truth, so the unchanged file proves that the program left its
    // held text alone.
    EXPECT_EQ(answer(0, {true, true}), "");
    EXPECT_EQ(slurp(path), "first line\n") << "the page's word is taken";
}

TEST_F(QuitWithHeldText, SavedTextIsNotWrittenAgainNorReported) {
    type("saved");
    auto saved = h.call("save_file", {{"path", path}, {"content", "first line\nsaved"}, {"expectedVersion", version}}, label);
    ASSERT_TRUE(saved.ok);
    // Tells the program that everything through change list 1 is on disk under the new version.
    // Without this call the held text would still count as unsaved, and the other program's change
    // below would be reported as a conflict.
    ASSERT_TRUE(h.call("hold_saved", {{"version", saved.value.at("version")}, {"through", 1}}, label).ok);
    h.dir.write("notes.md", "changed by another program");
    signal();
    EXPECT_EQ(answer(0, {false, "the page's process ended"}), "");
    EXPECT_EQ(slurp(path), "changed by another program");
}

TEST_F(QuitWithHeldText, AFileChangedOnDiskIsNotOverwrittenAndTheLossIsReported) {
    type("mine");
    // The file no longer matches the version read in SetUp, and its text is not the held text
    // either. Writing would destroy someone else's work.
    h.dir.write("notes.md", "theirs");
    signal();
    // The line gives both causes: why the page did not answer, and why the program's own write did
    // not help.
    EXPECT_EQ(answer(0, {false, "the page's process ended"}),
              line("the page's process ended, and writing the text the program kept failed: File changed on disk"));
    EXPECT_EQ(slurp(path), "theirs");
    EXPECT_EQ(h.shell.quit_now_statuses, std::vector<int>{0});
}

TEST_F(QuitWithHeldText, ASaveThatGotThereFirstCountsAsOnDisk) {
    type("mine");
    // The file has changed since it was read, as in the test before, but it already equals the
    // held text. That is not a conflict and nothing is lost.
    h.dir.write("notes.md", "first line\nmine");  // the page's last save, whose answer it never had
    signal();
    EXPECT_EQ(answer(0, {false, "the page's process ended"}), "");
    EXPECT_EQ(slurp(path), "first line\nmine");
}

TEST_F(QuitWithHeldText, AnUnusableHeldTextIsNotWrittenAndTheLossIsReported) {
    type("one");
    // List 3 follows list 1, so list 2 is missing and the held text can no longer match the page.
    // The length is right, 11 and the 3 letters of "one" make 14, so the gap alone is the reason
    // for the refusal.
    ASSERT_FALSE(h.call("hold_changes", {{"changes", Json::array()}, {"sequence", 3}, {"length", 14}}, label).ok);
    signal();
    EXPECT_EQ(answer(0, {false, "the page's process ended"}),
              line("the page's process ended, and the text the program kept is unusable (change list 3 came after 1)"));
    EXPECT_EQ(slurp(path), "first line\n");
}

TEST_F(QuitWithHeldText, ASecondSignalStillWritesTheHeldText) {
    type("quick");
    signal();
    // Nothing is reported here, unlike after the second signal in the test without held text: the
    // text is written before the application ends.
    EXPECT_EQ(signal(), "");
    EXPECT_EQ(slurp(path), "first line\nquick");
    EXPECT_EQ(h.shell.quit_now_statuses, std::vector<int>{0});
}

TEST_F(QuitWithHeldText, AnEditorWhosePageIsGoneAlreadyHasItsHeldTextWritten) {
    type("before the page went");
    // The page is marked as gone before the signal, so the end comes within signal() itself, with
    // no answer given and no time passed.
    h.shell.pages_gone.push_back(label);
    EXPECT_EQ(signal(), "");
    EXPECT_EQ(slurp(path), "first line\nbefore the page went");
    EXPECT_EQ(h.shell.quit_now_statuses, std::vector<int>{0});
}

}  // namespace
