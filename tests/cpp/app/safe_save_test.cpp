// Saves that never tear, and reads that never block or run without a bound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <set>

#include "core/app/app_state.hpp"
#include "core/documents/document_file.hpp"
#include "core/support/fs_util.hpp"
#include "harness.hpp"

using quillora::ReadFault;
using quillora::read_document;
using quillora::read_regular_file;
using quillora::write_file_replacing;
using quillora::testing::slurp;
using quillora::testing::TempDir;

namespace {

// The names in a folder, so that a test can tell no temporary file or copy was left behind.
std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

struct stat stat_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

// Limits the size of files this process writes, so that a save fails part way with EFBIG as it
// would on a full disk; SIGXFSZ is ignored for as long, so the failure comes back as an error.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = old_;
        lim.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, old_handler_);
    }

private:
    struct rlimit old_ {};
    sighandler_t old_handler_;
};

// A small tmpfs mounted for the test (root only; the test is skipped elsewhere).
struct SmallTmpfs {
    TempDir mount_point;
    bool mounted = false;
    explicit SmallTmpfs(const char* size) {
        mounted = ::mount("tmpfs", mount_point.path.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    ~SmallTmpfs() {
        if (mounted) ::umount2(mount_point.path.c_str(), MNT_DETACH);
    }
};

// Runs `read` on another thread and fails the test if it does not finish promptly, so that a
// read that blocks shows as a failure and not as a hung test run.
template <class F>
auto promptly(F read) {
    auto result = std::async(std::launch::async, read);
    if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "the read blocked";
        std::_Exit(1);
    }
    return result.get();
}

}  // namespace

TEST(SafeSave, ReplacesTheFileKeepingModeAndLeavingNothingBeside) {
    TempDir dir;
    std::string path = dir.write("doc.md", "old text, rather long");
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
    EXPECT_EQ(write_file_replacing(path, "new"), std::nullopt);
    EXPECT_EQ(slurp(path), "new");
    EXPECT_EQ(stat_of(path).st_mode & 07777, 0604u);
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"doc.md"});

    mode_t mask = ::umask(022);
    std::string fresh = dir.file("fresh.md");
    EXPECT_EQ(write_file_replacing(fresh, "made"), std::nullopt);
    ::umask(mask);
    EXPECT_EQ(slurp(fresh), "made");
    EXPECT_EQ(stat_of(fresh).st_mode & 07777, 0644u);
}

TEST(SafeSave, KeepsTheOwnerAndGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another owner";
    TempDir dir;
    std::string path = dir.write("theirs.md", "old");
    ASSERT_EQ(::chown(path.c_str(), 1234, 5678), 0);
    ASSERT_EQ(::chmod(path.c_str(), 02664), 0);  // set-group-ID survives the change of owner
    EXPECT_EQ(write_file_replacing(path, "new"), std::nullopt);
    struct stat st = stat_of(path);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
    EXPECT_EQ(st.st_mode & 07777, 02664u);
}

TEST(SafeSave, SymbolicLinksStayAndTheirTargetReceivesTheText) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("real"));
    std::string target = dir.write("real/notes.md", "old");
    // a chain: top.md -> middle.md -> real/notes.md, relative links each
    ASSERT_EQ(::symlink("real/notes.md", dir.file("middle.md").c_str()), 0);
    ASSERT_EQ(::symlink("middle.md", dir.file("top.md").c_str()), 0);
    EXPECT_EQ(write_file_replacing(dir.file("top.md"), "through the links"), std::nullopt);
    EXPECT_EQ(slurp(target), "through the links");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("top.md")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("middle.md")));
    EXPECT_EQ(names_in(dir.file("real")), std::set<std::string>{"notes.md"});

    // A link whose target does not exist yet creates it, and stays a link.
    ASSERT_EQ(::symlink("real/later.md", dir.file("dangling.md").c_str()), 0);
    EXPECT_EQ(write_file_replacing(dir.file("dangling.md"), "created"), std::nullopt);
    EXPECT_EQ(slurp(dir.file("real/later.md")), "created");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("dangling.md")));

    ASSERT_EQ(::symlink("loop-b", dir.file("loop-a").c_str()), 0);
    ASSERT_EQ(::symlink("loop-a", dir.file("loop-b").c_str()), 0);
    EXPECT_EQ(write_file_replacing(dir.file("loop-a"), "x"), "Too many levels of symbolic links (os error 40)");
}

TEST(SafeSave, HardLinkedFileStaysTheSameNodeForEveryName) {
    TempDir dir;
    std::string path = dir.write("doc.md", "old text");
    ASSERT_EQ(::link(path.c_str(), dir.file("other-name.md").c_str()), 0);
    const ino_t inode = stat_of(path).st_ino;
    for (std::string text : {std::string("a longer text than the old one"), std::string("short"), std::string(300000, 'z')}) {
        EXPECT_EQ(write_file_replacing(path, text), std::nullopt);
        EXPECT_EQ(stat_of(path).st_ino, inode);
        EXPECT_EQ(slurp(dir.file("other-name.md")), text);
    }
    EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"doc.md", "other-name.md"}));
}

TEST(SafeSave, AFailedSaveLeavesTheOldTextWholeAndNoFileBeside) {
    const std::string old_text(1000, 'o');
    const std::string new_text(5000, 'n');
    for (bool hard_linked : {false, true}) {
        SCOPED_TRACE(hard_linked ? "written in place" : "replaced");
        TempDir dir;
        std::string path = dir.write("doc.md", old_text);
        if (hard_linked) {
            ASSERT_EQ(::link(path.c_str(), dir.file("twin.md").c_str()), 0);
        }
        const auto before = names_in(dir.path);
        std::optional<std::string> err;
        {
            FileSizeLimit limit(3000);  // the old text and its copy fit, the new text does not
            err = write_file_replacing(path, new_text);
        }
        EXPECT_EQ(err, "File too large (os error 27)");
        EXPECT_EQ(slurp(path), old_text);
        EXPECT_EQ(names_in(dir.path), before);
    }
}

TEST(SafeSave, AFullFileSystemLeavesTheOldTextWhole) {
    SmallTmpfs fs("64k");
    if (!fs.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string root = fs.mount_point.path;
    std::string path = root + "/doc.md";
    ASSERT_EQ(write_file_replacing(path, std::string(20000, 'o')), std::nullopt);
    ASSERT_EQ(::link(path.c_str(), (root + "/twin.md").c_str()), 0);
    std::string single = root + "/single.md";
    ASSERT_EQ(write_file_replacing(single, std::string(20000, 's')), std::nullopt);
    // Fill what is left.
    {
        int fd = ::open((root + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
        std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
    }
    const auto before = names_in(root);
    EXPECT_EQ(write_file_replacing(single, std::string(30000, 'n')), "No space left on device (os error 28)");
    EXPECT_EQ(slurp(single), std::string(20000, 's'));
    // In place, there is no room even for the copy of the old text: refused before writing.
    auto err = write_file_replacing(path, std::string(30000, 'n'));
    ASSERT_TRUE(err);
    EXPECT_NE(err->find("No space left on device"), std::string::npos) << *err;
    EXPECT_EQ(slurp(path), std::string(20000, 'o'));
    EXPECT_EQ(names_in(root), before);
}

// A rename would replace a file that could not be written in place; such a file is refused.
// Root writes any file whatever its mode, so there the file is made immutable instead.
TEST(SafeSave, ANotWritableFileIsRefusedAsAnInPlaceWriteWouldBe) {
    TempDir dir;
    std::string path = dir.write("locked.md", "old");
    std::string expected = "Permission denied (os error 13)";
    int flags = 0;
    int fd = -1;
    if (::geteuid() == 0) {
        fd = ::open(path.c_str(), O_RDONLY);
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 || (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)) {
            ::close(fd);
            GTEST_SKIP() << "cannot make a file immutable here";
        }
        expected = "Operation not permitted (os error 1)";
    } else {
        ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    }
    auto err = write_file_replacing(path, "new");
    if (fd >= 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        ::close(fd);
    }
    EXPECT_EQ(err, expected);
    EXPECT_EQ(slurp(path), "old");
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"locked.md"});
}

TEST(SafeSave, AbandonedWhenTheFileIsNoLongerAsExpected) {
    TempDir dir;
    std::string path = dir.write("doc.md", "old");
    auto err = write_file_replacing(path, "new", quillora::SaveConditions{[] { return false; }, {}});
    EXPECT_EQ(err, quillora::kFileChangedWhileSaving);
    EXPECT_EQ(slurp(path), "old");
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"doc.md"});
}

TEST(DocumentReads, NothingButARegularFileIsOpened) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("pipe.md").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("/dev/zero", dir.file("zero.md").c_str()), 0);
    ASSERT_EQ(::symlink("/proc/self/pagemap", dir.file("pagemap.md").c_str()), 0);
    ASSERT_EQ(::symlink("/proc/self/status", dir.file("status.md").c_str()), 0);
    struct Case {
        std::string path;
        ReadFault::Kind kind;
        std::string text;
    };
    const Case cases[] = {
        {dir.file("pipe.md"), ReadFault::Kind::NotRegular, "not a regular file (a named pipe)"},
        {"/dev/zero", ReadFault::Kind::SystemFile, "files under /proc, /sys and /dev are not documents"},
        {dir.file("zero.md"), ReadFault::Kind::SystemFile, "files under /proc, /sys and /dev are not documents"},
        {dir.file("pagemap.md"), ReadFault::Kind::SystemFile, "files under /proc, /sys and /dev are not documents"},
        {dir.file("status.md"), ReadFault::Kind::SystemFile, "files under /proc, /sys and /dev are not documents"},
        {dir.path, ReadFault::Kind::NotRegular, "This is a folder, not a document"},
        {dir.file("missing.md"), ReadFault::Kind::Os, "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        std::string out = "stale";
        auto fault = promptly([&] { return read_document(c.path, out); });
        ASSERT_TRUE(fault) << c.path;
        EXPECT_EQ(fault->kind, c.kind) << c.path;
        EXPECT_EQ(fault->text, c.text) << c.path;
        EXPECT_EQ(out, "") << c.path;
    }
    // The plain reader refuses devices and pipes on its own, whatever folder they are in.
    auto zero = promptly([] {
        std::string out;
        return read_regular_file("/dev/zero", out, 1 << 20);
    });
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->text, "not a regular file (a character device)");
}

TEST(DocumentReads, TheBoundCountsTheBytesReadNotTheSizeClaimed) {
    TempDir dir;
    std::string out;
    EXPECT_EQ(read_regular_file(dir.write("fits", std::string(100, 'x')), out, 100), std::nullopt);
    EXPECT_EQ(out.size(), 100u);
    auto over = read_regular_file(dir.write("over", std::string(101, 'x')), out, 100);
    ASSERT_TRUE(over);
    EXPECT_EQ(over->kind, ReadFault::Kind::TooLarge);
    EXPECT_EQ(over->text, "the file is larger than 100 bytes");
    // procfs files claim a size of 0 and hold much more.
    ASSERT_EQ(stat_of("/proc/self/maps").st_size, 0);
    auto lying = read_regular_file("/proc/self/maps", out, 64);
    ASSERT_TRUE(lying);
    EXPECT_EQ(lying->kind, ReadFault::Kind::TooLarge);
    EXPECT_EQ(out, "");

    // A sparse document beyond the limit is refused from its size, without reading it.
    std::string sparse = dir.file("huge.md");
    int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(quillora::kMaxDocumentBytes + 1)), 0);
    ::close(fd);
    auto huge = read_document(sparse, out);
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->text, "the file is larger than 128 MB");
}
