// Where the log line goes: only ever appended to a regular file, under
// the state file's rules for folders and links, never into a file of the
// kernel's, and never made through a link to nothing.

#include "lcd_file_safety.h"
#include "version.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace lcdtest;

struct LogCase {
    const char* name;
    // Makes what LCD_LOG is to name inside the case's directory.
    std::function<fs::path(const fs::path& dir)> make;
    std::string reason;        // the warning's reason; empty when the line is appended
    fs::path appendedTo = {};  // no warning: where the line lands
};

// clang-format off
const LogCase logCases[] = {
    {"nothing there yet", [](const fs::path& dir) { return dir / "log"; }, {}, "log"},
    {"a log file", [](const fs::path& dir) {
         writeFile(dir / "log", "lcd cursor half\n");
         return dir / "log";
     }, {}, "log"},
    {"a symlink to a log file",
     [](const fs::path& dir) {
         writeFile(dir / "real", "lcd cursor half\n");
         fs::create_symlink("real", dir / "log");
         return dir / "log";
     },
     {}, "real"},
    {"a FIFO nobody reads",
     [](const fs::path& dir) {
         EXPECT_EQ(::mkfifo((dir / "log").c_str(), 0600), 0);
         return dir / "log";
     },
     "it is a FIFO, not a regular file"},
    {"a directory",
     [](const fs::path& dir) {
         fs::create_directory(dir / "log");
         return dir / "log";
     },
     "it names a directory"},
    {"a path ending in /", [](const fs::path& dir) { return fs::path((dir / "log").string() + "/"); },
     "it names a directory"},
    {"a socket",
     [](const fs::path& dir) {
         EXPECT_TRUE(makeSocket(dir / "log"));
         return dir / "log";
     },
     "it is a socket, not a regular file"},
    {"a symlink to /dev/null",
     [](const fs::path& dir) {
         fs::create_symlink("/dev/null", dir / "log");
         return dir / "log";
     },
     "it is a character device, not a regular file"},
};
// clang-format on

TEST_F(LcdFileSafetyTest, TheLogIsOnlyEverAppendedToARegularFile)
{
    const std::string version = std::string("lcd (lcdshell simulator) ") + LCDSHELL_VERSION + "\n";
    for (const LogCase& row : logCases) {
        SCOPED_TRACE(row.name);
        const fs::path dir = caseDirectory();
        const fs::path log = row.make(dir);
        const std::string logBefore = row.reason.empty() ? readFile(dir / row.appendedTo) : "";
        const bool wasLink = fs::is_symlink(log);
        const auto before = snapshot(dir);

        ChildOutcome outcome = lcd({"--version"}, (elsewhere / "state").string(), log.string());
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.out, version);
        if (row.reason.empty()) {
            EXPECT_EQ(outcome.err, "");
            EXPECT_EQ(readFile(dir / row.appendedTo), logBefore + "lcd --version\n");
            EXPECT_EQ(fs::is_symlink(log), wasLink);
        } else {
            EXPECT_EQ(outcome.err, "lcd: not logging to " + log.string() + ": " + row.reason + "\n");
            EXPECT_EQ(snapshot(dir), before);
        }
    }
}

struct GuardedLogCase {
    const char* name;
    // Makes what LCD_LOG is to name inside the case's directory, and the
    // file lcd would have made or changed through it; nothing when this
    // run cannot make the case.
    Planter make;
    std::string reason;  // the warning's reason; "{dir}" is the case's directory
    std::optional<uid_t> user = {};
};

const GuardedLogCase guardedLogCases[] = {
    {"a neighbour's link to nothing in a sticky folder",
     [](const fs::path& dir) -> std::optional<fs::path> {
         if (!sharedCase(dir, 01777))
             return std::nullopt;
         fs::create_directory(dir / "home");
         give(dir / "home", victim, victim);
         fs::create_symlink(dir / "home/.bash_login", dir / "log");
         give(dir / "log", neighbour, neighbour);
         return dir / "log";
     },
     notYours("log", neighbour), victim},
    {"the user's own link to nothing",
     [](const fs::path& dir) -> std::optional<fs::path> {
         fs::create_symlink("nothing-yet", dir / "log");
         return dir / "log";
     },
     "it is a symbolic link to nothing, and lcd makes no file through one"},
    {"a folder everyone may write to that is not sticky",
     [](const fs::path& dir) -> std::optional<fs::path> {
         fs::create_directory(dir / "open");
         setMode(dir / "open", 0777);
         return dir / "open/log";
     },
     "the folder {dir}/open (owner " + userCalled(::geteuid()) + ") lets everyone write to it and is not sticky" +
         otherFile},
    {"a neighbour's log in a sticky folder",
     [](const fs::path& dir) -> std::optional<fs::path> {
         if (!sharedCase(dir, 01777))
             return std::nullopt;
         writeFile(dir / "log", "");
         give(dir / "log", neighbour, neighbour);
         setMode(dir / "log", 0666);
         return dir / "log";
     },
     notYours("log", neighbour), victim},
};

TEST_F(LcdFileSafetyTest, TheLogIsOpenedUnderTheStateFilesRules)
{
    for (const GuardedLogCase& row : guardedLogCases) {
        SCOPED_TRACE(row.name);
        const std::optional<Planted> planted = plant(row.name, row.make);
        if (!planted)
            continue;
        const fs::path& dir = planted->dir;
        const fs::path& log = planted->path;
        const auto before = snapshot(dir);
        ChildOutcome outcome =
            lcd({"--version"}, (elsewhere / "state").string(), log.string(), isRoot() ? row.user : std::nullopt);
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "lcd: not logging to " + log.string() + ": " + withDirectory(row.reason, dir) + "\n");
        EXPECT_EQ(snapshot(dir), before);
    }
}

TEST_F(LcdFileSafetyTest, TheLogNeverGoesIntoAFileOfTheKernels)
{
    // A host name of this test's own, which the log must not change.
    if (!isRoot())
        GTEST_SKIP() << "a host name of its own needs root";
    const int outer = ::open("/proc/self/ns/uts", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(outer, 0);
    if (::unshare(CLONE_NEWUTS) != 0) {
        ::close(outer);
        GTEST_SKIP() << "no UTS namespace here (" << std::strerror(errno) << ")";
    }
    const std::string name = "lcd-test-host";
    EXPECT_EQ(::sethostname(name.data(), name.size()), 0);
    ChildOutcome outcome = lcd({"--version"}, (elsewhere / "state").string(), "/proc/sys/kernel/hostname");
    char now[256] = {};
    EXPECT_EQ(::gethostname(now, sizeof now - 1), 0);
    EXPECT_EQ(::setns(outer, CLONE_NEWUTS), 0);
    ::close(outer);
    EXPECT_EQ(now, name);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err,
              "lcd: not logging to /proc/sys/kernel/hostname: it is one of the kernel's files under "
              "/proc or /sys, not a regular file\n");
}

TEST_F(LcdFileSafetyTest, ALogOnStandardErrorIsFollowedByTheMessages)
{
    if (!fs::exists("/dev/stderr"))
        GTEST_SKIP() << "no /dev/stderr here";
    const fs::path output = directory / "errors";
    writeFile(output, "");
    const int fd = ::open(output.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ChildOptions options;
    options.environment = {"LCD_STATE=" + (directory / "state").string(), "LCD_LOG=/dev/stderr"};
    options.stderrFd = fd;
    ChildOutcome outcome = runLcd({"cache", "maybe"}, options);
    ::close(fd);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(readFile(output), "lcd cache maybe\nlcd: cache takes on or off\n");
}

TEST_F(LcdFileSafetyTest, AFifoLogWithAReaderGetsNothing)
{
    const fs::path dir = caseDirectory();
    ASSERT_EQ(::mkfifo((dir / "log").c_str(), 0600), 0);
    int reader = ::open((dir / "log").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ChildOutcome outcome = lcd({"cache", "off"}, (dir / "state").string(), (dir / "log").string());
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "Cache: off\n");
    EXPECT_EQ(outcome.err, "lcd: not logging to " + (dir / "log").string() + ": it is a FIFO, not a regular file\n");
    // Nothing to read: end of file, or EAGAIN should a writer still be there.
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0);
    ::close(reader);
}

}  // namespace
