#include "support/child_process.h"

#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::vector<std::string> shell(const std::string& script)
{
    return {"/bin/sh", "-c", script};
}

TEST(ChildProcess, HandsBackWhatTheProgramWroteAndHowItEnded)
{
    ScratchDirectory scratch("lcdshell-child");
    ASSERT_FALSE(scratch.path().empty());
    // More than a pipe holds.
    const std::string chatty = "head -c 200000 /dev/zero | tr '\\0' x";
    const std::string big(200000, 'x');
    ChildOptions ownEnvironment;
    ownEnvironment.environment = std::vector<std::string>{"ONLY=this"};
    ChildOptions inScratch;
    inScratch.workingDirectory = scratch.path();
    ChildOptions intoFile;
    intoFile.stdoutPath = scratch.path() + "/file";
    const struct {
        const char* name;
        std::string script;
        ChildOptions options;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"an exit status and both streams", "echo out; echo err >&2; exit 3", {}, 3, "out\n", "err\n"},
        {"more than a pipe holds on both streams", chatty + "; " + chatty + " >&2", {}, 0, big, big},
        {"killed by a signal", "echo before; kill -9 $$", {}, -1, "before\n", ""},
        {"nothing to read", "cat; echo done", {}, 0, "done\n", ""},
        {"an environment of its own", "echo \"$ONLY\" \"${HOME-unset}\"", ownEnvironment, 0, "this unset\n", ""},
        {"this process's environment", "echo \"${PATH:+set}\"", {}, 0, "set\n", ""},
        {"a working directory", "pwd", inScratch, 0, scratch.path() + "\n", ""},
        {"output into a file", "echo x", intoFile, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildOutcome outcome = runChild(shell(c.script), c.options);
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.out.size(), c.out.size());
        EXPECT_TRUE(outcome.out == c.out) << outcome.out.substr(0, 200);
        EXPECT_TRUE(outcome.err == c.err) << outcome.err.substr(0, 200);
    }
    EXPECT_EQ(readFile(scratch.path() + "/file"), "x\n");
}

TEST(ChildProcess, APipeOrAFileLimitEndsTheProgramAsUnderAShell)
{
    // Ignored here, as a test program may; the program gets the defaults.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction pipeBefore {};
    struct sigaction sizeBefore {};
    sigaction(SIGPIPE, &ignore, &pipeBefore);
    sigaction(SIGXFSZ, &ignore, &sizeBefore);
    const ChildOutcome ignored = runChild({"/bin/sh", "-c", "exec grep SigIgn /proc/self/status"});
    sigaction(SIGPIPE, &pipeBefore, nullptr);
    sigaction(SIGXFSZ, &sizeBefore, nullptr);
    ASSERT_TRUE(ignored.finished);
    const unsigned long long mask = std::stoull(ignored.out.substr(ignored.out.find(':') + 1), nullptr, 16);
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << ignored.out;
    EXPECT_EQ(mask & (1ull << (SIGXFSZ - 1)), 0u) << ignored.out;

    ScratchDirectory scratch("lcdshell-child");
    ASSERT_FALSE(scratch.path().empty());
    const std::string file = scratch.path() + "/big";
    ChildOptions limited;
    limited.fileSizeLimit = 1000;
    const ChildOutcome cut = runChild({"/bin/sh", "-c", "exec head -c 5000 /dev/zero >'" + file + "'"}, limited);
    EXPECT_TRUE(cut.finished);
    EXPECT_EQ(cut.status, -1);  // SIGXFSZ
    EXPECT_EQ(std::filesystem::file_size(file), 1000u);
}

TEST(ChildProcess, TheTestActsOnWhatTheProgramSaysWhileItRuns)
{
    ScratchDirectory scratch("lcdshell-child");
    ASSERT_FALSE(scratch.path().empty());
    const std::string go = scratch.path() + "/go";
    ChildOptions options;
    options.whileRunning = [&](const ChildOutcome& sofar) {
        if (sofar.out == "waiting\n")
            std::ofstream{go};
    };
    const ChildOutcome outcome = runChild(
        {"/bin/sh", "-c", "echo waiting; while [ ! -e \"$1\" ]; do sleep 0.01; done; echo went", "sh", go}, options);
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "waiting\nwent\n");
}

TEST(ChildProcess, AProgramPastTheDeadlineIsKilled)
{
    ChildOptions options;
    options.deadline = std::chrono::milliseconds(100);
    const auto start = std::chrono::steady_clock::now();
    const ChildOutcome outcome = runChild({"/bin/sh", "-c", "echo started; exec sleep 60"}, options);
    // Well before the sleep would have ended by itself.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_FALSE(outcome.finished);
    EXPECT_EQ(outcome.status, -1);
    EXPECT_EQ(outcome.out, "started\n");
}

TEST(ChildProcess, RunsAsAnotherUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can run a program as another user";
    ChildOptions options;
    options.user = 65534;
    // The test's own folder may be one only root can pass. Assigned from a
    // string: from the literal, GCC 12 with the sanitizers takes the
    // optional for uninitialized (-Wmaybe-uninitialized).
    const std::string root = "/";
    options.workingDirectory = root;
    const ChildOutcome outcome = runChild({"/bin/sh", "-c", "id -u; id -g; id -G"}, options);
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "65534\n65534\n65534\n");
}

}  // namespace
