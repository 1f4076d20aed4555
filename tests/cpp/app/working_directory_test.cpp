// Relative paths are placed in the working directory alike by the program and by the launcher
// that hands documents over; a working directory that is gone places nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/launch/instance.hpp"
#include "core/launch/working_directory.hpp"

namespace quillora {
namespace {

// Runs the test in a new folder and goes back afterwards.
struct InFreshFolder {
    std::string before;
    std::string dir;
    InFreshFolder() {
        char buf[4096];
        before = ::getcwd(buf, sizeof buf);
        char templ[] = "/tmp/quillora-cwd-XXXXXX";
        dir = ::mkdtemp(templ);
        EXPECT_EQ(::chdir(dir.c_str()), 0);
    }
    ~InFreshFolder() {
        (void)::chdir(before.c_str());
        ::rmdir(dir.c_str());
    }
};

TEST(WorkingDirectory, PlacesRelativePathsInItAndLeavesAbsoluteOnesAlone) {
    InFreshFolder here;
    EXPECT_EQ(against_working_directory("notes.md"), here.dir + "/notes.md");
    EXPECT_EQ(against_working_directory("docs/../a b.md"), here.dir + "/docs/../a b.md");
    EXPECT_EQ(against_working_directory("/etc/motd"), "/etc/motd");
    EXPECT_EQ(instance::to_url("a b.md"), "file://" + here.dir + "/a%20b.md");
}

TEST(WorkingDirectory, OneThatIsGonePlacesNothing) {
    InFreshFolder here;
    ASSERT_EQ(::rmdir(here.dir.c_str()), 0);
    EXPECT_EQ(against_working_directory("notes.md"), std::nullopt);
    EXPECT_EQ(against_working_directory("/abs.md"), "/abs.md");
    // The launcher hands the name over as written rather than a path in some other folder.
    EXPECT_EQ(instance::to_url("notes.md"), "file://notes.md");
}

}  // namespace
}  // namespace quillora
