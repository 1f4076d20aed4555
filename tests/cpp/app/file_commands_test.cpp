/*
 * Runs the file commands against real files in a temporary folder and compares the results and
 * error texts they return. Saving is built on versions: `read_file_for_editing` or `file_version`
 * gives one, and `save_file` writes only while the file on disk still matches the version handed
 * back to it. Several tests use pipes, devices, sparse files or changed modes to reach refusals
 * that ordinary files do not cause. Where a test alters a process-wide limit, signal or
 * environment variable, it restores it before the next `ASSERT`, because a failed one returns from
 * the test at once.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "core/app/app_state.hpp"
#include "core/documents/file_commands.hpp"
#include "core/documents/file_version.hpp"

#include "harness.hpp"
#include "sablet/document.hpp"

using quillora::Json;
using quillora::testing::Harness;
using quillora::testing::slurp;
using quillora::testing::TempDir;

namespace {
// Gives false for a value that is not a string, where `get<std::string>` alone would throw.
bool starts_with(const Json& v, const std::string& prefix) { return v.is_string() && v.get<std::string>().rfind(prefix, 0) == 0; }
}  // namespace

TEST(FileCommands, ReadText) {
    Harness h;
    // The byte order mark and the CRLF must come back unchanged, since the text is compared byte
    // for byte.
    const std::string bom = "\xEF\xBB\xBFhello ü\r\n";
    EXPECT_EQ(h.call("read_file", {{"path", h.dir.write("bom.md", bom)}}).value, bom);
    EXPECT_EQ(h.call("read_file", {{"path", h.dir.write("empty.md", "")}}).value, "");
    // `\xC3` opens a two-byte UTF-8 sequence, and `(` is not a valid second byte.
    auto bad = h.call("read_file", {{"path", h.dir.write("bad.md", "ok\xC3(")}});
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.value, "Failed to read file: This file is not UTF-8 text");
    auto missing = h.call("read_file", {{"path", h.dir.file("missing.md")}});
    EXPECT_EQ(missing.value, "Failed to read file: No such file or directory (os error 2)");
}

TEST(FileCommands, ReadBytesAsStandardBase64) {
    Harness h;
    // One, two and three bytes cover both paddings and none. `\xfb\xff\xbf` splits into the
    // six-bit values 62, 63, 62, 63, whose characters `+` and `/` are where the standard alphabet
    // differs from the URL one. The last row is not UTF-8, which this command accepts because it
    // deals in bytes.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"M", "TQ=="}, {"Ma", "TWE="}, {"Man", "TWFu"}, {"\xfb\xff\xbf", "+/+/"}, {"ok\xC3(", "b2vDKA=="}};
    for (const auto& [bytes, b64] : cases) EXPECT_EQ(h.call("read_file_bytes_b64", {{"path", h.dir.write("f", bytes)}}).value, b64);
    std::string big(100000, 'x');
    auto r = h.call("read_file_bytes_b64", {{"path", h.dir.write("big", big)}});
    // 100000 bytes make 33333 full groups of three and one byte over, so 33334 groups of four
    // characters: 133336. Line breaks, as mail encoders add them, would change the size.
    EXPECT_EQ(r.value.get<std::string>().size(), 133336u);
    EXPECT_EQ(r.value.get<std::string>().find('\n'), std::string::npos);
    EXPECT_TRUE(starts_with(h.call("read_file_bytes_b64", {{"path", h.dir.file("nope")}}).value, "Failed to read file bytes: "));
}

TEST(FileCommands, WriteReplacesTheWholeTextAndKeepsTheMode) {
    Harness h;
    std::string path = h.dir.file("new.md");
    EXPECT_EQ(h.call("write_file", {{"path", path}, {"content", "a much longer first text"}}).value, nullptr);
    EXPECT_EQ(slurp(path), "a much longer first text");
    // An unusual mode is set on purpose, so that a write which creates the file afresh with
    // default permissions would show.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    EXPECT_TRUE(h.call("write_file", {{"path", path}, {"content", "short"}}).ok);
    EXPECT_EQ(slurp(path), "short");  // no remainder of the old text
    struct stat after {};
    ::stat(path.c_str(), &after);
    // The mask drops the file type bits that `st_mode` also carries.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_TRUE(h.call("write_file", {{"path", path}, {"content", "grown again, longer than before"}}).ok);
    EXPECT_EQ(slurp(path), "grown again, longer than before");
}

TEST(FileCommands, WriteFailuresAreReported) {
    Harness h;
    // Opening a pipe for writing waits until someone reads from it, so the type has to be checked
    // before the open or the test would hang.
    ASSERT_EQ(::mkfifo(h.dir.file("pipe.md").c_str(), 0644), 0);
    const std::pair<std::string, std::string> cases[] = {
        {h.dir.file("no-such-folder/x.md"), "Failed to write file: No such file or directory (os error 2)"},
        {h.dir.path, "Failed to write file: This is a folder, not a document"},
        {"/dev/full", "Failed to write file: not a regular file (a character device)"},
        {h.dir.file("pipe.md"), "Failed to write file: not a regular file (a named pipe)"},  // would block if opened
    };
    for (const auto& [path, error] : cases) {
        auto r = h.call("write_file", {{"path", path}, {"content", "data"}});
        EXPECT_FALSE(r.ok) << path;
        EXPECT_EQ(r.value, error) << path;
    }
}

// One write bit is enough, whoever it belongs to: 0464 has the group's and 0446 that of others.
// The answer therefore does not depend on the user running the test, and 0444 gives false even for
// root, who could write.
TEST(FileCommands, IsWritableLooksAtModeBitsOnly) {
    Harness h;
    const std::pair<mode_t, bool> cases[] = {{0444, false}, {0644, true}, {0464, true}, {0446, true}, {0, false}, {0200, true}};
    std::string path = h.dir.write("f", "x");
    for (const auto& [mode, writable] : cases) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        EXPECT_EQ(h.call("is_writable", {{"path", path}}).value, writable) << std::oct << mode;
    }
    ASSERT_EQ(::chmod(h.dir.path.c_str(), 0555), 0);
    EXPECT_EQ(h.call("is_writable", {{"path", h.dir.path}}).value, false);  // a directory: its own bits
    // The folder gets its write bit back so that its contents can be removed afterwards.
    ASSERT_EQ(::chmod(h.dir.path.c_str(), 0755), 0);
    EXPECT_EQ(h.call("is_writable", {{"path", h.dir.file("missing")}}).value,
              "Failed to get metadata: No such file or directory (os error 2)");
}

// The fake shell notes the thread its dialog ran on. The command is asynchronous, yet the dialog
// has to be handed to the GUI thread.
TEST(FileCommands, OpenDialogRunsOnTheGuiThread) {
    Harness h;
    h.shell.dialog_answer = "/home/u/chosen.md";
    EXPECT_EQ(h.call("open_file_dialog").value, "/home/u/chosen.md");
    EXPECT_EQ(h.shell.dialog_thread, std::this_thread::get_id());  // the test thread plays the GUI thread
    ASSERT_EQ(h.shell.dialog_filters.size(), 6u);
    EXPECT_EQ(h.shell.dialog_filters[0].name, "Supported");
    EXPECT_EQ(h.shell.dialog_filters[0].extensions, (std::vector<std::string>{"md", "markdown", "json", "yaml", "yml", "txt", "pdf"}));
    EXPECT_EQ(h.shell.dialog_filters[3].name, "YAML");
    EXPECT_EQ(h.shell.dialog_filters[5].extensions, std::vector<std::string>{"pdf"});
    h.shell.dialog_answer.reset();
    auto cancelled = h.call("open_file_dialog");
    // Cancelling is not an error: the call succeeds with null, and the page has to check for that
    // before using the path.
    EXPECT_TRUE(cancelled.ok);
    EXPECT_EQ(cancelled.value, nullptr);
}

// The dialog's list is the program's own texts; what it offers must still be the library's table:
// "Supported" lists every extension in the table's order, and each other filter one kind's.
TEST(FileCommands, OpenDialogFiltersAgreeWithTheTableOfKinds) {
    const std::vector<quillora::FileFilter>& filters = quillora::open_dialog_filters();
    std::vector<std::string> listed;
    for (const auto& entry : sablet::kDocumentExtensions) listed.emplace_back(entry.extension);
    ASSERT_FALSE(filters.empty());
    EXPECT_EQ(filters[0].extensions, listed);
    std::vector<std::string> by_kind;
    for (size_t i = 1; i < filters.size(); ++i) {
        ASSERT_FALSE(filters[i].extensions.empty()) << filters[i].name;
        // The first extension decides which kind the filter stands for, and the others in it must
        // have the same kind.
        const sablet::DocumentKind kind = sablet::document_kind("a." + filters[i].extensions[0]);
        for (const std::string& ext : filters[i].extensions) {
            EXPECT_EQ(sablet::listed_kind("a." + ext), kind) << filters[i].name << ": " << ext;
            by_kind.push_back(ext);
        }
    }
    // Joining the filters in order must give the table again, so an extension that is missing,
    // repeated or placed elsewhere fails here.
    EXPECT_EQ(by_kind, listed);
}

TEST(FileVersions, AreTheLengthAndAHashOfTheBytes) {
    // XXH64 reference values, so the hash is the one named and not a weaker look-alike.
    EXPECT_EQ(quillora::content_version(""), "0-ef46db3751d8e999");
    EXPECT_EQ(quillora::content_version("abc"), "3-44bc2cf5ad770999");
    std::string a(1000, 'a'), b = a;
    // One changed byte at equal length: the length part stays 1000, so the hash has to make the
    // difference.
    b[500] = 'b';
    EXPECT_NE(quillora::content_version(a), quillora::content_version(b));
    EXPECT_EQ(quillora::content_version(a), quillora::content_version(std::string(1000, 'a')));
}

// Follows one file through a read, a save, a change by someone else and its removal. A successful
// save returns the new version, which the editor must use for its next save; `v1` no longer
// matches after the first.
TEST(FileVersions, SaveWritesOnlyOverTheVersionTheEditorHolds) {
    Harness h;
    std::string path = h.dir.write("doc.md", "first text");
    auto opened = h.call("read_file_for_editing", {{"path", path}});
    ASSERT_TRUE(opened.ok) << opened.value;
    EXPECT_EQ(opened.value["content"], "first text");
    const std::string v1 = opened.value["version"];
    EXPECT_EQ(h.call("file_version", {{"path", path}}).value, v1);

    auto saved = h.call("save_file", {{"path", path}, {"content", "second text"}, {"expectedVersion", v1}});
    ASSERT_TRUE(saved.ok) << saved.value;
    const std::string v2 = saved.value["version"];
    EXPECT_NE(v2, v1);
    EXPECT_EQ(h.call("file_version", {{"path", path}}).value, v2);
    EXPECT_EQ(slurp(path), "second text");

    // Another program changes the file keeping its length, within the same second.
    h.dir.write("doc.md", "SECOND TEXT");
    // "second text" and "SECOND TEXT" both have 11 bytes, so the hash alone reveals the change.
    // The refusal must leave the other program's text in place.
    auto refused = h.call("save_file", {{"path", path}, {"content", "third"}, {"expectedVersion", v2}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "File changed on disk");
    EXPECT_EQ(slurp(path), "SECOND TEXT");

    ASSERT_EQ(::unlink(path.c_str()), 0);
    // A removed file counts as changed. The save does not create it again, while `file_version`
    // reports the system's own error.
    EXPECT_EQ(h.call("save_file", {{"path", path}, {"content", "third"}, {"expectedVersion", v2}}).value, "File changed on disk");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(h.call("file_version", {{"path", path}}).value, "Failed to read file: No such file or directory (os error 2)");

    auto folder = h.call("save_file", {{"path", h.dir.file("none/x.md")}, {"content", "x"}, {"expectedVersion", v2}});
    // With the folder missing too, the answer is still the changed-file one and not a write error.
    EXPECT_EQ(folder.value, "File changed on disk");
}

TEST(FileVersions, SaveFailuresKeepTheOldText) {
    Harness h;
    std::string path = h.dir.write("doc.md", "old text");
    const std::string v = h.call("file_version", {{"path", path}}).value;
    struct rlimit old_limit {};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    // Going over the size limit sends SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with EFBIG instead, the error 27 expected below.
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // Just the soft limit is lowered. The hard one stays, so an ordinary user may raise it again
    // after the save.
    small.rlim_cur = 100;  // the save fails part way, as on a full disk
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto r = h.call("save_file", {{"path", path}, {"content", std::string(1000, 'n')}, {"expectedVersion", v}});
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(r.value, "Failed to write file: File too large (os error 27)");
    EXPECT_EQ(slurp(path), "old text");
    // The unchanged version means the editor can try the save again with the one it already holds.
    EXPECT_EQ(h.call("file_version", {{"path", path}}).value, v);
}

// A folder that takes no new file (immutable here, so that root is refused too) makes the save
// write in place, its old text kept in the data folder meanwhile.
TEST(FileVersions, SaveInAFolderThatTakesNoNewFile) {
    Harness h;
    TempDir data;
    ::setenv("QUILLORA_DATA_DIR", data.path.c_str(), 1);
    std::string path = h.dir.write("doc.md", "old text");
    // A write in place keeps the inode, while a new file renamed over the old one would bring
    // another. It is noted now for the comparison at the end.
    const ino_t inode = [&] {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_ino;
    }();
    int dfd = ::open(h.dir.path.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    // The present flags are read first and the immutable bit added, so the folder's other flags
    // survive. Setting it needs a privilege and a file system that supports it; without either the
    // test is skipped. In an immutable folder no entry can be created, renamed or removed, but
    // existing files can still be written.
    bool immutable = ::ioctl(dfd, FS_IOC_GETFLAGS, &flags) == 0 && (flags |= FS_IMMUTABLE_FL, ::ioctl(dfd, FS_IOC_SETFLAGS, &flags) == 0);
    if (!immutable) {
        ::close(dfd);
        ::unsetenv("QUILLORA_DATA_DIR");
        // Skipping returns from the test, so the descriptor is closed and the variable unset
        // before it.
        GTEST_SKIP() << "cannot make a folder immutable here";
    }
    const std::string v = h.call("file_version", {{"path", path}}).value;
    auto r = h.call("save_file", {{"path", path}, {"content", "a new and longer text"}, {"expectedVersion", v}});
    // The flag goes before any check can end the test, as the temporary folder could not be
    // deleted while it is set.
    flags &= ~FS_IMMUTABLE_FL;
    ::ioctl(dfd, FS_IOC_SETFLAGS, &flags);
    ::close(dfd);
    ::unsetenv("QUILLORA_DATA_DIR");
    ASSERT_TRUE(r.ok) << r.value;
    EXPECT_EQ(slurp(path), "a new and longer text");
    struct stat st {};
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_ino, inode);
    // The copy of the old text must be gone after a successful save. The folder itself remains, as
    // `is_empty` throws for a path that does not exist.
    EXPECT_TRUE(std::filesystem::is_empty(data.path + "/save-copies"));
}

TEST(FileVersions, ReadingForEditingRefusesWhatCannotBeEdited) {
    Harness h;
    ASSERT_EQ(::mkfifo(h.dir.file("pipe.md").c_str(), 0644), 0);
    // In the first row `\xe9` would have to open a three-byte UTF-8 sequence, but the text ends
    // there. `/proc/self/status` reports itself as a regular file, so its location and not its
    // type has to rule it out.
    const std::pair<std::string, std::string> cases[] = {
        {h.dir.write("latin1.md", "caf\xe9"), "Cannot edit: the file is not UTF-8 text"},
        {h.dir.file("pipe.md"), "Cannot edit: not a regular file (a named pipe)"},
        {h.dir.file("missing.md"), "Cannot edit: No such file or directory (os error 2)"},
        {"/proc/self/status", "Cannot edit: files under /proc, /sys and /dev are not documents"},
    };
    for (const auto& [path, error] : cases) EXPECT_EQ(h.call("read_file_for_editing", {{"path", path}}).value, error) << path;
}

TEST(FileVersions, EditAvailabilityGivesTheReasonForTheTooltip) {
    Harness h;
    ASSERT_EQ(::mkfifo(h.dir.file("pipe.md").c_str(), 0644), 0);
    std::string readonly = h.dir.write("ro.md", "text");
    ASSERT_EQ(::chmod(readonly.c_str(), 0444), 0);
    std::string huge = h.dir.file("huge.md");
    // `truncate` extends the empty file to one byte over the limit without writing data, so the
    // test needs almost no disk space.
    ASSERT_EQ(::truncate(h.dir.write("huge.md", "").c_str(), static_cast<off_t>(quillora::kMaxDocumentBytes + 1)), 0);
    // The link has a harmless name in the temporary folder but leads to a device, so the answer
    // must depend on where it points.
    ASSERT_EQ(::symlink("/dev/zero", h.dir.file("zero.md").c_str()), 0);
    const std::pair<std::string, Json> cases[] = {
        {h.dir.write("ok.md", "text"), nullptr},
        {readonly, "This file is read-only"},
        {h.dir.write("latin1.md", "caf\xe9"), "This file is not UTF-8 text, so it cannot be edited"},
        {huge, "This file is too large to edit"},
        {h.dir.file("pipe.md"), "This is not a regular file"},
        {h.dir.path, "This is not a regular file"},
        {h.dir.file("zero.md"), "This is a system file, not a document, so it cannot be edited"},
        {h.dir.file("missing.md"), "No such file or directory (os error 2)"},
    };
    for (const auto& [path, reason] : cases) {
        auto r = h.call("edit_availability", {{"path", path}});
        // The command succeeds even when the file cannot be edited or does not exist; the obstacle
        // is part of the answer, not an error.
        ASSERT_TRUE(r.ok) << path;
        // `editable` and `reason` must agree: the file is editable exactly when the reason is
        // null.
        EXPECT_EQ(r.value["editable"], reason.is_null()) << path;
        EXPECT_EQ(r.value["reason"], reason) << path;
    }
}

TEST(FileCommands, ReadsRefuseWhatIsNotADocument) {
    Harness h;
    ASSERT_EQ(::mkfifo(h.dir.file("pipe.md").c_str(), 0644), 0);
    EXPECT_EQ(h.call("read_file", {{"path", h.dir.file("pipe.md")}}).value, "Failed to read file: not a regular file (a named pipe)");
    // `/dev/zero` has no end, so a read that started would not finish; the path must be refused
    // first.
    EXPECT_EQ(h.call("read_file_bytes_b64", {{"path", "/dev/zero"}}).value,
              "Failed to read file bytes: files under /proc, /sys and /dev are not documents");
    std::string huge = h.dir.write("huge.pdf", "");
    // Again one byte over the limit, this time for a read as bytes, which must be refused by size.
    ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(quillora::kMaxDocumentBytes + 1)), 0);
    EXPECT_EQ(h.call("read_file_bytes_b64", {{"path", huge}}).value, "Failed to read file bytes: the file is larger than 128 MB");
}
