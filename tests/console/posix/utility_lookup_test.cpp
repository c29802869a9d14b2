/*
 * Builds small directory trees in a scratch directory and checks which "lcd" findUtility picks
 * from a PATH string, or which errno value it gives when none can be run. The rows of both tables
 * carry a function that makes the files and returns the matching PATH. The loops empty the root
 * before each row, so names such as "a" and "b" can be used again. The last test moves the process
 * into the tree to try empty PATH entries, then moves it back.
 */
#include "console/posix/utility_lookup.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

class UtilityLookupTest : public testing::Test {
public:
    // A fatal failure here keeps the test body from running; with an empty root, paths such as
    // root + "/a" would lie directly under "/".
    void SetUp() override { ASSERT_FALSE(root.empty()); }

    // A file "lcd" in `directory` (made if need be) under the root,
    // executable or not.
    std::string file(const std::string& directory, bool executable = true)
    {
        fs::create_directories(root + "/" + directory);
        const std::string path = root + "/" + directory + "/lcd";
        std::ofstream(path) << "#!/bin/sh\n";
        // Replaces the whole mode, so the file ends up as 0700 or 0600 whatever the umask is.
        fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
        return path;
    }

    // Must be declared before `root`, which is initialised from it; members are set up in the
    // order of their declaration.
    ScratchDirectory scratch{"lcdshell-path"};
    const std::string root = scratch.path();
};

TEST_F(UtilityLookupTest, TakesTheFirstEntryThatHoldsARunnableFile)
{
    const struct {
        const char* name;
        // Makes the files and returns PATH.
        std::function<std::string(UtilityLookupTest&)> prepare;
        // The directory of the file found, under the root.
        const char* found;
    } cases[] = {
        {"the only entry",
         [](UtilityLookupTest& t) {
             t.file("a");
             return t.root + "/a";
         },
         "a"},
        {"the first of two",
         [](UtilityLookupTest& t) {
             t.file("a");
             t.file("b");
             return t.root + "/a:" + t.root + "/b";
         },
         "a"},
        {"after an entry without it",
         [](UtilityLookupTest& t) {
             fs::create_directory(t.root + "/empty");
             t.file("b");
             return t.root + "/empty:" + t.root + "/b";
         },
         "b"},
        {"after one that is not executable",
         [](UtilityLookupTest& t) {
             t.file("a", false);
             t.file("b");
             return t.root + "/a:" + t.root + "/b";
         },
         "b"},
        {"after a directory loop",
         [](UtilityLookupTest& t) {
             // The link's target is its own name, so resolving anything below it fails with ELOOP.
             fs::create_directory_symlink("loop", t.root + "/loop");
             t.file("b");
             return t.root + "/loop:" + t.root + "/b";
         },
         "b"},
        {"after an over-long component",
         [](UtilityLookupTest& t) {
             t.file("b");
             // 300 characters are more than the 255 bytes common file systems allow in a name, so
             // this entry fails with another error than a missing one.
             return t.root + "/" + std::string(300, 'x') + ":" + t.root + "/b";
         },
         "b"},
        {"after an entry that is a file",
         [](UtilityLookupTest& t) {
             // The entry is itself the file a/lcd, so the search looks for a/lcd/lcd and meets
             // something that is not a directory.
             const std::string plain = t.file("a");
             t.file("b");
             return plain + ":" + t.root + "/b";
         },
         "b"},
        {"after a lcd that is a directory",
         [](UtilityLookupTest& t) {
             // Directories normally carry execute bits too, so a check of permission alone would
             // take this one.
             fs::create_directories(t.root + "/a/lcd");
             t.file("b");
             return t.root + "/a:" + t.root + "/b";
         },
         "b"},
        {"through a link",
         [](UtilityLookupTest& t) {
             // The expected path is that of the link, a/lcd, not of the target it leads to.
             const std::string target = t.file("real");
             fs::create_directory(t.root + "/a");
             fs::create_symlink(target, t.root + "/a/lcd");
             return t.root + "/a";
         },
         "a"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // This removes the root as well, and it has to be made again first: create_directory in
        // the rows does not make missing parents.
        fs::remove_all(root);
        fs::create_directory(root);
        const UtilityLookup result = findUtility("lcd", row.prepare(*this));
        EXPECT_EQ(result.error, 0) << std::strerror(result.error);
        EXPECT_EQ(result.path, root + "/" + row.found + "/lcd");
    }
}

TEST_F(UtilityLookupTest, WithoutARunnableFileKeepsTheFirstRealReason)
{
    const struct {
        const char* name;
        std::function<std::string(UtilityLookupTest&)> prepare;
        int error;
    } cases[] = {
        {"no entry holds it", [](UtilityLookupTest& t) { return t.root + "/none:" + t.root + "/other"; }, ENOENT},
        {"not executable",
         [](UtilityLookupTest& t) {
             t.file("a", false);
             return t.root + "/a";
         },
         EACCES},
        {"a directory",
         [](UtilityLookupTest& t) {
             fs::create_directories(t.root + "/a/lcd");
             return t.root + "/a";
         },
         EACCES},
        {"a link to itself",
         [](UtilityLookupTest& t) {
             fs::create_directory(t.root + "/a");
             fs::create_symlink("lcd", t.root + "/a/lcd");
             return t.root + "/a";
         },
         ELOOP},
        {"a dangling link counts as missing",
         [](UtilityLookupTest& t) {
             fs::create_directory(t.root + "/a");
             // The link exists but following it finds nothing, hence the same ENOENT as for no
             // file.
             fs::create_symlink("gone", t.root + "/a/lcd");
             return t.root + "/a";
         },
         ENOENT},
        {"the first of two reasons",
         [](UtilityLookupTest& t) {
             fs::create_directory(t.root + "/b");
             fs::create_symlink("lcd", t.root + "/b/lcd");
             t.file("a", false);
             // The entries fail with ENOENT, EACCES and ELOOP in that order. Expecting EACCES
             // shows that a missing file gives way to a later reason, and that the next reason
             // does not replace it.
             return t.root + "/missing:" + t.root + "/a:" + t.root + "/b";
         },
         EACCES},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        fs::remove_all(root);
        fs::create_directory(root);
        const UtilityLookup result = findUtility("lcd", row.prepare(*this));
        EXPECT_EQ(result.error, row.error) << std::strerror(result.error);
        EXPECT_TRUE(result.path.empty()) << result.path;
    }
}

TEST_F(UtilityLookupTest, ANameWithASlashIsNotSearchedAndAnEmptyEntryIsTheCurrentDirectory)
{
    const std::string runnable = file("a");
    // The PATH entry does not exist, so the file can be found by its own name alone; the next
    // check turns this round, with a PATH that does hold an lcd.
    EXPECT_EQ(findUtility(runnable, root + "/elsewhere").path, runnable);
    EXPECT_EQ(findUtility(root + "/none/lcd", root + "/a").error, ENOENT);

    // The current directory belongs to the whole process, so it is put back for the tests that
    // follow.
    const fs::path before = fs::current_path();
    fs::current_path(root + "/a");
    // The empty entry is the whole PATH, the part before a leading colon, and the part after a
    // trailing one.
    for (const char* path : {"", ":/nonexistent", "/nonexistent:"}) {
        SCOPED_TRACE(testing::Message() << "PATH \"" << path << '"');
        EXPECT_EQ(findUtility("lcd", path).path, "./lcd");
    }
    fs::current_path(before);
}

}  // namespace
