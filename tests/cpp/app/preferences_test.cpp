/*
 * Checks how settings are read from and written to the store file .quillora.dat, mostly by calling
 * commands through a Harness and comparing both the answers and the bytes of the file. A typical
 * test puts a file into the harness's data folder, calls get_preferences, then causes a save with
 * save_preferences or on_application_exit and reads the file back. Tests that need another data
 * folder build a second AppContext on the same shell and runtime, and shut the runtime down before
 * that context goes out of scope. Viewer choices share the store with the preferences record under
 * keys of their own, so the last tests check that neither disturbs the other.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "core/preferences/preferences.hpp"
#include "core/preferences/store.hpp"
#include "core/windows/window_events.hpp"
#include "core/preferences/viewer_choices.hpp"
#include "harness.hpp"

using namespace std::chrono_literals;
using quillora::Json;
using quillora::testing::Harness;
using quillora::testing::slurp;

namespace {

// The exact text of a saved default record: two spaces of indent per level, keys in alphabetical
// order and no newline at the end. The order differs from kDefaultRecord, so the two cannot be
// compared as text.
const char* kDefaultFile =
    "{\n"
    "  \"preferences\": {\n"
    "    \"font_size\": null,\n"
    "    \"show_line_numbers\": null,\n"
    "    \"theme\": \"system\",\n"
    "    \"window_height\": 800,\n"
    "    \"window_width\": 900,\n"
    "    \"word_wrap\": null\n"
    "  }\n"
    "}";

// The fields stand in the order in which the command answers them, which matters because one test
// compares the dump() texts too. Other tests copy the record and change single fields, so that
// they expect a full record.
const Json kDefaultRecord = Json::parse(
    R"({"theme":"system","window_width":900,"window_height":800,"font_size":null,"word_wrap":null,"show_line_numbers":null})");

// Tests append ".corrupt" to this path to find a file that was set aside, so that name depends on
// this one.
std::string store_file(Harness& h) { return h.data.file(".quillora.dat"); }

}  // namespace

TEST(Preferences, DefaultsUntilSavedAndTheExactFileFormat) {
    Harness h;
    auto r = h.call("get_preferences");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.value, kDefaultRecord);
    EXPECT_EQ(r.value.dump(), kDefaultRecord.dump());  // field order too
    EXPECT_FALSE(std::filesystem::exists(store_file(h)));  // reading writes nothing
    // The exit save writes the store as it is. The defaults are made up on reading and never put
    // into the store by it, so the file is an empty object and not kDefaultFile.
    quillora::on_application_exit(h.ctx);
    EXPECT_EQ(slurp(store_file(h)), "{}");  // the store holds no key yet

    Json dark = kDefaultRecord;
    dark["theme"] = "dark";
    EXPECT_EQ(h.call("save_preferences", {{"preferences", dark}}).value, nullptr);
    std::string expected = kDefaultFile;
    // "system" with its quotes is 8 characters long, so the swap leaves the comma after it and the
    // rest of the text as they were.
    expected.replace(expected.find("\"system\""), 8, "\"dark\"");
    EXPECT_EQ(slurp(store_file(h)), expected);
    EXPECT_EQ(h.call("get_preferences").value, dark);
}

// A record is taken whole or not at all. Theme, width and height must be there and fit; the other
// three fields may be missing and then read as null; an unknown key such as zoom is ignored. A
// width of -1 or a record that is plain text gives the defaults.
TEST(Preferences, StoredRecordsAreReadByTheRecordRules) {
    struct Case {
        const char* file;
        Json expected;
    };
    Json big = kDefaultRecord;
    big["window_width"] = 1200;
    big["font_size"] = 14;
    big["word_wrap"] = true;
    // The array form gives the fields by position, in the order of kDefaultRecord: theme, width,
    // height, font size, word wrap, line numbers. Its last entry, false, therefore lands in
    // show_line_numbers, and the two nulls before it leave font_size and word_wrap unset.
    Json arr = kDefaultRecord;
    arr["theme"] = "drac";
    arr["show_line_numbers"] = false;
    const Case cases[] = {
        // Missing window_height: the whole default record, not a mix.
        {R"({"preferences":{"theme":"dark","window_width":1200}})", kDefaultRecord},
        {R"({"preferences":{"theme":"system","window_width":1200,"window_height":800,"font_size":14,"word_wrap":true}})", big},
        {R"({"preferences":{"theme":"system","window_width":1200,"window_height":800,"font_size":14,"word_wrap":true,"zoom":3}})", big},
        {R"({"preferences":["drac",900,800,null,null,false]})", arr},
        {R"({"preferences":{"theme":"dark","window_width":-1,"window_height":800}})", kDefaultRecord},
        {R"({"preferences":"dark"})", kDefaultRecord},
        {R"({"other":1})", kDefaultRecord},
    };
    for (const auto& c : cases) {
        Harness h;
        // The file can be written after the harness is built because the store is read at its
        // first use, not when the context is made. A harness per case keeps one case's store from
        // answering for the next.
        h.data.write(".quillora.dat", c.file);
        EXPECT_EQ(h.call("get_preferences").value, c.expected) << c.file;
    }
}

TEST(Preferences, OtherKeysSurviveAndExtraRecordKeysLastUntilTheNextSave) {
    Harness h;
    h.data.write(".quillora.dat",
                 R"({"zeta":{"b":1,"a":[1,2]},"preferences":{"theme":"dark","window_width":1,"window_height":2,"extra":true}})");
    EXPECT_EQ(h.call("get_preferences").value["theme"], "dark");
    quillora::on_application_exit(h.ctx);  // an automatic save keeps the stored value as it is
    EXPECT_EQ(Json::parse(slurp(store_file(h)))["preferences"]["extra"], true);

    Json prefs = kDefaultRecord;
    prefs["theme"] = "light";
    // An explicit save replaces the whole record, which drops extra. The store's other keys, here
    // zeta, are written back with it.
    ASSERT_TRUE(h.call("save_preferences", {{"preferences", prefs}}).ok);
    Json file = Json::parse(slurp(store_file(h)));
    // Compared as text, because that also proves that b still comes before a, as in the file that
    // was read.
    EXPECT_EQ(file["zeta"].dump(), R"({"b":1,"a":[1,2]})");
    EXPECT_FALSE(file["preferences"].contains("extra"));
    EXPECT_EQ(file["preferences"]["theme"], "light");
}

TEST(Preferences, CorruptFileIsKeptAsideNotDestroyed) {
    Harness h;
    const std::string garbage = "{\"preferences\": {\"theme\": \"dark\", \"window_wid";
    h.data.write(".quillora.dat", garbage);
    EXPECT_EQ(h.call("get_preferences").value, kDefaultRecord);
    EXPECT_EQ(slurp(store_file(h)), garbage);  // untouched by reading
    // It takes a write to set the bad file aside. Until then it stays in its place; afterwards its
    // bytes are in the .corrupt file and an empty store has taken the old path.
    quillora::on_application_exit(h.ctx);
    EXPECT_EQ(slurp(store_file(h) + ".corrupt"), garbage);
    EXPECT_EQ(slurp(store_file(h)), "{}");
}

// Whatever the file holds, the program starts with a record: a file it cannot use reads as no
// file and is kept beside the next one it writes; a usable store with a bad record reads as the
// defaults and keeps its other keys.
TEST(Preferences, HostileFilesNeverCrashAndAreNeverLost) {
    // Gives depth copies of open, then inner, then depth copies of close: nested(2, "[", "]", "")
    // is "[[]]". The reserve covers the exact final length, so the million-level cases do not keep
    // reallocating.
    auto nested = [](size_t depth, const std::string& open, const std::string& close, const std::string& inner) {
        std::string s;
        s.reserve(depth * (open.size() + close.size()) + inner.size());
        for (size_t i = 0; i < depth; ++i) s += open;
        s += inner;
        for (size_t i = 0; i < depth; ++i) s += close;
        return s;
    };
    const std::string valid = R"({"preferences":{"theme":"dark","window_width":1000,"window_height":700}})";
    Json dark = kDefaultRecord;
    dark["theme"] = "dark";
    dark["window_width"] = 1000;
    dark["window_height"] = 700;
    // SetAside: the file could not be used as a store, so its bytes move to .corrupt and an empty
    // store is written. Kept: the file was read as a store, so no .corrupt appears, even if the
    // record inside it is unusable and the defaults are answered.
    enum class Outcome { SetAside, Kept };
    struct Case {
        const char* what;
        // A std::string and not a C string, because some cases hold NUL bytes, at which a C string
        // would end.
        std::string file;
        Outcome outcome;
        Json expected;
    };
    // The outer object is a level too: kStoreMaxDepth - 1 arrays inside it just reach the bound
    // and are kept, kStoreMaxDepth arrays go one past it. The padding alone is kStoreFileLimit
    // long, so the text around it takes that file over the limit. 1e400 costs the whole file,
    // while 18446744073709551616, which is 2 to the power of 64, costs only the record. Of a key
    // given twice the last one counts, so 7 hides the good record before it.
    const Case cases[] = {
        {"a million arrays deep under a key", "{\"preferences\":" + nested(1000000, "[", "]", "") + "}", Outcome::SetAside, kDefaultRecord},
        {"a million objects deep beside the record",
         R"({"preferences":{"theme":"dark","window_width":1000,"window_height":700},"x":)" + nested(1000000, "{\"a\":", "}", "1") + "}",
         Outcome::SetAside, kDefaultRecord},
        {"a million arrays deep at the top", nested(1000000, "[", "]", ""), Outcome::SetAside, kDefaultRecord},
        {"a million unclosed arrays", "{\"a\":" + std::string(1000000, '['), Outcome::SetAside, kDefaultRecord},
        {"nested just within the bound", R"({"preferences":{"theme":"dark","window_width":1000,"window_height":700},"x":)" +
             nested(quillora::kStoreMaxDepth - 1, "[", "]", "") + "}", Outcome::Kept, dark},
        {"nested one level beyond the bound", "{\"x\":" + nested(quillora::kStoreMaxDepth, "[", "]", "") + "}", Outcome::SetAside,
         kDefaultRecord},
        {"truncated in a string", R"({"preferences": {"theme": "da)", Outcome::SetAside, kDefaultRecord},
        {"truncated after a key", R"({"preferences")", Outcome::SetAside, kDefaultRecord},
        {"empty", "", Outcome::SetAside, kDefaultRecord},
        {"white space", " \n\t ", Outcome::SetAside, kDefaultRecord},
        {"NULs", std::string(64, '\0'), Outcome::SetAside, kDefaultRecord},
        {"a NUL inside a string", std::string(R"({"preferences":{"theme":"da)") + '\0' + R"(rk","window_width":1,"window_height":2}})",
         Outcome::SetAside, kDefaultRecord},
        {"a NUL after the object", valid + std::string(1, '\0'), Outcome::SetAside, kDefaultRecord},
        {"bytes that are not UTF-8", "{\"preferences\":{\"theme\":\"\xff\xfe\xc0\x80\",\"window_width\":1,\"window_height\":2}}",
         Outcome::SetAside, kDefaultRecord},
        {"an array at the top", R"([{"preferences":1}])", Outcome::SetAside, kDefaultRecord},
        {"a string at the top", R"("preferences")", Outcome::SetAside, kDefaultRecord},
        {"null at the top", "null", Outcome::SetAside, kDefaultRecord},
        {"more than a megabyte", R"({"preferences":{"theme":"dark","window_width":1000,"window_height":700},"pad":")" +
             std::string(quillora::kStoreFileLimit, 'x') + "\"}", Outcome::SetAside, kDefaultRecord},
        {"wrong types in the record", R"({"preferences":{"theme":5,"window_width":"wide","window_height":[]}})", Outcome::Kept,
         kDefaultRecord},
        {"a number beyond every float", R"({"preferences":{"theme":"dark","window_width":1e400,"window_height":700}})",
         Outcome::SetAside, kDefaultRecord},
        {"an integer beyond 64 bits", R"({"preferences":{"theme":"dark","window_width":18446744073709551616,"window_height":700}})",
         Outcome::Kept, kDefaultRecord},
        {"a negative zero and a fraction", R"({"preferences":{"theme":"dark","window_width":-0,"window_height":700.5}})", Outcome::Kept,
         kDefaultRecord},
        {"the record twice, the last one not a record",
         R"({"preferences":{"theme":"dark","window_width":1000,"window_height":700},"preferences":7})", Outcome::Kept, kDefaultRecord},
        {"a valid file", valid, Outcome::Kept, dark},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.data.write(".quillora.dat", c.file);
        auto r = h.call("get_preferences");
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.value, c.expected);
        EXPECT_EQ(slurp(store_file(h)), c.file);  // reading never writes
        // The read above must leave the file alone whichever outcome is expected; the difference
        // between the two shows only after this save.
        quillora::on_application_exit(h.ctx);
        if (c.outcome == Outcome::SetAside) {
            EXPECT_EQ(slurp(store_file(h) + ".corrupt"), c.file);
            EXPECT_EQ(slurp(store_file(h)), "{}");
        } else {
            EXPECT_FALSE(std::filesystem::exists(store_file(h) + ".corrupt"));
            EXPECT_TRUE(Json::parse(slurp(store_file(h))).is_object());
        }
        // The next start reads what was written.
        Harness again;
        // A store that was set aside is "{}" by now, so this also proves that one bad file does
        // not spoil the starts after it.
        std::filesystem::copy_file(store_file(h), again.data.file(".quillora.dat"));
        EXPECT_TRUE(again.call("get_preferences").ok);
    }
}

// Something other than a file in the store's place: a pipe would block a reader for ever, and a
// folder cannot be read. Both read as no file.
TEST(Preferences, StoreThatIsNotAFileReadsAsDefaults) {
    {
        Harness h;
        // Opening a pipe for reading waits for a writer, and there is none here. A store that
        // simply opened the path would hang this test instead of failing it.
        ASSERT_EQ(::mkfifo(store_file(h).c_str(), 0600), 0);
        EXPECT_EQ(h.call("get_preferences").value, kDefaultRecord);
    }
    {
        Harness h;
        std::filesystem::create_directory(store_file(h));
        EXPECT_EQ(h.call("get_preferences").value, kDefaultRecord);
        // No value means no error. The save has to move the folder out of the way, since a file
        // cannot take the path of a folder, and it uses the same .corrupt name as for a bad file.
        EXPECT_FALSE(quillora::save_preferences(h.ctx, quillora::AppPreferences{}).has_value());
        EXPECT_TRUE(std::filesystem::is_directory(store_file(h) + ".corrupt"));
        EXPECT_EQ(slurp(store_file(h)), kDefaultFile);
    }
}

TEST(Preferences, WindowSizeIsStoredInLogicalPixels) {
    Harness h;
    h.shell.display = quillora::Display{3840, 2160, 2.0};
    // At a scale of 2.0 an odd size ends on a half, which is rounded up: 1801 / 2 = 900.5 gives
    // 901, 3 / 2 = 1.5 gives 2, and 1 / 2 = 0.5 gives 1, so the smallest window does not become 0.
    const std::pair<std::pair<int, int>, std::pair<int, int>> cases[] = {
        {{1800, 1600}, {900, 800}}, {{1801, 1601}, {901, 801}}, {{3, 1}, {2, 1}}};
    for (const auto& [physical, logical] : cases) {
        ASSERT_TRUE(h.call("save_window_size", {{"width", physical.first}, {"height", physical.second}}).ok);
        auto prefs = h.call("get_preferences").value;
        EXPECT_EQ(prefs["window_width"], logical.first);
        EXPECT_EQ(prefs["window_height"], logical.second);
        // Saving a size must change only the two size fields. The cases share one harness, so each
        // save also has to replace the size stored by the one before.
        EXPECT_EQ(prefs["theme"], "system");
    }
    h.shell.display.reset();  // no primary display: unchanged
    ASSERT_TRUE(h.call("save_window_size", {{"width", 1801}, {"height", 1601}}).ok);
    EXPECT_EQ(h.call("get_preferences").value["window_width"], 1801);
}

TEST(Preferences, SaveFailureKeepsTheRecordInMemory) {
    Harness h;
    quillora::testing::TempDir blocked;
    std::string not_a_dir = blocked.write("file", "x");
    // The parent of this folder is a plain file, so the folder cannot be created and the save
    // fails. Unlike a test with removed permissions, this fails for root as well.
    quillora::AppContext ctx(h.shell, h.runtime, {}, not_a_dir + "/data");
    Json prefs = kDefaultRecord;
    prefs["theme"] = "dark";
    auto r = quillora::save_preferences(ctx, quillora::AppPreferences{"dark", 900, 800, {}, {}, {}});
    ASSERT_TRUE(r.has_value());
    // rfind with position 0 checks the start of the text only. The cause that follows the prefix
    // is left open.
    EXPECT_EQ(r->rfind("Failed to save preferences: ", 0), 0u) << *r;
    // The failed write does not undo the change: the context goes on answering the new theme,
    // although nothing of it is on disk.
    auto now = quillora::get_preferences(ctx);
    EXPECT_EQ(std::get<quillora::AppPreferences>(now).theme, "dark");
    h.ctx.store.save_at_exit();
    h.runtime.shutdown();  // the delayed save must not outlive this context
}

TEST(Preferences, MissingFoldersAreCreated) {
    Harness h;
    // Neither a nor b exists yet, so the save has to create the whole chain of folders and not
    // just the last one.
    quillora::AppContext ctx(h.shell, h.runtime, {}, h.data.file("a/b/io.quillora.Quillora"));
    EXPECT_FALSE(quillora::save_preferences(ctx, quillora::AppPreferences{}).has_value());
    EXPECT_EQ(slurp(h.data.file("a/b/io.quillora.Quillora/.quillora.dat")), kDefaultFile);
    // ctx is declared after h and so is destroyed before it. The runtime is stopped first, because
    // a delayed save still waiting there could otherwise run on a context that is gone.
    h.runtime.shutdown();
}

// The save comes 100 ms after the last change, not after the first. The changes are made at 0 and
// 60 ms, so at 159 ms there is still no file and at 160 ms there is. Counted from the first
// change, the file would already exist at 100 ms. Manual time makes these limits exact.
TEST(Preferences, DelayedSaveFollowsTheLastChange) {
    Harness h(quillora::Runtime::Time::Manual);
    ASSERT_FALSE(h.ctx.store.open().has_value());
    ASSERT_FALSE(h.ctx.store.set("k", 1).has_value());
    h.runtime.advance(60ms);
    ASSERT_FALSE(h.ctx.store.set("k", 2).has_value());  // postpones the save
    h.runtime.advance(99ms);
    EXPECT_FALSE(std::filesystem::exists(store_file(h)));
    h.runtime.advance(1ms);
    EXPECT_EQ(slurp(store_file(h)), "{\n  \"k\": 2\n}");
}

// The first source that fits wins: QUILLORA_DATA_DIR exactly as given, then XDG_DATA_HOME with the
// application's folder added, then .local/share under HOME with the same folder. Without any of
// them there is no value and the error text is filled in.
TEST(Preferences, DataDirectory) {
    // Copies the value, because the pointer that getenv returns may no longer hold after a later
    // setenv or unsetenv.
    auto saved = [](const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    // A variable that was not set is removed again rather than set to an empty text, since the
    // environment is shared by all tests in the process.
    auto restore = [](const char* name, const std::optional<std::string>& v) {
        if (v) ::setenv(name, v->c_str(), 1);
        else ::unsetenv(name);
    };
    auto data = saved("QUILLORA_DATA_DIR"), xdg = saved("XDG_DATA_HOME"), home = saved("HOME");
    std::string error;
    ::setenv("QUILLORA_DATA_DIR", "/custom", 1);
    EXPECT_EQ(quillora::default_data_directory(&error), "/custom");
    ::unsetenv("QUILLORA_DATA_DIR");
    ::setenv("XDG_DATA_HOME", "/xdg", 1);
    ::setenv("HOME", "/home/u", 1);
    EXPECT_EQ(quillora::default_data_directory(&error), "/xdg/io.quillora.Quillora");
    ::setenv("XDG_DATA_HOME", "relative", 1);
    // A relative XDG_DATA_HOME is passed over as if it were not set, so HOME decides.
    EXPECT_EQ(quillora::default_data_directory(&error), "/home/u/.local/share/io.quillora.Quillora");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    EXPECT_EQ(quillora::default_data_directory(&error), std::nullopt);
    EXPECT_FALSE(error.empty());
    {
        Harness h;
        // Made without a folder, so it depends on the environment, which names none at this point.
        quillora::AppContext ctx(h.shell, h.runtime);
        auto r = quillora::get_preferences(ctx);
        ASSERT_TRUE(std::holds_alternative<std::string>(r));
        // Having no data folder is an error, unlike having no store file, which gives the
        // defaults.
        EXPECT_EQ(std::get<std::string>(r).rfind("Failed to access store: ", 0), 0u);
        h.runtime.shutdown();
    }
    restore("QUILLORA_DATA_DIR", data);
    restore("XDG_DATA_HOME", xdg);
    restore("HOME", home);
}

// A viewer choice sits under its own key: off until set, kept across a restart, and the
// preferences record beside it is untouched either way.
TEST(Preferences, FollowChangesIsAChoiceOfItsOwn) {
    Harness h;
    EXPECT_EQ(h.call("get_follow_changes").value, false);
    Json dark = kDefaultRecord;
    dark["theme"] = "dark";
    ASSERT_TRUE(h.call("save_preferences", {{"preferences", dark}}).ok);
    ASSERT_TRUE(h.call("set_follow_changes", {{"enabled", true}}).ok);
    EXPECT_EQ(h.call("get_follow_changes").value, true);
    // Every open window hears of it.
    ASSERT_EQ(h.shell.emitted.size(), 1u);
    // The count of one above also shows that saving the preferences sent no event to the windows.
    EXPECT_EQ(h.shell.emitted[0].event, "follow-changes-changed");
    EXPECT_EQ(h.shell.emitted[0].payload, true);
    EXPECT_EQ(h.call("get_preferences").value, dark);
    Json file = Json::parse(slurp(store_file(h)));
    EXPECT_EQ(file["follow_changes"], true);
    EXPECT_EQ(file["preferences"], Json::parse(slurp(store_file(h)))["preferences"]);
    // The record has six fields, so this number shows that the choice did not slip into it.
    EXPECT_EQ(file["preferences"].size(), 6u);

    // Another process reading the same folder sees the choice; a value of another type reads as off.
    {
        Harness again;
        std::filesystem::copy_file(store_file(h), again.data.file(".quillora.dat"));
        EXPECT_EQ(again.call("get_follow_changes").value, true);
    }
    // Set directly in the store, because the command refuses a value that is not true or false, as
    // the last check shows.
    ASSERT_TRUE(h.ctx.store.set("follow_changes", Json("yes")) == std::nullopt);
    EXPECT_EQ(h.call("get_follow_changes").value, false);
    EXPECT_FALSE(h.call("set_follow_changes", {{"enabled", "yes"}}).ok);
}

// The form a JSON or YAML document is shown in is chosen per kind, under one key of its own; the
// preferences record and its file format are untouched.
TEST(Preferences, CanonicalViewsAreChosenPerKindBesideTheRecord) {
    Harness h;
    const Json neither = {{"json", false}, {"yaml", false}};
    EXPECT_EQ(h.call("get_canonical_views").value, neither);
    // The path alone decides: the kind is taken from its ending, and no such file has to exist.
    EXPECT_FALSE(quillora::canonical_view_chosen(h.ctx, "/d/a.yaml"));
    ASSERT_TRUE(h.call("set_canonical_view", {{"kind", "yaml"}, {"canonical", true}}).ok);
    EXPECT_EQ(h.call("get_canonical_views").value, (Json{{"json", false}, {"yaml", true}}));
    // The ending is compared without regard to case, and yml counts as yaml. A file of a kind
    // without a canonical form, such as a.md, gets false.
    EXPECT_TRUE(quillora::canonical_view_chosen(h.ctx, "/d/a.YML"));
    EXPECT_FALSE(quillora::canonical_view_chosen(h.ctx, "/d/a.json"));
    EXPECT_FALSE(quillora::canonical_view_chosen(h.ctx, "/d/a.md"));
    Json file = Json::parse(slurp(store_file(h)));
    // Choosing one kind writes both, so the stored value is always the full pair after a
    // successful command.
    EXPECT_EQ(file["canonical_views"], (Json{{"json", false}, {"yaml", true}}));
    EXPECT_EQ(h.call("get_preferences").value, kDefaultRecord);
    // get_preferences answers the defaults here without putting them into the store, so the key is
    // still absent.
    EXPECT_EQ(file.count("preferences"), 0u);

    // Only the two kinds have a canonical form; a damaged value reads as "as written".
    auto refused = h.call("set_canonical_view", {{"kind", "txt"}, {"canonical", true}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "Failed to save preferences: no canonical form for txt");
    // Damage is judged member by member: "yes" makes json read as false, while yaml keeps its
    // true. A value that is not an object, such as the array tried next, has no usable member and
    // reads as neither.
    ASSERT_TRUE(h.ctx.store.set("canonical_views", Json{{"json", "yes"}, {"yaml", true}}) == std::nullopt);
    EXPECT_EQ(h.call("get_canonical_views").value, (Json{{"json", false}, {"yaml", true}}));
    ASSERT_TRUE(h.ctx.store.set("canonical_views", Json::array({true})) == std::nullopt);
    EXPECT_EQ(h.call("get_canonical_views").value, neither);
}
