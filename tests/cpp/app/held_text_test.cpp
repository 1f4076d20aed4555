// The program's copy of an editor's text: change lists in UTF-16 offsets of the text before them,
// the commands that keep it from the editor's window only, and what makes it unusable.
#include <gtest/gtest.h>

#include "core/documents/held_text.hpp"
#include "core/documents/held_text_commands.hpp"
#include "harness.hpp"

using quillora::HeldChange;
using quillora::HeldText;
using quillora::Json;
using quillora::testing::Harness;

// Runs each row on a fresh text, with all offsets of a list counted in the text as it stood before
// the list, so an earlier change never shifts a later one. In the row of several, "0123456789"
// loses "1" to "AA" and "45" to nothing, and "!" lands before "9", which gives "0AA23678!9".
TEST(HeldText, ChangeListsApplyInOffsetsOfTheTextBeforeThem) {
    struct Case {
        const char* name;
        std::u16string before;
        std::vector<HeldChange> changes;
        std::u16string after;  // empty with `unusable`
        bool unusable = false;
    };
    // "😀" is two UTF-16 units (a surrogate pair); "é" is one.
    const Case cases[] = {
        {"insert at the start", u"abc", {{0, 0, u"x"}}, u"xabc"},
        {"insert at the end", u"abc", {{3, 3, u"x"}}, u"abcx"},
        {"delete", u"abcdef", {{1, 4, u""}}, u"aef"},
        {"replace", u"abcdef", {{2, 3, u"XYZ"}}, u"abXYZdef"},
        {"several, offsets all in the text before", u"0123456789", {{1, 2, u"AA"}, {4, 6, u""}, {9, 9, u"!"}}, u"0AA23678!9"},
        {"adjacent changes", u"abcd", {{1, 2, u"X"}, {2, 3, u"Y"}}, u"aXYd"},
        {"into an empty text", u"", {{0, 0, u"héllo"}}, u"héllo"},
        {"an empty list", u"abc", {}, u"abc"},
        {"after non-ASCII", u"héllo", {{2, 2, u"-"}}, u"hé-llo"},
        {"after an astral character", u"a😀b", {{3, 3, u"!"}}, u"a😀!b"},
        {"an astral character replaced whole", u"a😀b", {{1, 3, u"é"}}, u"aéb"},
        {"inserting astral characters", u"ab", {{1, 1, u"😀😀"}}, u"a😀😀b"},
        {"beyond the end", u"abc", {{2, 4, u"x"}}, u"", true},
        {"starting beyond the end", u"abc", {{5, 5, u"x"}}, u"", true},
        {"ending before it starts", u"abcdef", {{3, 2, u"x"}}, u"", true},
        {"out of order", u"abcdef", {{4, 5, u"x"}, {1, 2, u"y"}}, u"", true},
        {"overlapping", u"abcdef", {{1, 4, u"x"}, {3, 5, u"y"}}, u"", true},
        {"inside a surrogate pair", u"a😀b", {{2, 2, u"x"}}, u"", true},
        {"ending inside a surrogate pair", u"a😀b", {{0, 2, u""}}, u"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text starts as saved, with no lists counted and an empty reason, so whatever the
        // checks below find was set by the one list applied.
        HeldText held{c.before, "v1", false, 0, {}};
        quillora::apply_held_changes(held, c.changes);
        // The mark and the count hold for all rows: an empty list counts as one, and so does a
        // list that does not fit.
        EXPECT_TRUE(held.unsaved);
        EXPECT_EQ(held.changes, 1u);
        EXPECT_EQ(!held.unusable.empty(), c.unusable) << held.unusable;
        if (!c.unusable) {
            EXPECT_EQ(held.text, c.after);
        } else {
            // An insertion at 0 fits a text of any length, so a reason that is still there was
            // kept from the first list and not caused by this one.
            quillora::apply_held_changes(held, {{0, 0, u"x"}});
            EXPECT_FALSE(held.unusable.empty()) << "an unusable text stays unusable";
        }
    }
}

// Both conversions give an empty result for input that is not well formed instead of putting a
// replacement character in its place.
TEST(HeldText, ConvertsBetweenUtf8AndUtf16) {
    // The characters take 1, 2, 3, 4 and 1 bytes, so each UTF-8 length occurs. The last letter
    // must not be a hex digit, since the escape before it would swallow it.
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a é € 😀 z
    auto wide = quillora::utf16_of(text);
    ASSERT_TRUE(wide);
    EXPECT_EQ(*wide, u"aé€😀z");
    EXPECT_EQ(quillora::utf8_of(*wide), text);
    // In order: a lead byte with nothing after it, a lead byte before a plain character, an
    // overlong form of "/", an encoded surrogate, a code point above U+10FFFF, and a byte that
    // UTF-8 never uses.
    for (const char* bad : {"\xC3", "\xC3(", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"}) {
        EXPECT_FALSE(quillora::utf16_of(bad)) << "bytes that are not UTF-8";
    }
    EXPECT_FALSE(quillora::utf8_of(std::u16string(1, char16_t(0xD83D)))) << "a lone high surrogate";
    EXPECT_FALSE(quillora::utf8_of(std::u16string(u"a") + char16_t(0xDE00))) << "a lone low surrogate";
}

namespace {

// Opens one editor window on a real file, so that commands can be sent under a label the program
// knows as an editor's.
struct HeldCommands : ::testing::Test {
    Harness h;
    std::string path;
    std::string label;

    void SetUp() override {
        path = h.dir.write("notes.md", "old");
        // A fatal failure here keeps the test body from running, so the window list is not read
        // when no window was opened.
        ASSERT_TRUE(h.call("open_editor_window", {{"filePath", path}, {"previewWindow", "p"}}).ok);
        label = h.shell.windows.back().first;
    }
    // Sends as the open editor; Harness::call on its own would use its default label, which the
    // hold commands refuse.
    quillora::CommandResult hold(const std::string& command, const Json& args) { return h.call(command, args, label); }
    // Returns a copy taken under the lock, so a check can't see later changes. The editor must
    // have sent its text before, because `held` is dereferenced unchecked.
    quillora::HeldText held() {
        auto editors = h.ctx.state.editor_files->lock();
        return *(**editors).at(label).held;
    }
};

}  // namespace

TEST_F(HeldCommands, TheEditorsTextFollowsItsChangesAndSaves) {
    ASSERT_TRUE(hold("hold_text", {{"content", "héllo"}, {"version", "v1"}}).ok);
    EXPECT_FALSE(held().unsaved);
    // `length` is the text's length before the list. "héllo" has 5 units and the insertion adds 9,
    // the emoji counting as two, so the next list must give 14.
    ASSERT_TRUE(hold("hold_changes", {{"changes", Json::array({Json::array({5, 5, " wörld 😀"})})}, {"sequence", 1}, {"length", 5}}).ok);
    ASSERT_TRUE(hold("hold_changes", {{"changes", Json::array({Json::array({0, 1, "H"})})}, {"sequence", 2}, {"length", 14}}).ok);
    EXPECT_EQ(held().text, u"Héllo wörld 😀");
    EXPECT_TRUE(held().unsaved);
    // `through` names the last list the saved text contains. With 1 of 2 lists covered, the
    // version moves on but the text stays unsaved.
    ASSERT_TRUE(hold("hold_saved", {{"version", "v2"}, {"through", 1}}).ok);
    EXPECT_TRUE(held().unsaved) << "a change came after the text that was saved";
    EXPECT_EQ(held().version, "v2");
    ASSERT_TRUE(hold("hold_saved", {{"version", "v3"}, {"through", 2}}).ok);
    EXPECT_FALSE(held().unsaved);
    // Sending the whole text replaces the old one and resets the count, which is why a list
    // numbered 1 is accepted again below.
    ASSERT_TRUE(hold("hold_text", {{"content", "fresh"}, {"version", "v9"}}).ok);
    EXPECT_EQ(held().text, u"fresh");
    EXPECT_TRUE(hold("hold_changes", {{"changes", Json::array()}, {"sequence", 1}, {"length", 5}}).ok) << "the count starts again";
}

TEST_F(HeldCommands, AMissingOrMisfitChangeListMakesTheTextUnusableUntilItIsSentAgain) {
    // Against "abc" with no lists counted, a fitting list has sequence 1 and length 3. Each row
    // breaks one condition alone, so each check is exercised apart from the others.
    const Json lists[] = {
        {{"changes", Json::array({Json::array({0, 0, "x"})})}, {"sequence", 2}, {"length", 3}},  // list 1 went missing
        {{"changes", Json::array({Json::array({0, 0, "x"})})}, {"sequence", 1}, {"length", 4}},  // of another text
        {{"changes", Json::array({Json::array({0, 9, "x"})})}, {"sequence", 1}, {"length", 3}},  // beyond its end
    };
    for (const Json& list : lists) {
        SCOPED_TRACE(list.dump());
        ASSERT_TRUE(hold("hold_text", {{"content", "abc"}, {"version", "v1"}}).ok);
        auto r = hold("hold_changes", list);
        EXPECT_FALSE(r.ok);
        // rfind from position 0 tests for a prefix; the reason that follows it is left open.
        EXPECT_EQ(r.value.get<std::string>().rfind("hold_changes: the held text is unusable: ", 0), 0u) << r.value;
        EXPECT_FALSE(held().unusable.empty());
        // An empty list changes nothing and its length is right, so its refusal comes from the
        // state the text is in.
        EXPECT_FALSE(hold("hold_changes", {{"changes", Json::array()}, {"sequence", 2}, {"length", 3}}).ok) << "it stays unusable";
    }
    ASSERT_TRUE(hold("hold_text", {{"content", "abc"}, {"version", "v1"}}).ok);
    EXPECT_TRUE(held().unusable.empty());
}

TEST_F(HeldCommands, MalformedChangeListsAreRefusedBeforeTheyReachTheText) {
    ASSERT_TRUE(hold("hold_text", {{"content", "abc"}, {"version", "v1"}}).ok);
    // A string in place of the list, a change without its text, a negative offset, a number as the
    // text, and an object in place of a change.
    for (const Json& changes : {Json("x"), Json::array({Json::array({0, 0})}), Json::array({Json::array({-1, 0, "x"})}),
                                Json::array({Json::array({0, 0, 5})}), Json::array({Json::object()})}) {
        auto r = hold("hold_changes", {{"changes", changes}, {"sequence", 1}, {"length", 3}});
        EXPECT_FALSE(r.ok) << changes.dump();
        // The message blames the argument, not the text: shape is checked first, so unlike a list
        // that doesn't fit, a malformed one leaves the text usable.
        EXPECT_EQ(r.value.get<std::string>().rfind("invalid args `changes` for command `hold_changes`: ", 0), 0u) << r.value;
    }
    EXPECT_TRUE(held().unusable.empty()) << "a refused request changes nothing";
    EXPECT_EQ(held().text, u"abc");
}

TEST_F(HeldCommands, OnlyEditorWindowsHoldText) {
    // Neither label belongs to a window opened here, and a name that looks like an editor's
    // doesn't help.
    for (const char* other : {"markdown-file-x", "editor-not-open"}) {
        auto r = h.call("hold_text", {{"content", "x"}, {"version", "v1"}}, other);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.value, "hold_text is only for editor windows");
    }
    EXPECT_EQ(hold("hold_saved", {{"version", "v1"}, {"through", 0}}).value, "hold_saved: the editor has not sent its text yet");
    // Sequence 1 and length 0 would suit an empty text, so a text that was never sent is not taken
    // for an empty one.
    EXPECT_FALSE(hold("hold_changes", {{"changes", Json::array()}, {"sequence", 1}, {"length", 0}}).ok);
}
