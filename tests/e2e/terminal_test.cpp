// The built shell in a pseudo-terminal, its output read by libvterm and
// checked as a user would see it: cells and colours, the terminal's modes
// after it has gone, what reached the utility.

#include "support/figures.h"
#include "support/lcd_free_path.h"
#include "support/menu_walks.h"
#include "support/pty_session.h"
#include "support/screen_waits.h"
#include "support/shell_session.h"
#include "support/terminfo_directory.h"

#include "console/console.h"
#include "console/headless_backend.h"
#include "console/model/cp437.h"
#include "console/model/text_screen.h"
#include "console/posix/terminfo_facts.h"
#include "console/vt/terminal_presenter.h"
#include "core/main_menu.h"
#include "core/main_screen.h"
#include "core/program_cycle.h"
#include "support/picture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <vterm_keycodes.h>

namespace {

using std::chrono::milliseconds;

}  // namespace

// A fresh shell is started for each row, and the emulator's cells are compared with the whole of
// mainScreen(1) at the depth and character set that the row's environment should lead to.
TEST(EndToEndScreen, ShowsTheMainScreenCellForCellInEachColourDepth)
{
    const auto linuxPalette = [](VtermScreen& terminal) {
        // The console's own colours are the VGA's, in ANSI order.
        terminal.useVgaTextColours(true);
    };
    // clang-format off
    const struct {
        const char* name;
        // Variables laid over the session's environment. An empty optional takes the variable
        // away, which is how the "TERM unset" row differs from one with an empty TERM.
        std::map<std::string, std::optional<std::string>> environment;
        // The rows fix the order of precedence: NO_COLOR beats COLORTERM whether it is "1" or
        // "yes", a monochrome entry stays without colour despite COLORTERM, and STY holds
        // "truecolor" down to 256 colours.
        ColourDepth depth;
        bool utf8;
        std::function<void(VtermScreen&)> setUp;
        // What the entry has: the alternate screen, a cursor that can hide.
        bool altScreen = true;
        // These two defaults stand last so that a row names them only where it differs: the Linux
        // console gives false for the alternate screen alone, TERM unset and xterm-mono give false
        // for both.
        bool hidesCursor = true;
    } cases[] = {
        {"24-bit colour", {{"COLORTERM", "truecolor"}}, ColourDepth::direct, true, {}},
        {"256 colours", {}, ColourDepth::indexed256, true, {}},
        {"Linux console", {{"TERM", "linux"}}, ColourDepth::ansi8, true, linuxPalette, false},
        {"TERM unset", {{"TERM", std::nullopt}}, ColourDepth::none, true, {}, false, false},
        {"a locale without UTF-8", {{"LANG", "C"}, {"LC_ALL", "C"}, {"COLORTERM", "24bit"}}, ColourDepth::direct,
         false, {}},
        {"NO_COLOR at 256 colours", {{"NO_COLOR", "1"}}, ColourDepth::none, true, {}},
        {"NO_COLOR over COLORTERM", {{"NO_COLOR", "yes"}, {"COLORTERM", "truecolor"}}, ColourDepth::none, true, {}},
        {"COLORTERM on xterm-mono", {{"TERM", "xterm-mono"}, {"COLORTERM", "truecolor"}}, ColourDepth::none, true,
         {}, false, false},
        {"COLORTERM inside screen", {{"STY", "1.pts-0.host"}, {"COLORTERM", "truecolor"}}, ColourDepth::indexed256,
         true, {}},
    };
    // clang-format on
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        PtyOptions options;
        options.environment = row.environment;
        options.setUpScreen = row.setUp;
        auto session = startShell(options);
        // A failed ASSERT returns from the whole test, so the rows after it do not run; the
        // EXPECTs below let the loop go on.
        ASSERT_TRUE(waitForPicture(*session, mainScreen(1), row.depth, "the main screen", row.utf8));
        EXPECT_EQ(session->screen().isAltScreen(), row.altScreen);
        EXPECT_EQ(session->screen().isCursorVisible(), !row.hidesCursor);
        // The picture can match before the last bytes of the frame have been read, so the count is
        // taken only once output has stopped.
        session->waitQuiet(settled);
        report((std::string("first frame bytes, ") + row.name).c_str(), static_cast<long long>(session->received()),
               "bytes");
    }
}

TEST(EndToEndMenu, DownAndUpMoveTheHighlight)
{
    auto session = startShell();
    VtermScreen& terminal = session->screen();
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
    session->waitQuiet(settled);

    // Taken after the quiet wait, so that the difference reported below holds the answer to the
    // Down key and nothing of the first frame.
    const std::size_t beforeDown = session->received();
    session->pressKey(VTERM_KEY_DOWN);
    ASSERT_TRUE(waitForPicture(*session, mainScreen(2), ColourDepth::direct, "item 2 highlighted"));
    // Literal colours and words, so these checks do not lean on what mainScreen(2) composes.
    // Column 15 lies inside the text of both items.
    EXPECT_EQ(terminal.bg(itemRow(2), 15), 0x00AAAAu);  // "Panel Position" on cyan
    EXPECT_EQ(terminal.bg(itemRow(1), 15), 0x0000AAu);  // "Select Cursor Size" back on blue
    EXPECT_NE(terminal.picture(22, 22).find("Set display position at top or center."), std::string::npos);
    session->waitQuiet(settled);
    report("one Down key bytes", static_cast<long long>(session->received() - beforeDown), "bytes");

    session->pressKey(VTERM_KEY_UP);
    EXPECT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "item 1 highlighted again"));
}

TEST(EndToEndMenu, IdleMenuUsesNoProcessorAndWritesNothing)
{
    auto session = startShell();
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
    session->waitQuiet(settled);

    // All three baselines are read after start-up has settled; the counters are cumulative, and
    // the cost of the first frame would otherwise be charged to the idle time.
    const milliseconds before = session->cpuTime();
    const long long wakeUpsBefore = session->wakeUps();
    const std::size_t beforeBytes = session->received();
    // The measurement itself: three seconds of a user reading the menu.
    session->waitQuiet(milliseconds(3000));
    const milliseconds used = session->cpuTime() - before;
    report("CPU time idle in the menu for 3 s", used.count(), "ms");
    report("wake-ups idle in the menu for 3 s", session->wakeUps() - wakeUpsBefore, "times");
    // 100 ms out of 3000 is about 3 percent of one processor, far below what a loop that spins for
    // input would use. Wake-ups are only reported, while the byte count must not move at all.
    EXPECT_LT(used.count(), 100);
    EXPECT_EQ(session->received(), beforeBytes);
}

TEST(EndToEndExit, EscRestoresTheTerminalAndLeavesTheBanner)
{
    auto session = startShell();
    VtermScreen& terminal = session->screen();
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));

    session->pressKey(VTERM_KEY_ESCAPE);
    // The optional is empty when there is no status to decode, so it is asserted before it is
    // first dereferenced; the other tests keep to the same order.
    const std::optional<int> status = session->waitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;

    expectTerminalRestored(*session);
    const TextScreen banner = exitBanner();
    EXPECT_EQ(terminal.picture(1, 5), picture(banner, 1, 5));
    EXPECT_EQ(terminal.picture(5, 5), "Returning to OS...");
    // "Returning to OS..." is 18 characters long, so columns 1 to 18 cover the line exactly, and
    // every cell must be white on black.
    for (int col = 1; col <= 18; ++col) {
        SCOPED_TRACE(col);
        EXPECT_EQ(terminal.fg(5, col), 0xFFFFFFu);
        EXPECT_EQ(terminal.bg(5, col), 0x000000u);
    }
    // The cursor rests at the start of the row below the banner's last line, so that a prompt
    // printed next does not overwrite the banner.
    EXPECT_EQ(terminal.cursorRow(), 6);
    EXPECT_EQ(terminal.cursorColumn(), 1);
}

TEST(EndToEndSignals, AnEndingOrCrashSignalRestoresTheTerminalAndEndsTheShellByIt)
{
    // Crash signals sent from outside take the same way out as real crashes.
    for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) {
        SCOPED_TRACE(strsignal(signal));
        // The signal ends the shell, so every signal needs a session of its own.
        auto session = startShell();
        ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
        session->sendSignal(signal);
        const std::optional<int> status = session->waitExit();
        ASSERT_TRUE(status);
        // The parent has to see death by the signal itself. A shell that cleaned up after SIGTERM
        // and then exited with 128 + 15 = 143 would fail here, because WIFSIGNALED is false for an
        // ordinary exit.
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << "wait status " << *status;
        expectTerminalRestored(*session);
    }
}

TEST(EndToEndSignals, StopGivesTheTerminalBackAndContinuingRepaints)
{
    auto session = startShell();
    VtermScreen& terminal = session->screen();
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));

    session->sendSignal(SIGTSTP);
    // waitStatus is used here because a stop and a continue are status changes too, while the
    // process is still alive; waitExit serves for the end of the test.
    std::optional<int> status = session->waitStatus();
    ASSERT_TRUE(status);
    // Asserted, since the steps after it mean nothing if the shell never stopped. The stop must be
    // by SIGTSTP, so a shell that stopped itself with SIGSTOP would not pass.
    ASSERT_TRUE(WIFSTOPPED(*status) && WSTOPSIG(*status) == SIGTSTP) << "wait status " << *status;
    // Checked while the shell is still stopped, which is when the user's own shell would have the
    // terminal.
    expectTerminalRestored(*session);

    session->sendSignal(SIGCONT);
    status = session->waitStatus();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFCONTINUED(*status)) << "wait status " << *status;
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen repainted"));
    EXPECT_TRUE(terminal.isAltScreen());
    EXPECT_FALSE(terminal.isCursorVisible());
    // The picture is awaited first, then the modes are read. All three flags must be off: no
    // waiting for a full line, no echo, and no signals made from keys such as Ctrl-C.
    EXPECT_EQ(session->terminalModes().c_lflag & (ICANON | ECHO | ISIG), 0u);

    // Keys are read raw again.
    session->pressKey(VTERM_KEY_DOWN);
    EXPECT_TRUE(waitForPicture(*session, mainScreen(2), ColourDepth::direct, "item 2 highlighted"));
    session->pressKey(VTERM_KEY_ESCAPE);
    status = session->waitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
    // Restoring has to work a second time, after the terminal has been given back once and taken
    // again.
    expectTerminalRestored(*session);
}

TEST(EndToEndSignals, ResizingRepaintsForTheNewSize)
{
    auto session = startShell();
    VtermScreen& terminal = session->screen();
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));

    // 20 rows by 60 columns, below the needed 80 x 24 in both directions.
    session->resize(20, 60);
    // Waiting for the notice also keeps the two resizes apart. Pending SIGWINCH signals merge into
    // one, so two resizes in quick succession could reach the shell as the larger size only.
    EXPECT_TRUE(session->waitFor([](const VtermScreen& shown) { return showsText(shown, "80 x 24"); },
                                 "the notice that the terminal is too small"));
    session->resize(30, 100);
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen on a larger terminal"));
    // Rows 26 to 30 are five empty lines joined by four newlines, so nothing is left over below
    // the main screen.
    EXPECT_EQ(terminal.picture(26, 30), "\n\n\n\n");
}

TEST(EndToEndSignals, ClosingTheTerminalEndsTheShellAsAHangUp)
{
    auto session = startShell();
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
    session->hangUp();
    // Only the way the shell ended is checked; with the terminal gone there are no modes or cells
    // to look at.
    const std::optional<int> status = session->waitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) << "wait status " << *status;
}

// libvterm answers DA1 but does not say it is xterm: the entry's REP alone
// is not enough, and the picture comes without it. Where it answers
// XTVERSION as xterm does, the first frame has REP, and at 8 colours the
// highlight keeps its paper, since xterm draws bold bright.
TEST(EndToEndStart, RepeatsOnlyWhereTheTerminalSaysItIsXterm)
{
    for (const char* term : {"xterm-256color", "xterm-16color", "xterm"}) {
        for (const bool answersAsXterm : {false, true}) {
            SCOPED_TRACE(std::string(term) + (answersAsXterm ? ", answering as xterm" : ", as libvterm"));
            const std::optional<TerminalCapabilities> caps = terminfoCapabilities(term);
            ASSERT_TRUE(caps) << missingEntryNote(term);
            // A precondition of the test: without REP in the entry, the run as libvterm would pass
            // without showing anything and the run as xterm could not pass.
            ASSERT_TRUE(caps->repeat) << term << " has no REP in its entry";
            TerminalCapabilities shown = *caps;
            // The expected picture differs between the two runs in this field alone; everything
            // else comes from the entry.
            shown.boldIsBright = answersAsXterm;
            PtyOptions options;
            options.environment["TERM"] = term;
            // Holds a reference to shown, which is declared before the options and the session and
            // so outlives both within the iteration.
            options.setUpScreen = [&shown, answersAsXterm](VtermScreen& terminal) {
                // With 16 or 8 colours the program sends palette numbers, so the emulator needs
                // the palette that the expected picture is worked out with.
                if (shown.depth == ColourDepth::ansi16 || shown.depth == ColourDepth::ansi8)
                    terminal.useVgaTextColours(shown.depth == ColourDepth::ansi8);
                if (answersAsXterm)
                    terminal.answerVersion("XTerm(354)");
            };
            auto session = startShell(options);
            ASSERT_TRUE(waitForPicture(*session, mainScreen(1), shown, "the main screen"));
            session->waitQuiet(settled);
            const std::string& bytes = session->transcript();
            std::size_t repeats = 0;
            // Counts sequences of ESC [, digits, b. In "ESC[12b" the digits end at the b and it
            // counts; "ESC[1;2H" stops at the semicolon and does not.
            for (std::size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 2)) {
                std::size_t end = at + 2;
                // The cast is needed because bytes of UTF-8 text can be negative as char, and
                // isdigit is undefined for those.
                while (end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[end])))
                    ++end;
                // At least one digit is required, and the length is tested before the byte is
                // read, since a sequence may be cut off at the end of the transcript.
                repeats += end > at + 2 && end < bytes.size() && bytes[end] == 'b' ? 1 : 0;
            }
            EXPECT_EQ(repeats > 0, answersAsXterm) << repeats << " REP sent";
        }
    }
}

TEST(EndToEndStart, RefusesToRunWithoutAFullScreenTerminal)
{
    const struct {
        const char* name;
        bool inputFromNull;
        bool outputToPipe;
        const char* term;
        // Started in a session of its own (setsid), whose controlling
        // terminal this is not: the user's shell still reads every key.
        bool ownSession = false;
    } cases[] = {
        {"standard input not a terminal", true, false, "xterm-256color"},
        {"standard output not a terminal", false, true, "xterm-256color"},
        {"TERM=dumb", false, false, "dumb"},
        // Addressed with ESC Y, not CUP.
        {"TERM=vt52", false, false, "vt52"},
        {"another session's terminal", false, false, "xterm-256color", true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        PtyOptions options;
        options.inputFromNull = row.inputFromNull;
        options.outputToPipe = row.outputToPipe;
        // Standard error goes to a pipe in every row, so the message can be read apart from what
        // reaches the terminal, which must be nothing.
        options.errorToPipe = true;
        options.environment["TERM"] = row.term;
        std::vector<std::string> argv = {LCDSHELL_PATH};
        // The command becomes setsid --wait followed by the shell. Without --wait, setsid may fork
        // and return at once, and its own status would be checked in place of the shell's.
        if (row.ownSession)
            argv.insert(argv.begin(), {"setsid", "--wait"});
        PtySession session(argv, options);
        const std::optional<int> status = session.waitExit();
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
        const std::string& error = session.pipedError();
        // rfind with position 0 can match only at the start, so this tests for a prefix; the
        // single newline below then makes the message exactly one line.
        EXPECT_EQ(error.rfind("lcdshell: ", 0), 0u) << error;
        EXPECT_EQ(countOf(error, "\n"), 1u) << error;
        EXPECT_EQ(session.received(), 0u) << session.transcript();
        EXPECT_EQ(session.pipedOutput(), "");
        // Refusing must come before any change to the terminal: the modes are still those the
        // session began with.
        EXPECT_TRUE(sameModes(session.terminalModes(), session.initialModes()));
    }
}

TEST(EndToEndLaunch, TheUtilityGetsACookedTerminalAndCtrlCReachesOnlyIt)
{
    // A stand-in for the display utility that prompts at the shell's cursor
    // and reads an answer from the terminal.
    ScratchDirectory scratch;
    // With an empty path the script would be written to "/lcd".
    ASSERT_FALSE(scratch.path().empty());
    const std::string utility = scratch.path() + "/lcd";
    const std::string log = scratch.path() + "/log";
    {
        // The inner block closes the stream, so the script is complete on disk before it is made
        // executable and run.
        std::ofstream script(utility);
        // The script logs its arguments, prompts with them, and logs the answer it reads. End of
        // input makes it exit with 3, and a signal during the read leaves no answer in the log.
        script << "#!/bin/sh\n"
                  "printf '%s\\n' \"$*\" >> \"$LCD_TEST_LOG\"\n"
                  "printf 'lcd %s> ' \"$*\"\n"
                  "read answer || exit 3\n"
                  "printf '%s\\n' \"$answer\" >> \"$LCD_TEST_LOG\"\n";
    }
    chmod(utility.c_str(), 0755);

    PtyOptions options = trueColour();
    options.environment["PATH"] = scratch.path() + ":" + lcdFreePath();
    options.environment["LCD_TEST_LOG"] = log;
    auto session = startShell(options);
    VtermScreen& terminal = session->screen();
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));

    // "LCD Border", then "LCD Border ON": the LCD-only bracket of three.
    ASSERT_TRUE(openPanel(*session, 3, "LCD Border ON"));
    session->waitQuiet(settled);
    const std::size_t beforeLaunches = session->received();
    session->pressKey(VTERM_KEY_ENTER);

    // Every prompt is awaited before anything is typed, so that the input goes to the utility it
    // is meant for and not to the menu or to the one before.
    ASSERT_TRUE(session->waitFor([](const VtermScreen& shown) { return showsText(shown, "lcd display lcd> "); },
                                 "the first utility's prompt"));
    // The utility must find the terminal as the user had it before the shell started, or its line
    // input and Ctrl-C would not work as usual.
    EXPECT_TRUE(sameModes(session->terminalModes(), session->initialModes()))
        << "while the utility runs: " << describeModes(session->terminalModes());
    EXPECT_TRUE(terminal.isCursorVisible());
    session->write("yes\r");

    ASSERT_TRUE(session->waitFor([](const VtermScreen& shown) { return showsText(shown, "lcd lcdborder on> "); },
                                 "the second utility's prompt"));
    // The terminal sends SIGINT to the whole foreground job; only the
    // utility may die of it.
    session->write("\x03");

    // This prompt shows two things: the shell outlived the SIGINT, and a utility killed by a
    // signal does not cut the bracket short.
    ASSERT_TRUE(session->waitFor([](const VtermScreen& shown) { return showsText(shown, "lcd display simul> "); },
                                 "the third utility's prompt"));
    session->write("done\r");

    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen composed again"));
    EXPECT_FALSE(terminal.isCursorVisible());
    // "lcdborder on" has no answer after it because Ctrl-C ended that run while it was reading;
    // the other two logged theirs.
    EXPECT_EQ(readFile(log), "display lcd\nyes\nlcdborder on\ndisplay simul\ndone\n");
    session->waitQuiet(settled);
    // The byte count from before Enter serves as an offset into the transcript. The view points
    // into that string, so it is used up before the next key brings more output.
    const std::string_view afterEnter = std::string_view(session->transcript()).substr(beforeLaunches);
    // No frame between the launches: the main screen is painted once, after
    // the third. Every frame sets a background colour.
    const std::size_t firstPrompt = afterEnter.find("lcd display lcd> ");
    // If the first prompt was not found, this search starts at npos and finds nothing either, so
    // the one assertion below covers both.
    const std::size_t lastAnswer = afterEnter.find("done", firstPrompt);
    ASSERT_NE(lastAnswer, std::string_view::npos);
    EXPECT_EQ(afterEnter.substr(firstPrompt, lastAnswer - firstPrompt).find("48;2;"), std::string_view::npos);
    report("bytes from the bracket's Enter to the main screen", static_cast<long long>(afterEnter.size()), "bytes");

    session->pressKey(VTERM_KEY_ESCAPE);
    const std::optional<int> status = session->waitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
}

TEST(EndToEndLaunch, AMissingUtilityIsReportedAndTheShellGoesOn)
{
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path().empty());
    PtyOptions options = trueColour();
    // The empty scratch directory is the whole search path, so no lcd can be found, whatever the
    // machine has installed.
    options.environment["PATH"] = scratch.path();
    auto session = startShell(options);
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));

    ASSERT_TRUE(openPanel(*session, 3, "LCD Border ON"));
    const std::size_t beforeLaunches = session->received();
    session->pressKey(VTERM_KEY_ENTER);

    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen composed again"));
    // Counted in the raw bytes, because the main screen is painted over the messages. Three of
    // them, one for each launch of the bracket, show that a failed launch does not stop the ones
    // after it.
    EXPECT_EQ(countOf(std::string_view(session->transcript()).substr(beforeLaunches), "lcdshell: lcd: not found"), 3u);
}
