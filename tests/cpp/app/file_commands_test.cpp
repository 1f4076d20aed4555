/*
 * Runs the read, write, permission and open-dialog commands through Harness::call, mostly on real
 * files in the harness's `dir`. Expected errors include the operating system's text and number, so
 * the tests rely on Linux error codes and on /dev/full. An answer's value carries either the
 * result or the error text, which is why several tests check `ok` as well.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "harness.hpp"

using quillora::Json;
using quillora::testing::Harness;
using quillora::testing::slurp;

namespace {
// rfind from position 0 can match only at the very start, which makes it a prefix test. is_string
// comes first because get<std::string> throws on other JSON types.
bool starts_with(const Json& v, const std::string& prefix) { return v.is_string() && v.get<std::string>().rfind(prefix, 0) == 0; }
}  // namespace

TEST(FileCommands, ReadText) {
    Harness h;
    // A byte order mark, a two-byte character and a CRLF: the answer must equal the input, so
    // reading neither strips the mark nor converts line ends.
    const std::string bom = "\xEF\xBB\xBFhello ü\r\n";
    EXPECT_EQ(h.call("read_file", {{"path", h.dir.write("bom.md", bom)}}).value, bom);
    EXPECT_EQ(h.call("read_file", {{"path", h.dir.write("empty.md", "")}}).value, "");
    // 0xC3 opens a two-byte UTF-8 sequence, but '(' cannot continue it, so the file is not valid
    // text. The base64 test reads the same bytes successfully.
    auto bad = h.call("read_file", {{"path", h.dir.write("bad.md", "ok\xC3(")}});
    EXPECT_FALSE(bad.ok);
    EXPECT_TRUE(starts_with(bad.value, "Failed to read file: "));
    auto missing = h.call("read_file", {{"path", h.dir.file("missing.md")}});
    EXPECT_EQ(missing.value, "Failed to read file: No such file or directory (os error 2)");
}

TEST(FileCommands, ReadBytesAsStandardBase64) {
    Harness h;
    // Lengths 0 to 3 cover each padding case. The bytes fb ff bf split into the six-bit values 62,
    // 63, 62, 63, which the standard alphabet writes as + and /, not as - and _.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"M", "TQ=="}, {"Ma", "TWE="}, {"Man", "TWFu"}, {"\xfb\xff\xbf", "+/+/"}, {"ok\xC3(", "b2vDKA=="}};
    for (const auto& [bytes, b64] : cases) EXPECT_EQ(h.call("read_file_bytes_b64", {{"path", h.dir.write("f", bytes)}}).value, b64);
    std::string big(100000, 'x');
    auto r = h.call("read_file_bytes_b64", {{"path", h.dir.write("big", big)}});
    // 100000 bytes make 33333 full groups of three and one partial group: 33334 * 4 = 133336
    // characters.
    EXPECT_EQ(r.value.get<std::string>().size(), 133336u);
    // The output must be one unbroken line, however long it is.
    EXPECT_EQ(r.value.get<std::string>().find('\n'), std::string::npos);
    EXPECT_TRUE(starts_with(h.call("read_file_bytes_b64", {{"path", h.dir.file("nope")}}).value, "Failed to read file bytes: "));
}

TEST(FileCommands, WriteInPlace) {
    Harness h;
    std::string path = h.dir.file("new.md");
    EXPECT_EQ(h.call("write_file", {{"path", path}, {"content", "a much longer first text"}}).value, nullptr);
    EXPECT_EQ(slurp(path), "a much longer first text");
    // A mode set by hand after the first write, so a later write that replaced the file or reset
    // its mode would show.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    struct stat before {};
    ::stat(path.c_str(), &before);
    // A shorter text and then a longer one: the command has to truncate the existing file. Writing
    // a temporary file and renaming it over this one would change the inode checked below.
    EXPECT_TRUE(h.call("write_file", {{"path", path}, {"content", "short"}}).ok);
    EXPECT_EQ(slurp(path), "short");  // no remainder of the old text
    struct stat after {};
    ::stat(path.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);  // the same file node
    // The mask drops the file type bits of st_mode and keeps the permission, set-id and sticky
    // bits.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_TRUE(h.call("write_file", {{"path", path}, {"content", "grown again, longer than before"}}).ok);
    EXPECT_EQ(slurp(path), "grown again, longer than before");
}

TEST(FileCommands, WriteFailuresAreReported) {
    Harness h;
    // Missing parent folders are not created. /dev/full opens normally and fails only when data is
    // written, so the command must check the write itself and not just the open.
    const std::pair<std::string, std::string> cases[] = {
        {h.dir.file("no-such-folder/x.md"), "Failed to write file: No such file or directory (os error 2)"},
        {h.dir.path, "Failed to write file: Is a directory (os error 21)"},
        {"/dev/full", "Failed to write file: No space left on device (os error 28)"},
    };
    for (const auto& [path, error] : cases) {
        auto r = h.call("write_file", {{"path", path}, {"content", "data"}});
        EXPECT_FALSE(r.ok) << path;
        EXPECT_EQ(r.value, error) << path;
    }
}

TEST(FileCommands, IsWritableLooksAtModeBitsOnly) {
    Harness h;
    // One write bit for owner, group or others is enough: 0464 has only the group's, 0446 only the
    // others'. 0200 counts as writable though nobody may read it.
    const std::pair<mode_t, bool> cases[] = {{0444, false}, {0644, true}, {0464, true}, {0446, true}, {0, false}, {0200, true}};
    std::string path = h.dir.write("f", "x");
    for (const auto& [mode, writable] : cases) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        EXPECT_EQ(h.call("is_writable", {{"path", path}}).value, writable) << std::oct << mode;
    }
    ASSERT_EQ(::chmod(h.dir.path.c_str(), 0555), 0);
    EXPECT_EQ(h.call("is_writable", {{"path", h.dir.path}}).value, false);  // a directory: its own bits
    // Gives the write permission back so that TempDir can delete the file inside when the harness
    // ends.
    ASSERT_EQ(::chmod(h.dir.path.c_str(), 0755), 0);
    EXPECT_EQ(h.call("is_writable", {{"path", h.dir.file("missing")}}).value,
              "Failed to get metadata: No such file or directory (os error 2)");
}

TEST(FileCommands, OpenDialogRunsOnTheGuiThread) {
    Harness h;
    h.shell.dialog_answer = "/home/u/chosen.md";
    EXPECT_EQ(h.call("open_file_dialog").value, "/home/u/chosen.md");
    EXPECT_EQ(h.shell.dialog_thread, std::this_thread::get_id());  // the test thread plays the GUI thread
    // The first filter gathers the extensions of all kinds; the kinds then follow under their own
    // names, so the order matters to this test.
    ASSERT_EQ(h.shell.dialog_filters.size(), 6u);
    EXPECT_EQ(h.shell.dialog_filters[0].name, "Supported");
    EXPECT_EQ(h.shell.dialog_filters[0].extensions, (std::vector<std::string>{"md", "markdown", "json", "yaml", "yml", "txt", "pdf"}));
    EXPECT_EQ(h.shell.dialog_filters[3].name, "YAML");
    EXPECT_EQ(h.shell.dialog_filters[5].extensions, std::vector<std::string>{"pdf"});
    // An empty answer stands for a cancelled dialog, which must come back as a success with null,
    // not as an error.
    h.shell.dialog_answer.reset();
    auto cancelled = h.call("open_file_dialog");
    EXPECT_TRUE(cancelled.ok);
    EXPECT_EQ(cancelled.value, nullptr);
}
