// The built shell in a pseudo-terminal under signals and job control: storms
// of Ctrl-C and Ctrl-\ around launches, every signal that ends a process, a
// stack overflow, Ctrl-Z, a start in the background, and utilities that stop
// themselves, take the terminal away or cannot be run.

#include "console/model/key_string.h"
#include "console/posix/terminfo_facts.h"
#include "support/cell_look.h"
#include "support/figures.h"
#include "support/job_shell.h"
#include "support/menu_walks.h"
#include "support/picture.h"
#include "support/processes.h"
#include "support/pty_session.h"
#include "support/screen_waits.h"
#include "support/shell_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm_keycodes.h>

namespace {

using std::chrono::milliseconds;

bool showsMainScreen(const VtermScreen& shown, int selection)
{
    return differences(shown, mainScreen(selection), sessionTerminal(ColourDepth::direct)).empty();
}

// Where the built shell runs: under the harness's own job control, with
// none (an orphaned process group), or as a job of a real sh or bash.
struct Setting {
    std::string name;
    const JobShell* jobShell;
    bool jobControl;
};

std::vector<Setting> everySetting()
{
    std::vector<Setting> settings = {{"the harness's job control", nullptr, true}, {"no job control", nullptr, false}};
    for (const JobShell& shell : jobShells())
        settings.push_back({shell.name, &shell, true});
    return settings;
}

// The built shell started in `setting`, with `options`, and showing its
// main screen; its pid, or -1 (with a test failure).
struct Started {
    std::unique_ptr<PtySession> session;
    pid_t program = -1;
};

Started startIn(const Setting& setting, PtyOptions options)
{
    options.jobControl = setting.jobControl;
    Started started;
    if (setting.jobShell != nullptr) {
        started.session = startJobShell(*setting.jobShell, options);
        if (started.session)
            started.program = runFromJobShell(*started.session);
    } else {
        started.session = startShell(options);
        started.program = started.session->pid();
    }
    if (started.session &&
        !waitForPicture(*started.session, mainScreen(1), ColourDepth::direct, "the main screen"))
        started.program = -1;
    return started;
}

// As startIn(), with a scripted lcd of `body` in `scratch` first on PATH.
Started startWithUtility(const Setting& setting, const ScratchDirectory& scratch, std::string_view body)
{
    if (scratch.path().empty()) {
        ADD_FAILURE() << "no scratch directory";
        return {};
    }
    writeScript(scratch.path() + "/lcd", body);
    return startIn(setting, withPathFirst(scratch.path()));
}

// Leaves from the main screen with Esc and checks the exit and the terminal.
void leaveAndCheck(const Setting& setting, PtySession& session)
{
    const std::size_t prompts = countOf(session.transcript(), jobShellPrompt);
    session.pressKey(VTERM_KEY_ESCAPE);
    if (setting.jobShell != nullptr) {
        ASSERT_TRUE(waitForPrompts(session, prompts + 1, "the prompt after leaving"));
        expectJobStatus(session, 0);
    } else {
        expectExitStatus(session.waitExit(), 0);
    }
    expectTerminalRestored(session);
}

}  // namespace

// Each launch of the bracket waits until it is interrupted; Ctrl-C and
// Ctrl-\ come eight to a write with no pause, before, during and after each
// one, so some of them fall while the terminal is changed over, and some are
// decided by the terminal while it is still cooked but delivered once it is
// raw again.
TEST(SignalsStorm, CtrlCAndCtrlBackslashAroundLaunchesEndOnlyTheUtility)
{
    constexpr int rounds = 100;
    constexpr int bytesPerWrite = 8;
    std::random_device seeds;
    for (const Setting& setting : everySetting()) {
        const unsigned seed = seeds();
        SCOPED_TRACE(testing::Message() << setting.name << ", seed " << seed);
        std::mt19937 random(seed);
        ScratchDirectory scratch;
        Started started = startWithUtility(setting, scratch, "exec sleep 60\n");
        ASSERT_TRUE(started.session && started.program > 0);
        PtySession& session = *started.session;

        int interrupts = 0;
        for (int round = 1; round <= rounds; ++round) {
            SCOPED_TRACE(testing::Message() << "round " << round);
            ASSERT_TRUE(openCursorPanel(session));
            session.pressKey(VTERM_KEY_ENTER);
            const auto end = std::chrono::steady_clock::now() + PtySession::deadline;
            while (!showsMainScreen(session.screen(), 1)) {
                ASSERT_FALSE(hasEnded(started.program)) << "the shell ended after " << interrupts << " interrupts";
                ASSERT_LT(std::chrono::steady_clock::now(), end) << "the bracket did not end";
                std::string burst;
                for (int i = 0; i < bytesPerWrite; ++i)
                    burst += random() % 2 == 0 ? '\x03' : '\x1C';
                session.write(burst);
                interrupts += bytesPerWrite;
                session.takeOutput();
            }
        }
        report(("interrupts typed with " + setting.name).c_str(), interrupts, "");
        leaveAndCheck(setting, session);
    }
}

// An interrupt key the terminal took while a launch had it cooked can be
// acted on only after the shell has made it raw again: the tty layer then
// throws away what the shell wrote meanwhile (its take-back and the next
// frame) and sends the signal late. The shell must send its picture and its
// modes again; the storm above met this now and then and was left showing
// the panel. Here the terminal's flush and signal come on demand, in the
// menu after a key and after a bracket of launches, with everything the
// shell wrote since not yet taken in.
TEST(SignalsStorm, ALateInterruptThatDiscardsTheOutputGetsThePictureSentAgain)
{
    const struct {
        const char* name;
        int signal;
    } signals[] = {{"SIGINT", SIGINT}, {"SIGQUIT", SIGQUIT}, {"SIGTSTP", SIGTSTP}};
    const Setting setting = everySetting().front();
    for (const auto& row : signals) {
        for (const bool afterLaunch : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.name << (afterLaunch ? ", after a launch" : ", in the menu"));
            ScratchDirectory scratch;
            const std::string go = scratch.path() + "/go";
            Started started = startWithUtility(setting, scratch, "while [ ! -e '" + go + "' ]; do sleep 0.01; done\n");
            ASSERT_TRUE(started.session && started.program > 0);
            PtySession& session = *started.session;
            int selection = 1;
            if (afterLaunch) {
                ASSERT_TRUE(openCursorPanel(session));
                session.pressKey(VTERM_KEY_ENTER);
                // The hand-over taken in: the first lcd runs, the cursor shown
                // and the mouse the terminal's own.
                ASSERT_TRUE(waitUntil(
                    [&] {
                        session.takeOutput();
                        return !childrenOf(started.program).empty() && session.screen().isCursorVisible() &&
                               !session.screen().isMouseReporting();
                    },
                    "the first launch"));
                std::ofstream(go).put('\n');
            } else {
                session.pressKey(VTERM_KEY_DOWN);
                selection = 2;
            }
            // Nothing is taken in from here on: the shell is back at the menu,
            // raw, and what it wrote waits to be read. It sleeps all the time
            // these are looked at, so they hold at once.
            ASSERT_TRUE(waitUntil(
                [&] {
                    const long long wakeUps = session.wakeUps();
                    return processState(started.program) == 'S' && session.unreadInput() == 0 &&
                           session.unreadOutput() > 0 && (session.terminalModes().c_lflag & (ICANON | ISIG)) == 0 &&
                           childrenOf(started.program).empty() && processState(started.program) == 'S' &&
                           session.wakeUps() == wakeUps;
                },
                "the shell waiting at the menu"));
            session.lateInterrupt(row.signal);
            EXPECT_TRUE(waitForPicture(session, mainScreen(selection), ColourDepth::direct, "the main screen again"));
            EXPECT_FALSE(session.screen().isCursorVisible());
            EXPECT_TRUE(session.screen().isMouseReporting());
            ASSERT_FALSE(hasEnded(started.program));
            leaveAndCheck(setting, session);
        }
    }
}

// Sent from elsewhere while the menu waits: the terminal is put back first,
// and the shell ends by the signal itself.
TEST(SignalsEnding, EverySignalThatEndsAProcessRestoresTheTerminalFirst)
{
    const struct {
        const char* name;
        int signal;
    } cases[] = {
        {"SIGUSR1", SIGUSR1},     {"SIGUSR2", SIGUSR2},   {"SIGALRM", SIGALRM},     {"SIGVTALRM", SIGVTALRM},
        {"SIGPROF", SIGPROF},     {"SIGXCPU", SIGXCPU},   {"SIGXFSZ", SIGXFSZ},     {"SIGSYS", SIGSYS},
        {"SIGTRAP", SIGTRAP},     {"SIGIO", SIGIO},       {"SIGPWR", SIGPWR},       {"SIGSTKFLT", SIGSTKFLT},
        {"SIGPIPE", SIGPIPE},     {"SIGRTMIN", SIGRTMIN}, {"SIGRTMIN+5", SIGRTMIN + 5}, {"SIGRTMAX", SIGRTMAX},
        {"SIGTERM", SIGTERM},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto session = startShell();
        ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
        session->sendSignal(row.signal);
        const std::optional<int> status = session->waitExit();
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == row.signal) << "wait status " << *status;
        expectTerminalRestored(*session);
    }
}

// Ignored when the shell started (nohup and the like): still ignored.
TEST(SignalsEnding, ASignalIgnoredAtStartStaysIgnored)
{
    for (int signal : {SIGUSR1, SIGALRM, SIGXCPU, SIGRTMIN, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        PtyOptions options = trueColour();
        options.ignoredSignals = {signal};
        auto session = startShell(options);
        ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
        session->sendSignal(signal);
        session->pressKey(VTERM_KEY_DOWN);
        EXPECT_TRUE(waitForPicture(*session, mainScreen(2), ColourDepth::direct, "item 2 after the signal"));
        session->pressKey(VTERM_KEY_ESCAPE);
        expectExitStatus(session->waitExit(), 0);
    }
}

// Points a program's stack at an unmapped page while it waits for a key, so
// that the first thing it pushes once the key comes faults as an overflowed
// stack does: its crash handler can then run only on a stack of its own.
// Whether a stack limit leaves a start-up that works and a first key that
// overflows depends on how deep start-up goes, so the stack is taken away
// instead. x86-64 only, where the registers are plain to set.
bool takeStackAway(pid_t pid)
{
#if defined(__x86_64__)
    if (ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) != 0 || ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, __WALL) != pid || !WIFSTOPPED(status))
        return false;
    user_regs_struct registers{};
    bool changed = ptrace(PTRACE_GETREGS, pid, nullptr, &registers) == 0;
    if (changed) {
        registers.rsp = 0x10000;  // below any mapping the loader makes
        changed = ptrace(PTRACE_SETREGS, pid, nullptr, &registers) == 0;
    }
    return ptrace(PTRACE_DETACH, pid, nullptr, nullptr) == 0 && changed;
#else
    (void)pid;
    return false;
#endif
}

TEST(SignalsCrash, AStackOverflowRestoresTheTerminal)
{
#if !defined(__x86_64__)
    GTEST_SKIP() << "sets the stack pointer of x86-64 only";
#endif
    auto session = startShell();
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
    // Waiting for a key, in poll(): nothing else runs until one comes.
    ASSERT_TRUE(takeStackAway(session->pid())) << std::strerror(errno);
    session->pressKey(VTERM_KEY_DOWN);
    const std::optional<int> status = session->waitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSEGV) << "wait status " << *status;
    expectTerminalRestored(*session);
}

// `lcdshell &`, then fg: it waits in the background for the terminal and
// then starts as if started in the foreground.
TEST(SignalsJobControl, StartedInTheBackgroundItStartsOnFg)
{
    for (const JobShell& jobShell : jobShells()) {
        SCOPED_TRACE(jobShell.name);
        auto shell = startJobShell(jobShell);
        ASSERT_TRUE(shell);
        const pid_t program = runFromJobShell(*shell, " &");
        ASSERT_GT(program, 0);
        ASSERT_TRUE(waitUntil([&] { return processState(program) == 'T'; }, "the shell stopped in the background"));
        ASSERT_TRUE(waitForPrompts(*shell, 2, "the prompt after starting it in the background"));
        shell->write("fg\r");
        ASSERT_TRUE(waitForPicture(*shell, mainScreen(1), ColourDepth::direct, "the main screen after fg"));
        shell->pressKey(VTERM_KEY_DOWN);
        EXPECT_TRUE(waitForPicture(*shell, mainScreen(2), ColourDepth::direct, "item 2"));
        const std::size_t prompts = countOf(shell->transcript(), jobShellPrompt);
        shell->pressKey(VTERM_KEY_ESCAPE);
        ASSERT_TRUE(waitForPrompts(*shell, prompts + 1, "the prompt after leaving"));
        expectJobStatus(*shell, 0);
        expectTerminalRestored(*shell);
    }
}

// Without job control Ctrl-Z is a key nothing uses: the picture stays and
// the terminal is not given up for a moment.
TEST(SignalsJobControl, WithoutJobControlCtrlZIsAnIgnoredKey)
{
    PtyOptions options = trueColour();
    options.jobControl = false;
    auto session = startShell(options);
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
    std::size_t before = session->received();
    session->write(keys::ctrlZ);
    session->pressKey(VTERM_KEY_DOWN);
    ASSERT_TRUE(waitForPicture(*session, mainScreen(2), ColourDepth::direct, "item 2 after Ctrl-Z"));
    EXPECT_EQ(session->transcript().find("\x1B[?1049l", before), std::string::npos);

    session->pressKey(VTERM_KEY_UP);
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "item 1"));
    ASSERT_TRUE(openValuePrompt(*session, 6));
    session->write("4");
    before = session->received();
    session->write(keys::ctrlZ);
    session->write("2");
    EXPECT_TRUE(session->waitFor([](const VtermScreen& shown) { return shown.picture(14, 14) == "? 42"; },
                                 "the value typed on after Ctrl-Z"));
    EXPECT_EQ(session->transcript().find("\x1B[?1049l", before), std::string::npos);
}

// `kill -STOP $$` in the utility. Under job control the shell stops with it,
// as one job, and continuing the job continues both; without, the shell
// continues the utility itself.
TEST(SignalsUtility, AUtilityThatStopsItselfDoesNotFreezeTheShell)
{
    for (const Setting& setting : everySetting()) {
        SCOPED_TRACE(setting.name);
        ScratchDirectory scratch;
        Started started = startWithUtility(setting, scratch, "kill -STOP $$\nprintf 'lcd continued\\n'\n");
        ASSERT_TRUE(started.session && started.program > 0);
        PtySession& session = *started.session;
        ASSERT_TRUE(launchFromDisplayPanel(session));

        if (setting.jobControl) {
            ASSERT_TRUE(waitUntil([&] { return processState(started.program) == 'T'; }, "the shell stopped"));
            if (setting.jobShell != nullptr) {
                ASSERT_TRUE(waitForPrompts(session, 2, "the prompt after the stop"));
                session.write("fg\r");
            } else {
                session.sendSignalToGroup(SIGCONT);
            }
        }
        EXPECT_TRUE(waitForPicture(session, mainScreen(1), ColourDepth::direct, "the main screen again"));
        EXPECT_NE(session.transcript().find("lcd continued"), std::string::npos);
        expectMenuAnswersKeys(session);
        leaveAndCheck(setting, session);
    }
}

// The utility's child makes its own process group the terminal's foreground
// and ends: the shell takes the terminal back rather than stopping (or, in
// an orphaned group, staying in cooked mode) for ever.
TEST(SignalsUtility, AUtilityWhoseChildTookTheTerminalLeavesTheShellRunning)
{
    for (const Setting& setting : everySetting()) {
        if (setting.jobShell != nullptr)
            continue;
        SCOPED_TRACE(setting.name);
        ScratchDirectory scratch;
        Started started = startWithUtility(setting, scratch,
                                           "perl -e 'use POSIX; $SIG{TTOU} = \"IGNORE\"; setpgid(0, 0); "
                                           "tcsetpgrp(0, getpgrp()) or die \"tcsetpgrp: $!\"'\n");
        ASSERT_TRUE(started.session && started.program > 0);
        PtySession& session = *started.session;
        ASSERT_TRUE(launchFromDisplayPanel(session));
        ASSERT_TRUE(waitForPicture(session, mainScreen(1), ColourDepth::direct, "the main screen again"));
        EXPECT_EQ(session.transcript().find("tcsetpgrp:"), std::string::npos) << "the child did not take it";
        // Raw again: an arrow is a key at once.
        expectMenuAnswersKeys(session);
        leaveAndCheck(setting, session);
    }
}

// An lcd that is there but cannot be run gets a line, as a missing one
// does, and the shell goes on; PATH entries that cannot hold it are passed
// over on the way to one that works.
TEST(SignalsUtility, AUtilityThatCannotBeRunIsReportedAndTheShellGoesOn)
{
    const std::string workingUtility = "printf 'lcd ran\\n'\n";
    const struct {
        const char* name;
        // Makes the PATH (in `directory`) and returns it.
        std::function<std::string(const std::string& directory)> prepare;
        // What the shell says; none: the working lcd runs.
        const char* said;
    } cases[] = {
        {"open for writing elsewhere",
         [&](const std::string& directory) {
             writeScript(directory + "/lcd", workingUtility);
             return directory;
         },
         "lcdshell: lcd: text file busy"},
        {"a symbolic link loop",
         [](const std::string& directory) {
             std::filesystem::create_symlink("lcd", directory + "/lcd");
             return directory;
         },
         "lcdshell: lcd: too many levels of symbolic links"},
        {"a PATH entry that is a directory loop, before a working one",
         [&](const std::string& directory) {
             std::filesystem::create_symlink("loop", directory + "/loop");
             std::filesystem::create_directory(directory + "/bin");
             writeScript(directory + "/bin/lcd", workingUtility);
             return directory + "/loop:" + directory + "/bin";
         },
         nullptr},
        {"a PATH entry with an over-long component, before a working one",
         [&](const std::string& directory) {
             std::filesystem::create_directory(directory + "/bin");
             writeScript(directory + "/bin/lcd", workingUtility);
             return directory + "/" + std::string(300, 'x') + ":" + directory + "/bin";
         },
         nullptr},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ScratchDirectory scratch;
        ASSERT_FALSE(scratch.path().empty());
        PtyOptions options = trueColour();
        options.environment["PATH"] = row.prepare(scratch.path());
        auto session = startShell(options);
        ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
        // Held open for writing from here on, by this process only.
        const int writer = std::string(row.name) == "open for writing elsewhere"
                               ? open((scratch.path() + "/lcd").c_str(), O_WRONLY | O_CLOEXEC)
                               : -1;
        ASSERT_TRUE(launchFromDisplayPanel(*session));
        EXPECT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen again"));
        if (writer >= 0)
            close(writer);
        const std::string expected = row.said != nullptr ? row.said : "lcd ran";
        EXPECT_NE(session->transcript().find(expected), std::string::npos) << "no \"" << expected << '"';
        EXPECT_EQ(session->transcript().find("Illegal function call"), std::string::npos);
        session->pressKey(VTERM_KEY_DOWN);
        EXPECT_TRUE(waitForPicture(*session, mainScreen(2), ColourDepth::direct, "item 2"));
        session->pressKey(VTERM_KEY_ESCAPE);
        expectExitStatus(session->waitExit(), 0);
        expectTerminalRestored(*session);
    }
}

// Started from a script that runs it without exec, the shell shares the
// script's process group: a stop, whether its Ctrl-Z or the utility's own,
// has to stop the whole job, as the terminal's Ctrl-Z would, or the job
// shell never sees a stopped job and never prompts again.
TEST(SignalsJobControl, UnderAWrapperScriptAStopStopsTheWholeJob)
{
    const struct {
        const char* name;
        const char* utility;
        std::function<void(PtySession&)> stop;
        const char* seenAfterFg;
    } stops[] = {
        {"Ctrl-Z", "", [](PtySession& shell) { shell.write(keys::ctrlZ); }, nullptr},
        {"lcd stopping itself", "kill -STOP $$\nprintf 'lcd continued\\n'\n",
         [](PtySession& shell) { EXPECT_TRUE(launchFromDisplayPanel(shell)); }, "lcd continued"},
    };
    for (const JobShell& jobShell : jobShells()) {
        for (const auto& row : stops) {
            SCOPED_TRACE(testing::Message() << jobShell.name << ", " << row.name);
            ScratchDirectory scratch;
            ASSERT_FALSE(scratch.path().empty());
            writeScript(scratch.path() + "/lcd", row.utility);
            writeScript(scratch.path() + "/w.sh", std::string("'") + LCDSHELL_PATH + "'\necho wrapper done\n");
            auto shell = startJobShell(jobShell, withPathFirst(scratch.path()));
            ASSERT_TRUE(shell);
            shell->write(scratch.path() + "/w.sh\r");
            ASSERT_TRUE(waitForPicture(*shell, mainScreen(1), ColourDepth::direct, "the main screen"));

            row.stop(*shell);
            ASSERT_TRUE(waitForPrompts(*shell, 2, "the prompt after the stop"));
            for (const ProcessEntry& child : childrenOf(shell->pid()))
                EXPECT_EQ(child.state, 'T') << "the wrapper still runs: " << describe(childrenOf(shell->pid()));
            shell->write("fg\r");
            ASSERT_TRUE(waitForPicture(*shell, mainScreen(1), ColourDepth::direct, "the main screen after fg"));
            if (row.seenAfterFg != nullptr) {
                EXPECT_NE(shell->transcript().find(row.seenAfterFg), std::string::npos);
            }
            expectMenuAnswersKeys(*shell);
            shell->pressKey(VTERM_KEY_ESCAPE);
            ASSERT_TRUE(waitForPrompts(*shell, 3, "the prompt after leaving"));
            EXPECT_NE(shell->transcript().find("wrapper done"), std::string::npos);
            expectJobStatus(*shell, 0);
            expectTerminalRestored(*shell);
        }
    }
}

// `kill %1` of the stopped shell: bash sends SIGTERM and then SIGCONT, so
// the shell wakes in the background with an ending signal noted. It ends by
// it at once, rather than stopping again on its way back to the terminal.
TEST(SignalsJobControl, KillOfTheStoppedJobEndsIt)
{
    const auto bash = std::find_if(jobShells().begin(), jobShells().end(),
                                   [](const JobShell& shell) { return std::string(shell.name) == "bash"; });
    ASSERT_NE(bash, jobShells().end());
    const struct {
        const char* name;
        int rows;
        int columns;
    } places[] = {
        {"the menu", 25, 80},
        {"the too-small notice", 12, 40},
    };
    for (const auto& row : places) {
        SCOPED_TRACE(row.name);
        auto shell = startJobShell(*bash);
        ASSERT_TRUE(shell);
        const pid_t program = runFromJobShell(*shell);
        ASSERT_GT(program, 0);
        ASSERT_TRUE(waitForPicture(*shell, mainScreen(1), ColourDepth::direct, "the main screen"));
        shell->resize(row.rows, row.columns);
        if (row.rows < 24) {
            ASSERT_TRUE(
                shell->waitFor([](const VtermScreen& shown) { return showsText(shown, "needs"); }, "the notice"));
        }
        shell->write(keys::ctrlZ);
        ASSERT_TRUE(waitForPrompts(*shell, 2, "the prompt after Ctrl-Z"));
        shell->write("kill %1\r");
        EXPECT_TRUE(waitUntil([&] { return hasEnded(program); }, "the stopped shell to end"));
        ASSERT_TRUE(waitForPrompts(*shell, 3, "the prompt after the kill"));
        expectTerminalRestored(*shell);
    }
}

// A parent may start the shell with signals blocked. Those it relies on are
// unblocked (a blocked SIGCHLD hung every launch, a blocked SIGWINCH hid
// every resize), and the utility gets the mask the shell was started with,
// as a shell's commands do.
TEST(SignalsStart, SignalsBlockedAtStartAreUnblockedAndTheUtilityGetsThem)
{
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path().empty());
    writeScript(scratch.path() + "/lcd", "exec grep SigBlk /proc/self/status\n");
    PtyOptions options = withPathFirst(scratch.path());
    options.blockedSignals = {SIGCHLD, SIGWINCH, SIGUSR1};
    auto session = startShell(options);
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));

    session->resize(12, 40);
    EXPECT_TRUE(
        session->waitFor([](const VtermScreen& shown) { return showsText(shown, "needs"); }, "the too-small notice"));
    session->resize(25, 80);
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen again"));

    ASSERT_TRUE(launchFromDisplayPanel(*session));
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen after the launch"));
    const unsigned long long mask = (1ull << (SIGCHLD - 1)) | (1ull << (SIGWINCH - 1)) | (1ull << (SIGUSR1 - 1));
    char expected[64];
    std::snprintf(expected, sizeof expected, "SigBlk:\t%016llx", mask);
    EXPECT_NE(session->transcript().find(expected), std::string::npos) << "no \"" << expected << '"';

    session->pressKey(VTERM_KEY_ESCAPE);
    expectExitStatus(session->waitExit(), 0);
    expectTerminalRestored(*session);
}

// Each stop gives the job shell the screen it had: the normal screen where
// the terminal has an alternate one, else a picture cleared away, never the
// shell's picture under the prompt. An ending signal does the same.
TEST(SignalsJobControl, EveryStopAndExitGivesTheUserItsOwnScreen)
{
    const auto bash = std::find_if(jobShells().begin(), jobShells().end(),
                                   [](const JobShell& shell) { return std::string(shell.name) == "bash"; });
    ASSERT_NE(bash, jobShells().end());
    enum class Ends { stops, exits };
    const auto inTheMenu = [](PtySession&) { return true; };
    const auto launchWaiting = [](PtySession& shell) {
        if (!launchFromDisplayPanel(shell))
            return false;
        return shell.waitFor([](const VtermScreen& shown) { return showsText(shown, "lcd display simul: waiting"); },
                             "lcd waiting");
    };
    const auto launch = [](PtySession& shell) { return launchFromDisplayPanel(shell); };
    const auto ctrlZ = [](PtySession& shell, pid_t) { shell.write(keys::ctrlZ); };
    const auto nothing = [](PtySession&, pid_t) {};
    const struct {
        const char* name;
        const char* term;
        const char* utility;  // "" for the waiting one
        std::function<bool(PtySession&)> reach;
        std::function<void(PtySession&, pid_t)> stop;
        Ends ends;
    } cases[] = {
        {"Ctrl-Z while lcd runs", "xterm-256color", "", launchWaiting, ctrlZ, Ends::stops},
        {"lcd stopping itself", "xterm-256color", "kill -STOP $$\n", launch, nothing, Ends::stops},
        {"kill -TTOU in the menu", "xterm-256color", "", inTheMenu,
         [](PtySession&, pid_t program) { kill(program, SIGTTOU); }, Ends::stops},
        {"Ctrl-Z in the menu, vt100", "vt100", "", inTheMenu, ctrlZ, Ends::stops},
        {"Ctrl-Z in the menu, linux", "linux", "", inTheMenu, ctrlZ, Ends::stops},
        {"Ctrl-Z while lcd runs, linux", "linux", "", launchWaiting, ctrlZ, Ends::stops},
        {"SIGTERM in the menu, vt100", "vt100", "", inTheMenu,
         [](PtySession&, pid_t program) { kill(program, SIGTERM); }, Ends::exits},
    };
    const auto showsPicture = [](const VtermScreen& shown) { return showsText(shown, "Exit to DOS"); };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ScratchDirectory scratch;
        ASSERT_FALSE(scratch.path().empty());
        if (std::string_view(row.utility).empty())
            writeWaitingUtility(scratch.path());
        else
            writeScript(scratch.path() + "/lcd", row.utility);
        PtyOptions options = withPathFirst(scratch.path());
        options.environment["TERM"] = row.term;
        options.environment["LCD_TEST_GO"] = scratch.path() + "/go";
        auto shell = startJobShell(*bash, options);
        ASSERT_TRUE(shell);
        const pid_t program = runFromJobShell(*shell);
        ASSERT_GT(program, 0);
        ASSERT_TRUE(shell->waitFor(showsPicture, "the main screen"));

        // The terminal's answer to the shell's question at start is the
        // shell's to read, not the job shell's: a key answered comes after.
        const TerminalCapabilities capabilities = detectCapabilities(row.term, ColourEnvironment{"truecolor"}, true);
        shell->pressKey(VTERM_KEY_DOWN);
        ASSERT_TRUE(waitForPicture(*shell, mainScreen(2), capabilities, "item 2"));
        shell->pressKey(VTERM_KEY_UP);
        ASSERT_TRUE(waitForPicture(*shell, mainScreen(1), capabilities, "item 1"));
        ASSERT_TRUE(row.reach(*shell));
        row.stop(*shell, program);
        ASSERT_TRUE(waitForPrompts(*shell, 2, "the prompt"));
        ASSERT_TRUE(shell->waitQuiet(settled));
        EXPECT_FALSE(shell->screen().isAltScreen());
        EXPECT_FALSE(showsPicture(shell->screen())) << shell->screen().picture(1, 25);
        const int promptRow = shell->screen().cursorRow();
        EXPECT_EQ(shell->screen().picture(promptRow, promptRow).rfind("jobs$", 0), 0u)
            << shell->screen().picture(1, 25);
        if (row.ends == Ends::exits)
            continue;

        shell->write("fg\r");
        std::ofstream(scratch.path() + "/go").put('\n');
        ASSERT_TRUE(shell->waitFor(showsPicture, "the main screen after fg"));
        ASSERT_TRUE(shell->waitQuiet(settled));
        shell->pressKey(VTERM_KEY_ESCAPE);
        ASSERT_TRUE(waitForPrompts(*shell, 3, "the prompt after leaving"));
        expectJobStatus(*shell, 0);
    }
}
