// lcd against programs that act while it runs: one that holds the lock,
// and ones that swap another file in for the state file at any moment,
// with no lock of their own. The user's data is never lost and a run never
// hangs.

#include "lcd_file_safety.h"
#include "state_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace lcdtest;

TEST_F(LcdFileSafetyTest, AHeldLockIsWaitedForAWhileThenGivenUpWithOneLine)
{
    const fs::path dir = caseDirectory();
    const fs::path state = ownFile(dir);
    const std::string lockPath = state.string() + ".lock";
    const std::string waiting =
        "lcd: waiting up to 5 seconds for the lock file " + lockPath + ", which another process holds\n";
    ChildOptions options;
    options.environment = {"LCD_STATE=" + state.string()};
    {
        SCOPED_TRACE("a change while another process keeps the lock");
        HeldLock holder(lockPath, LOCK_EX);
        ChildOutcome change = runLcd({"cache", "off"}, options);
        EXPECT_TRUE(change.finished);
        EXPECT_EQ(change.status, 1);
        EXPECT_EQ(change.out, "");
        EXPECT_EQ(change.err, waiting + "lcd: cannot save the settings in " + state.string() + ": its lock file " +
                                  lockPath + " is still held by another process after 5 seconds\n");
        EXPECT_EQ(readFile(state), ownText);
    }
    {
        SCOPED_TRACE("a listing that gets the lock once the holder lets go");
        HeldLock holder(lockPath, LOCK_EX);
        ChildOptions releasing = options;
        releasing.whileRunning = [&](const ChildOutcome& sofar) {
            if (sofar.err == waiting)
                holder.release();
        };
        ChildOutcome listing = runLcd({}, releasing);
        EXPECT_TRUE(listing.finished);
        EXPECT_EQ(listing.status, 0);
        EXPECT_NE(listing.out.find("Cursor: half\n"), std::string::npos) << listing.out;
        EXPECT_EQ(listing.err, waiting);
    }
    {
        SCOPED_TRACE("a listing beside another reader");
        HeldLock reader(lockPath, LOCK_SH);
        ChildOutcome listing = runLcd({}, options);
        EXPECT_EQ(listing.status, 0);
        EXPECT_EQ(listing.err, "");
    }
}

TEST_F(LcdFileSafetyTest, AFifoSwappedInWhileListingIsNeverOpened)
{
    const fs::path dir = caseDirectory();
    const fs::path state = ownFile(dir);
    ASSERT_EQ(::mkfifo((dir / "other").c_str(), 0600), 0);
    // Whoever opens the FIFO shows here; looking at it through O_PATH does
    // not count, as that opens nothing.
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, (dir / "other").c_str(), IN_OPEN), 0);
    if (::renameat2(AT_FDCWD, state.c_str(), AT_FDCWD, (dir / "other").c_str(), RENAME_EXCHANGE) != 0)
        GTEST_SKIP() << "this file system cannot exchange two names (" << std::strerror(errno) << ")";

    std::atomic<bool> done = false;
    std::thread swapper([&] {
        while (!done)
            ::renameat2(AT_FDCWD, state.c_str(), AT_FDCWD, (dir / "other").c_str(), RENAME_EXCHANGE);
    });
    ChildOptions options;
    options.environment = {"LCD_STATE=" + state.string()};
    const std::string refused = "lcd: cannot read the settings in " + state.string() + ": ";
    for (int round = 0; round < 300; ++round) {
        ChildOutcome listing = runLcd({}, options);
        if (listing.status != 0) {
            EXPECT_TRUE(listing.err == refused + "it is a FIFO, not a regular file\n" ||
                        listing.err == refused + "another file took its place while lcd was using it\n")
                << listing.err;
        }
    }
    done = true;
    swapper.join();
    char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "lcd opened the FIFO";
    ::close(watch);
}

TEST_F(LcdFileSafetyTest, AFileSwappedInBeforeTheRenameIsLeftInPlace)
{
    const fs::path dir = caseDirectory();
    const fs::path state = ownFile(dir);
    writeFile(dir / "notes", "my notes\n");
    // Between the read and the rename, under lcd's lock: what a program that
    // takes no lock can do.
    bool swapped = false;
    FileOutcome outcome = updateStateFile(state.string(), [&](const std::string& current) {
        if (!swapped)
            fs::rename(dir / "notes", state);
        swapped = true;
        return std::optional<std::string>(current + "cache=off\n");
    });
    EXPECT_EQ(outcome.problem, FileProblem::replaced);
    EXPECT_EQ(readFile(state), "my notes\n");
    EXPECT_FALSE(hasTemporaryFile(dir));
}

TEST_F(LcdFileSafetyTest, AFileSwappedInAtAnyMomentIsNeverLost)
{
    // Another program, which takes no lock, keeps exchanging the state file
    // with a file of its own while lcd changes it: whenever the exchange
    // falls, its file must survive under one of the two names.
    const fs::path dir = caseDirectory();
    const fs::path state = ownFile(dir);
    const std::string mine = "my notes\n";
    writeFile(dir / "other", mine);
    if (::renameat2(AT_FDCWD, state.c_str(), AT_FDCWD, (dir / "other").c_str(), RENAME_EXCHANGE) != 0)
        GTEST_SKIP() << "this file system cannot exchange two names (" << std::strerror(errno) << ")";
    int lost = 0;
    for (int round = 0; round < 200; ++round) {
        std::atomic<bool> done = false;
        std::thread swapper([&] {
            while (!done)
                ::renameat2(AT_FDCWD, state.c_str(), AT_FDCWD, (dir / "other").c_str(), RENAME_EXCHANGE);
        });
        lcd({"cache", round % 2 == 0 ? "off" : "on"}, state.string());
        done = true;
        swapper.join();
        if (readFile(state) != mine && readFile(dir / "other") != mine) {
            ++lost;
            writeFile(dir / "other", mine);
        }
    }
    EXPECT_EQ(lost, 0) << "of 200 runs";
}

}  // namespace
