// The built shell in a pseudo-terminal under faults: every way out, a stop
// through a real shell's job control, the terminal going away or no longer
// reading, storms of size changes, and a display utility that hangs,
// crashes, fails, floods the terminal, is missing or may not be run.

#include "console/model/key_string.h"
#include "core/main_menu.h"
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

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <vterm_keycodes.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// CPU time of every descendant this test process has reaped so far.
milliseconds reapedChildrenCpu()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto micros = [](const timeval& time) { return time.tv_sec * 1000000LL + time.tv_usec; };
    return milliseconds((micros(usage.ru_utime) + micros(usage.ru_stime)) / 1000);
}

}  // namespace

TEST(FaultsExit, EveryWayOutRestoresTheTerminalWithStatusZero)
{
    const struct {
        const char* name;
        std::function<bool(PtySession&)> leave;
        // Left on the normal screen after the shell has gone.
        const char* leftText;
        // Puts what the shell may launch in a directory first on its PATH.
        std::function<void(const std::string&)> prepare;
        // Limits on the shell's resources.
        std::vector<std::pair<int, rlim_t>> limits = {};
    } cases[] = {
        {"Esc in the menu",
         [](PtySession& session) {
             session.pressKey(VTERM_KEY_ESCAPE);
             return true;
         },
         "Returning to OS...",
         {}},
        {"Exit to DOS",
         [](PtySession& session) { return openMenuItem(session, MainMenu::exitItem); },
         "Returning to OS...",
         {}},
        // The prompt's underline cursor is not the emulator's own block, so
        // the shape has to be put back.
        {"Ctrl-C at a value prompt, then a key",
         [](PtySession& session) {
             if (!openValuePrompt(session, 6))
                 return false;
             session.write("42");
             if (!session.waitFor(
                     [](const VtermScreen& shown) {
                         return shown.picture(14, 14) == "? 42" &&
                                shown.cursorShape() == VTERM_PROP_CURSORSHAPE_UNDERLINE;
                     },
                     "the typed value with an underline cursor"))
                 return false;
             session.write("\x03");
             if (!session.waitFor(
                     [](const VtermScreen& shown) {
                         return shown.picture(14, 15) == "? 42*Break*\nHit any key to return to system";
                     },
                     "the break message"))
                 return false;
             session.write("x");
             return true;
         },
         "Hit any key to return to system",
         {}},
        // The shell's own descriptors fill its limit, so no process can be
        // started for want of something other than memory. (A utility that
        // is there but cannot be run is not that: the shell goes on.)
        {"a utility that cannot be started, then a key",
         [](PtySession& session) {
             if (!launchFromDisplayPanel(session))
                 return false;
             if (!session.waitFor(
                     [](const VtermScreen& shown) {
                         return showsText(shown, "Illegal function call") &&
                                showsText(shown, "Hit any key to return to system");
                     },
                     "the stop message"))
                 return false;
             session.write("x");
             return true;
         },
         "Illegal function call",
         writeWaitingUtility,
         {{RLIMIT_NOFILE, 5}}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
#ifdef __SANITIZE_ADDRESS__
        // The sanitizers' runtime makes pipes of its own to check memory, so
        // a shell out of descriptors fails inside it first.
        if (!row.limits.empty())
            continue;
#endif
        ScratchDirectory scratch;
        ASSERT_FALSE(scratch.path().empty());
        if (row.prepare)
            row.prepare(scratch.path());
        PtyOptions options = withPathFirst(scratch.path());
        options.limits = row.limits;
        auto session = startShell(options);
        ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
        ASSERT_TRUE(row.leave(*session));
        expectExitStatus(session->waitExit(), 0);
        expectTerminalRestored(*session);
        EXPECT_TRUE(showsText(session->screen(), row.leftText)) << session->screen().picture(1, 25);
    }
}

// The shell run from an interactive sh or bash, stopped from outside or by
// Ctrl-Z: the job-control shell takes the terminal back and gives it again
// on fg.
TEST(FaultsSuspend, AStopUnderARealShellGivesItsPromptBackAndFgRepaints)
{
    const struct {
        const char* name;
        std::function<void(PtySession&, pid_t)> stop;
    } stops[] = {
        {"SIGTSTP from elsewhere", [](PtySession&, pid_t program) { kill(program, SIGTSTP); }},
        {"Ctrl-Z", [](PtySession& shell, pid_t) { shell.write(keys::ctrlZ); }},
    };
    const auto pressEscape = [](PtySession& session) {
        session.pressKey(VTERM_KEY_ESCAPE);
        return true;
    };
    const struct {
        const char* name;
        std::function<bool(PtySession&)> reach;
        // After fg: a key, and what it leads to.
        std::function<bool(PtySession&)> keyAfter;
        // Leaves with status 0.
        std::function<bool(PtySession&)> leave;
    } places[] = {
        {"menu",
         [](PtySession& session) {
             pressKeys(session, VTERM_KEY_DOWN, 2);
             return waitForPicture(session, mainScreen(3), ColourDepth::direct, "item 3 highlighted");
         },
         [](PtySession& session) {
             session.pressKey(VTERM_KEY_DOWN);
             return waitForPicture(session, mainScreen(4), ColourDepth::direct, "item 4 after fg");
         },
         pressEscape},
        {"panel",
         [](PtySession& session) { return openCursorPanel(session, true); },
         [](PtySession& session) {
             session.pressKey(VTERM_KEY_ESCAPE);
             return waitForPicture(session, mainScreen(1), ColourDepth::direct, "the main screen after fg");
         },
         pressEscape},
        {"colour preview",
         [](PtySession& session) { return openColourPreview(session, "2"); },
         [](PtySession& session) {
             session.write("x");
             return waitForPicture(session, mainScreen(1), ColourDepth::direct, "the main screen after fg");
         },
         pressEscape},
        {"value prompt",
         [](PtySession& session) {
             if (!openValuePrompt(session, 6))
                 return false;
             session.write("42");
             return session.waitFor([](const VtermScreen& shown) { return shown.picture(14, 14) == "? 42"; },
                                    "the typed value");
         },
         [](PtySession& session) {
             session.write("3");
             return session.waitFor(
                 [](const VtermScreen& shown) { return shown.picture(14, 14) == "? 423" && shown.cursorColumn() == 6; },
                 "the value typed on after fg");
         },
         [](PtySession& session) {
             session.write("\x03");
             if (!session.waitFor([](const VtermScreen& shown) { return showsText(shown, "Hit any key"); },
                                  "the break message"))
                 return false;
             session.write("x");
             return true;
         }},
    };
    for (const JobShell& jobShell : jobShells()) {
        for (const auto& stop : stops) {
            for (const auto& place : places) {
                SCOPED_TRACE(testing::Message() << jobShell.name << ", " << stop.name << ", " << place.name);
                auto started = startJobShell(jobShell);
                ASSERT_TRUE(started);
                PtySession& shell = *started;
                const pid_t program = runFromJobShell(shell);
                ASSERT_GT(program, 0);
                ASSERT_TRUE(waitForPicture(shell, mainScreen(1), ColourDepth::direct, "the main screen"));
                ASSERT_TRUE(place.reach(shell));
                shell.waitQuiet(settled);
                const Look before = lookOf(shell.screen());

                stop.stop(shell, program);
                ASSERT_TRUE(waitForPrompts(shell, 2, "the shell's prompt after the stop"));
                expectTerminalRestored(shell);
                const std::vector<ProcessEntry> children = childrenOf(shell.pid());
                ASSERT_EQ(children.size(), 1u) << describe(children);
                EXPECT_EQ(children.front().state, 'T');

                shell.write("fg\r");
                // The alternate screen comes back blank: only a full repaint
                // shows all of it, and the cursor as it was.
                ASSERT_TRUE(waitForLook(shell, before, "the picture from before the stop"));
                EXPECT_TRUE(shell.screen().isAltScreen());
                ASSERT_TRUE(place.keyAfter(shell));

                ASSERT_TRUE(place.leave(shell));
                ASSERT_TRUE(waitForPrompts(shell, 3, "the shell's prompt after leaving"));
                expectJobStatus(shell, 0);
                expectTerminalRestored(shell);
                shell.write("exit\r");
                expectExitStatus(shell.waitExit(), 0);
            }
        }
    }
}

TEST(FaultsTerminalGone, TheShellEndsByAHangUpInEveryWaitWithoutSpinning)
{
    const struct {
        const char* name;
        std::function<bool(PtySession&)> reach;
        // Whether the shell's output is taken in before the hang-up.
        bool settles = true;
    } cases[] = {
        {"menu", [](PtySession& session) {
             pressKeys(session, VTERM_KEY_DOWN, 3);
             return waitForPicture(session, mainScreen(4), ColourDepth::direct, "item 4 highlighted");
         }},
        {"panel", [](PtySession& session) { return openCursorPanel(session); }},
        {"value prompt", [](PtySession& session) {
             if (!openValuePrompt(session, 6))
                 return false;
             session.write("3");
             return session.waitFor([](const VtermScreen& shown) { return shown.picture(14, 14) == "? 3"; },
                                    "the typed value");
         }},
        {"colour preview", [](PtySession& session) { return openColourPreview(session, "2"); }},
        {"write of a frame the terminal does not take",
         [](PtySession& session) {
             // A frame each, far more than the terminal holds unread.
             std::string arrows;
             for (int i = 0; i < 500; ++i)
                 arrows += "\x1B[B\x1B[A";
             // Asleep with keys still to draw: in a write.
             return typeInOneGo(session, arrows) &&
                    waitUntil([&] { return processState(session.pid()) == 'S'; }, "the shell blocked in a write");
         },
         false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ScratchDirectory scratch;
        ASSERT_FALSE(scratch.path().empty());
        writeWaitingUtility(scratch.path());
        const milliseconds reapedBefore = reapedChildrenCpu();
        milliseconds usedBefore{};
        milliseconds endedAfter{};
        {
            auto session = startShell(withPathFirst(scratch.path()));
            ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
            ASSERT_TRUE(row.reach(*session));
            if (row.settles)
                session->waitQuiet(settled);
            usedBefore = session->cpuTime();
            const Clock::time_point closed = Clock::now();
            session->hangUp();
            const std::optional<int> status = session->waitExit();
            endedAfter = std::chrono::duration_cast<milliseconds>(Clock::now() - closed);
            ASSERT_TRUE(status);
            EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) << "wait status " << *status;
        }
        // The session is gone and its processes reaped, so their CPU time
        // is counted now; what the shell used after the terminal went away
        // is what it used in all less what it had used before.
        const milliseconds usedAfter = reapedChildrenCpu() - reapedBefore - usedBefore;
        report((std::string("time to end after a hang-up in the ") + row.name).c_str(), endedAfter.count(), "ms");
        report((std::string("CPU time after a hang-up in the ") + row.name).c_str(),
               std::max<milliseconds::rep>(usedAfter.count(), 0), "ms");
        // A shell polling a dead terminal would burn the whole wait.
        EXPECT_LT(usedAfter.count(), 1000);
    }
}

// The terminal stops reading (Ctrl-S on a serial line, a frozen window)
// while the shell writes a frame; a signal must still end it, and by that
// signal. The restore text cannot get through, but the settings can.
TEST(FaultsFrozenTerminal, AnEndingOrCrashSignalStillEndsTheShell)
{
    for (int signal : {SIGTERM, SIGHUP, SIGSEGV}) {
        SCOPED_TRACE(strsignal(signal));
        auto session = startShell();
        ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
        // A frame each, far more than the terminal holds unread; asleep with
        // keys still to draw, the shell is in a write.
        std::string arrows;
        for (int i = 0; i < 500; ++i)
            arrows += "\x1B[B\x1B[A";
        ASSERT_TRUE(typeInOneGo(*session, arrows));
        ASSERT_TRUE(waitUntil([&] { return processState(session->pid()) == 'S'; }, "the shell blocked in a write"));

        session->sendSignal(signal);
        // Still without reading: reading would unfreeze the terminal.
        EXPECT_TRUE(waitUntil(
            [&] {
                const char state = processState(session->pid());
                return state == 'Z' || state == '?';
            },
            "the shell to end"));
        const std::optional<int> status = session->waitExit();
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << "wait status " << *status;
        EXPECT_TRUE(sameModes(session->terminalModes(), session->initialModes()))
            << "now:    " << describeModes(session->terminalModes()) << '\n'
            << "before: " << describeModes(session->initialModes());
    }
}

namespace {

// 200 sizes down to 1 x 1 and back, some of them lopsided (full width but
// few rows, full height but few columns), ending at 80 x 25.
std::vector<std::pair<int, int>> sizeStorm()
{
    std::vector<std::pair<int, int>> sizes;
    for (int i = 0; i < 200; ++i) {
        const int step = i < 100 ? i : 199 - i;
        const int rows = 25 - 24 * step / 99;
        const int columns = 80 - 79 * step / 99;
        if (i % 2 == 0)
            sizes.emplace_back(rows, columns);
        else if (i < 100)
            sizes.emplace_back(rows, 80);
        else
            sizes.emplace_back(25, columns);
    }
    return sizes;
}

struct StormState {
    const char* name;
    std::function<bool(PtySession&)> reach;
    // Run after the storm (a launch let finish), before the final look.
    std::function<void(const ScratchDirectory&)> finish;
    // The main screen this state ends on; 0: a control session without the
    // storm shows what to expect.
    int mainScreenSelection;
    // A key typed afterwards, and the main screen it leads to.
    const char* keyAfter;
    int selectionAfter;
};

}  // namespace

TEST(FaultsResize, ASizeStormLeavesExactlyThePictureOfNoStorm)
{
    const auto release = [](const ScratchDirectory& scratch) { std::ofstream(scratch.path() + "/go"); };
    const StormState states[] = {
        {"menu",
         [](PtySession& session) {
             pressKeys(session, VTERM_KEY_DOWN, 4);
             return waitForPicture(session, mainScreen(5), ColourDepth::direct, "item 5 highlighted");
         },
         {}, 5, "\x1B[B", 6},
        {"panel",
         [](PtySession& session) { return openCursorPanel(session, true); },
         {}, 0, "\x1B", 1},
        {"value prompt with typed text, in overtype",
         [](PtySession& session) {
             if (!openValuePrompt(session, 6))
                 return false;
             session.write("12345 abc");
             pressKeys(session, VTERM_KEY_LEFT, 2);
             session.pressKey(VTERM_KEY_INS);
             return session.waitFor(
                 [](const VtermScreen& shown) {
                     return shown.picture(14, 14) == "? 12345 abc" && shown.cursorColumn() == 10 &&
                            shown.cursorShape() == VTERM_PROP_CURSORSHAPE_BLOCK;
                 },
                 "the typed text with the cursor on its 'b'");
         },
         {}, 0, "\r", 1},
        {"colour preview",
         [](PtySession& session) { return openColourPreview(session, "5"); },
         {}, 0, "x", 1},
        {"launch",
         [](PtySession& session) {
             if (!launchFromDisplayPanel(session))
                 return false;
             return session.waitFor(
                 [](const VtermScreen& shown) { return showsText(shown, "lcd display simul: waiting"); },
                 "the utility waiting");
         },
         release, 1, "\x1B[B", 2},
    };
    const std::vector<std::pair<int, int>> sizes = sizeStorm();
    for (const StormState& state : states) {
        SCOPED_TRACE(state.name);
        Look expected;
        if (state.mainScreenSelection == 0) {
            ScratchDirectory scratch;
            ASSERT_FALSE(scratch.path().empty());
            auto control = startWithWaitingUtility(scratch);
            ASSERT_TRUE(waitForPicture(*control, mainScreen(1), ColourDepth::direct, "the control's main screen"));
            ASSERT_TRUE(state.reach(*control));
            control->waitQuiet(settled);
            expected = lookOf(control->screen());
        }

        ScratchDirectory scratch;
        ASSERT_FALSE(scratch.path().empty());
        auto session = startWithWaitingUtility(scratch);
        ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
        ASSERT_TRUE(state.reach(*session));

        const Clock::time_point started = Clock::now();
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            session->resize(sizes[i].first, sizes[i].second);
            // Now and then the shell is let catch up, so that some changes
            // come one at a time and others pile up.
            if (i % 5 == 4)
                session->waitQuiet(milliseconds(1));
        }
        report((std::string("time for 200 size changes in the ") + state.name).c_str(),
               std::chrono::duration_cast<milliseconds>(Clock::now() - started).count(), "ms");
        if (state.finish)
            state.finish(scratch);

        if (state.mainScreenSelection != 0) {
            EXPECT_TRUE(waitForPicture(*session, mainScreen(state.mainScreenSelection), ColourDepth::direct,
                                       "the main screen after the storm"));
            EXPECT_FALSE(session->screen().isCursorVisible());
        } else {
            EXPECT_TRUE(waitForLook(*session, expected, "the control's picture after the storm"));
        }
        // And still reading keys.
        session->write(state.keyAfter);
        EXPECT_TRUE(waitForPicture(*session, mainScreen(state.selectionAfter), ColourDepth::direct,
                                   "the main screen after one more key"));
    }
}

TEST(FaultsUtility, TheShellGoesOnWhateverTheUtilityDoesAndLeavesNoChild)
{
    const struct {
        const char* name;
        // The script's body; none: no lcd on PATH at all.
        std::optional<std::string> script;
        // Shown while it runs, and then typed.
        const char* shown;
        const char* typed;
        // How much it writes.
        std::size_t output;
        bool executable = true;
        // What the shell says about it.
        const char* said = nullptr;
    } cases[] = {
        // The script becomes the sleep, so Ctrl-C finds nothing but it, and
        // a helper that then ends says it hangs only once it sleeps. (A
        // script still to start its sleep when Ctrl-C came would wait on for
        // that child, as shells do, for a minute.)
        {"hangs until Ctrl-C",
         "{ while [ \"$(cat /proc/$$/comm)\" != sleep ]; do sleep 0.01; done; printf 'lcd hangs\\n'; } &\n"
         "exec sleep 60\n",
         "lcd hangs", "\x03", 0},
        {"crashes", "kill -SEGV $$\n", nullptr, nullptr, 0},
        {"exits with status 3", "exit 3\n", nullptr, nullptr, 0},
        // Carriage returns rather than line ends: the emulator rewrites one
        // row instead of scrolling 300,000 times, which under the address
        // sanitizer costs minutes.
        {"writes 10 MB", "yes 'lcd writes a line of text' | tr '\\n' '\\r' | head -c 10485760\n", nullptr, nullptr,
         10485760},
        {"is missing", std::nullopt, nullptr, nullptr, 0, true, "lcdshell: lcd: not found"},
        {"may not be run", "exit 0\n", nullptr, nullptr, 0, false, "lcdshell: lcd: permission denied"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ScratchDirectory scratch;
        ASSERT_FALSE(scratch.path().empty());
        PtyOptions options = withPathFirst(scratch.path());
        const std::string utility = scratch.path() + "/lcd";
        if (row.script)
            writeScript(utility, *row.script);
        else
            options.environment["PATH"] = scratch.path();
        if (!row.executable)
            std::filesystem::permissions(utility,
                                         std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        auto session = startShell(options);
        ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
        ASSERT_TRUE(openPanel(*session, 8, "Simultaneous"));
        const Clock::time_point launched = Clock::now();
        session->pressKey(VTERM_KEY_ENTER);
        if (row.shown != nullptr) {
            const std::string text = row.shown;
            ASSERT_TRUE(session->waitFor([&](const VtermScreen& shown) { return showsText(shown, text); },
                                         "the utility running"));
            session->write(row.typed);
        }
        // A megabyte at a time, each well within a wait's deadline however
        // slowly the emulator takes it in.
        const std::size_t before = session->received();
        for (std::size_t step = 1 << 20; step <= row.output; step += 1 << 20)
            ASSERT_TRUE(session->waitFor([&](const VtermScreen&) { return session->received() - before >= step; },
                                         "the utility's output"));
        ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen composed again"));
        report((std::string("time from Enter to the main screen when the utility ") + row.name).c_str(),
               std::chrono::duration_cast<milliseconds>(Clock::now() - launched).count(), "ms");

        if (row.said != nullptr) {
            EXPECT_NE(session->transcript().find(row.said), std::string::npos);
        }
        const std::vector<ProcessEntry> children = childrenOf(session->pid());
        EXPECT_TRUE(children.empty()) << describe(children);
        session->pressKey(VTERM_KEY_DOWN);
        EXPECT_TRUE(waitForPicture(*session, mainScreen(2), ColourDepth::direct, "item 2 highlighted"));
        session->pressKey(VTERM_KEY_ESCAPE);
        expectExitStatus(session->waitExit(), 0);
        expectTerminalRestored(*session);
    }
}

// The line a launch that did not run prints is painted over by the next
// frame at once. Once the shell has ended, under its banner, one line for
// each kind says what happened and how to mend it; the status stays 0.
TEST(FaultsUtility, LaunchesThatDidNotRunAreToldAfterTheBanner)
{
    const struct {
        const char* name;
        // Makes what PATH holds (in `directory`).
        std::function<void(const std::string& directory)> prepare;
        const char* told;
    } cases[] = {
        {"no lcd on PATH", [](const std::string&) {},
         "lcdshell: lcd was not found on PATH; 2 commands were not run: put the simulator's folder first on PATH."},
        {"an lcd that is not executable",
         [](const std::string& directory) {
             std::ofstream(directory + "/lcd") << "#!/bin/sh\n";
             std::filesystem::permissions(directory + "/lcd", std::filesystem::perms::owner_read);
         },
         "lcdshell: lcd could not be run (permission denied); 2 commands were not run: make it executable, or "
         "put the simulator's folder first on PATH."},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ScratchDirectory scratch;
        ASSERT_FALSE(scratch.path().empty());
        row.prepare(scratch.path());
        PtyOptions options = trueColour();
        options.environment["PATH"] = scratch.path();
        auto session = startShell(options);
        ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
        for (int launch = 0; launch < 2; ++launch) {
            ASSERT_TRUE(launchFromDisplayPanel(*session));
            ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen again"));
        }
        session->pressKey(VTERM_KEY_ESCAPE);
        expectExitStatus(session->waitExit(), 0);
        session->waitQuiet(settled);
        const std::string& transcript = session->transcript();
        const std::size_t banner = transcript.rfind("Returning to OS...");
        ASSERT_NE(banner, std::string::npos);
        EXPECT_NE(transcript.find(row.told, banner), std::string::npos) << transcript.substr(banner);
        EXPECT_EQ(countOf(transcript.substr(banner), "lcdshell: "), 1u) << transcript.substr(banner);
        // Wider than the terminal, so seen wrapped; its start on one row.
        const std::string_view told(row.told);
        EXPECT_TRUE(showsText(session->screen(), told.substr(0, told.find(';'))));
        expectTerminalRestored(*session);
    }
}
