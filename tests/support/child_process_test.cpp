/*
 * Runs short /bin/sh scripts through runChild and checks the ChildOutcome that comes back: whether
 * the program finished, its status, and what it wrote to each stream. The expectations fix one
 * convention: status is the exit code of a program that exits, and -1 for one ended by a signal. A
 * program killed at the deadline also has -1, but with finished false. Tests set the ChildOptions
 * they need and leave the others at their defaults. Those that switch user or bind files over the
 * accounts skip themselves unless run as root.
 */
#include "support/child_process.h"

#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/syscall.h>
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
    // Exactly what chatty writes, since tr turns each of the 200000 zero bytes into an x. A runner
    // that read one stream to its end before the other would leave the script blocked on the full
    // pipe.
    const std::string big(200000, 'x');
    ChildOptions ownEnvironment;
    ownEnvironment.environment = std::vector<std::string>{"ONLY=this"};
    ChildOptions inScratch;
    inScratch.workingDirectory = scratch.path();
    ChildOptions intoFile;
    intoFile.stdoutPath = scratch.path() + "/file";
    const std::string errors = scratch.path() + "/errors";
    writeFile(errors, "");
    // The file must exist already, as the open has no O_CREAT. With O_CLOEXEC the program does not
    // inherit this descriptor under its own number, so it can reach the file only as its standard
    // error.
    const int errorsFd = open(errors.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(errorsFd, 0);
    ChildOptions errorsOntoFd;
    errorsOntoFd.stderrFd = errorsFd;
    ChildOptions errorsClosed;
    errorsClosed.stderrClosed = true;
    ChildOptions ownUmask;
    ownUmask.umask = 027;
    // Output sent to a file or descriptor is expected to be missing from the outcome, hence the
    // empty strings there. The cat case ends only if standard input is at its end from the start.
    // In the case with its own environment, "unset" for HOME shows that the given list replaces
    // the inherited variables instead of adding to them.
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
        {"errors onto a descriptor", "echo out; echo err >&2", errorsOntoFd, 0, "out\n", ""},
        // The test builtin looks at the shell's own descriptors.
        {"standard error closed", "[ -e /proc/self/fd/2 ] && echo open || echo closed", errorsClosed, 0, "closed\n",
         ""},
        {"a umask of its own", "umask", ownUmask, 0, "0027\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildOutcome outcome = runChild(shell(c.script), c.options);
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.status, c.status);
        // Sizes are compared first and the texts through EXPECT_TRUE, so a mismatch in the
        // 200000-byte case prints at most 200 characters of each stream instead of the whole text.
        EXPECT_EQ(outcome.out.size(), c.out.size());
        EXPECT_TRUE(outcome.out == c.out) << outcome.out.substr(0, 200);
        EXPECT_TRUE(outcome.err == c.err) << outcome.err.substr(0, 200);
    }
    close(errorsFd);
    // The redirected text has to turn up here, which shows it was written to its target and not
    // just dropped.
    EXPECT_EQ(readFile(scratch.path() + "/file"), "x\n");
    EXPECT_EQ(readFile(errors), "err\n");
}

TEST(ChildProcess, APipeOrAFileLimitEndsTheProgramAsUnderAShell)
{
    // Ignored here, as a test program may; the program gets the defaults.
    struct sigaction ignore {};
    // Unlike a handler, SIG_IGN survives an exec, so without a reset on the way grep would start
    // with both signals ignored.
    ignore.sa_handler = SIG_IGN;
    struct sigaction pipeBefore {};
    struct sigaction sizeBefore {};
    sigaction(SIGPIPE, &ignore, &pipeBefore);
    sigaction(SIGXFSZ, &ignore, &sizeBefore);
    const ChildOutcome ignored = runChild({"/bin/sh", "-c", "exec grep SigIgn /proc/self/status"});
    // Put back before the first assertion: ASSERT_TRUE returns from the test on failure and would
    // leave both signals ignored for the tests after it.
    sigaction(SIGPIPE, &pipeBefore, nullptr);
    sigaction(SIGXFSZ, &sizeBefore, nullptr);
    ASSERT_TRUE(ignored.finished);
    // The line is a name, a colon, and a hexadecimal mask in which signal n has bit n - 1. On
    // Linux SIGPIPE is usually 13, so its bit is 12, or 0x1000. stoull skips the tab after the
    // colon.
    const unsigned long long mask = std::stoull(ignored.out.substr(ignored.out.find(':') + 1), nullptr, 16);
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << ignored.out;
    EXPECT_EQ(mask & (1ull << (SIGXFSZ - 1)), 0u) << ignored.out;

    ScratchDirectory scratch("lcdshell-child");
    ASSERT_FALSE(scratch.path().empty());
    const std::string file = scratch.path() + "/big";
    ChildOptions limited;
    limited.fileSizeLimit = 1000;
    // Through exec, head itself is the process runChild waits for, so its death by signal shows as
    // -1. A shell that stayed in between would turn it into an ordinary exit status above 128. The
    // first 1000 bytes still fit; writing beyond them raises the signal.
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
    // The script loops until the file exists, and only this callback makes it, so a runner that
    // handed over output only at the end would never get past the loop. Making the file again on a
    // later call does no harm.
    options.whileRunning = [&](const ChildOutcome& sofar) {
        if (sofar.out == "waiting\n")
            std::ofstream{go};
    };
    // After the script, "sh" becomes $0 and the path $1, so the path needs no quoting inside the
    // script text.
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
    // With exec the sleep takes the shell's place. Otherwise killing the shell could leave the
    // sleep alive, still holding the output pipe open.
    const ChildOutcome outcome = runChild({"/bin/sh", "-c", "echo started; exec sleep 60"}, options);
    // Well before the sleep would have ended by itself.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // This is what sets a deadline apart from a program that dies by a signal of its own, which
    // has status -1 but counts as finished.
    EXPECT_FALSE(outcome.finished);
    EXPECT_EQ(outcome.status, -1);
    EXPECT_EQ(outcome.out, "started\n");
}

TEST(ChildProcess, RunsAsAnotherUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can run a program as another user";
    ChildOptions options;
    options.user = otherUser;
    // The test's own folder may be one only root can pass. Assigned from a
    // string: from the literal, GCC 12 with the sanitizers takes the
    // optional for uninitialized (-Wmaybe-uninitialized).
    const std::string root = "/";
    options.workingDirectory = root;
    // The three calls print the user, the group and the full group list. A single number from id
    // -G shows that none of root's supplementary groups came along, and the group is expected to
    // equal the user number.
    const ChildOutcome outcome = runChild({"/bin/sh", "-c", "id -u; id -g; id -G"}, options);
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.status, 0);
    const std::string id = std::to_string(otherUser) + "\n";
    EXPECT_EQ(outcome.out, id + id + id);
}

TEST(ChildProcess, SeesTheAccountsItIsGivenAndOnlyIt)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can bind files over the machine's accounts";
    const Accounts accounts{"root:x:0:0:root:/root:/bin/sh\nsomeone:x:4242:4242::/nonexistent:/bin/sh\n",
                            "root:x:0:\nsomeone:x:4242:\n"};
    const std::string machinePasswd = readFile("/etc/passwd");
    // If the machine's file held the same text, the checks below could not tell the bound file
    // from the real one.
    ASSERT_NE(machinePasswd, accounts.passwd);
    ChildOptions options;
    options.accounts = accounts;
    options.user = 4242;
    // A string for the optional, as above.
    const std::string root = "/";
    options.workingDirectory = root;
    // By name through the account database, as the program looks it up.
    const ChildOutcome outcome = runChild({"/bin/sh", "-c", "id -un; cat /etc/passwd /etc/group"}, options);
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "someone\n" + accounts.passwd + accounts.group);
    // Bound in the program's own mount namespace, never over this one's.
    EXPECT_EQ(readFile("/etc/passwd"), machinePasswd);
}

TEST(ChildProcess, TheSystemCallItIsToFailFailsWithTheErrorGiven)
{
#if defined(__x86_64__)
    ChildOptions options;
    // The shell is replaced by uname, so the failing call has to stay in force across an exec.
    options.failingCall = std::pair<long, int>{SYS_uname, EPERM};
    const ChildOutcome failing = runChild({"/bin/sh", "-c", "exec uname -s"}, options);
    EXPECT_TRUE(failing.finished);
    EXPECT_EQ(failing.status, 1);
    EXPECT_EQ(failing.out, "");
    EXPECT_NE(failing.err.find(std::strerror(EPERM)), std::string::npos) << failing.err;
    // The same command without the option succeeds, which shows that the failure came from the
    // option and did not stick to this process.
    const ChildOutcome plain = runChild({"/bin/sh", "-c", "exec uname -s"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, "Linux\n");
#else
    GTEST_SKIP() << "the filter that fails a system call is written for x86-64";
#endif
}

}  // namespace
