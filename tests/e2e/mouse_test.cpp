// The built shell in a pseudo-terminal used with the mouse: the reports it
// turns on, clicks and the wheel in the menu and a panel, the mouse handed
// to the utility and taken back, and --no-mouse, which leaves the
// terminal's mouse alone.

#include "console/posix/terminfo_facts.h"
#include "support/menu_walks.h"
#include "support/picture.h"
#include "support/pty_session.h"
#include "support/screen_waits.h"
#include "support/shell_session.h"

#include "core/main_menu.h"
#include "support/terminfo_directory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <string>

#include <sys/wait.h>
#include <vterm.h>
#include <vterm_keycodes.h>

namespace {

const std::string mouseOn = "\x1B[?1000h";

bool showsBorderPanel(PtySession& session)
{
    return session.waitFor([](const VtermScreen& shown) { return showsText(shown, "LCD Border ON"); },
                           "the border panel");
}

// Presses and releases, no motion, in the SGR form.
void expectShellsMouseReports(VtermScreen& terminal)
{
    EXPECT_EQ(terminal.mouseMode(), VTERM_PROP_MOUSE_CLICK);
    EXPECT_EQ(terminal.sentForClick(9, 15), "\x1B[<0;15;9M\x1B[<0;15;9m");
}

TEST(EndToEndMouse, ClicksAndTheWheelChooseInTheMenuAndAPanel)
{
    auto session = startShell();
    VtermScreen& terminal = session->screen();
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
    expectShellsMouseReports(terminal);

    session->click(itemRow(3), 20);
    ASSERT_TRUE(waitForPicture(*session, mainScreen(3), ColourDepth::direct, "item 3 clicked"));
    session->click(5, 40);  // the window's top row: nothing
    session->click(itemRow(3), 20);
    ASSERT_TRUE(showsBorderPanel(*session));
    session->click(20, 70);  // off the panel: closed as by Esc
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the panel closed"));

    session->turnWheel(12, 30, false);
    session->turnWheel(12, 30, false);
    ASSERT_TRUE(waitForPicture(*session, mainScreen(3), ColourDepth::direct, "two notches down"));
    session->turnWheel(12, 30, true);
    ASSERT_TRUE(waitForPicture(*session, mainScreen(2), ColourDepth::direct, "one notch up"));

    session->click(itemRow(MainMenu::exitItem), 16);
    ASSERT_TRUE(waitForPicture(*session, mainScreen(MainMenu::exitItem), ColourDepth::direct, "the exit item clicked"));
    session->click(itemRow(MainMenu::exitItem), 16);
    expectExitStatus(session->waitExit(), 0);
    expectTerminalRestored(*session);
}

// While the utility runs the terminal's mouse is the user's; afterwards
// the shell's again, whatever the utility left on.
TEST(EndToEndMouse, TheUtilityGetsTheTerminalWithoutTheShellsReports)
{
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path().empty());
    auto session = startWithWaitingUtility(scratch);
    VtermScreen& terminal = session->screen();
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
    ASSERT_TRUE(launchFromDisplayPanel(*session));
    ASSERT_TRUE(
        session->waitFor([](const VtermScreen& shown) { return showsText(shown, "lcd display simul: waiting"); },
                         "the utility waiting"));
    EXPECT_FALSE(terminal.isMouseReporting());
    terminal.feed("\x1B[?1003h");  // as a utility that tracks every move would
    std::ofstream(scratch.path() + "/go");
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen again"));
    expectShellsMouseReports(terminal);
    session->click(itemRow(2), 15);
    EXPECT_TRUE(waitForPicture(*session, mainScreen(2), ColourDepth::direct, "item 2 clicked"));
}

TEST(EndToEndMouse, EveryWayOutTurnsTheReportsOff)
{
    const struct {
        const char* name;
        int signal;  // 0: leave with Esc
    } ways[] = {
        {"Esc", 0},
        {"SIGTERM", SIGTERM},
        {"SIGHUP", SIGHUP},
        {"SIGSEGV", SIGSEGV},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        auto session = startShell();
        ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
        ASSERT_TRUE(session->screen().isMouseReporting());
        if (way.signal == 0)
            session->pressKey(VTERM_KEY_ESCAPE);
        else
            session->sendSignal(way.signal);
        ASSERT_TRUE(session->waitExit());
        EXPECT_FALSE(session->screen().isMouseReporting());
    }
}

TEST(EndToEndMouse, ASuspendedShellLeavesTheMouseToTheTerminal)
{
    auto session = startShell();
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
    session->sendSignal(SIGTSTP);
    std::optional<int> status = session->waitStatus();
    ASSERT_TRUE(status && WIFSTOPPED(*status));
    EXPECT_FALSE(session->screen().isMouseReporting());
    session->sendSignal(SIGCONT);
    status = session->waitStatus();
    ASSERT_TRUE(status && WIFCONTINUED(*status));
    ASSERT_TRUE(
        session->waitFor([](const VtermScreen& shown) { return shown.isMouseReporting(); }, "the reports on again"));
    session->click(itemRow(2), 15);
    EXPECT_TRUE(waitForPicture(*session, mainScreen(2), ColourDepth::direct, "item 2 clicked"));
}

// A terminal whose entry has no mouse key (as some newer terminals' own
// entries, or one with no entry here) is asked, and gets the reports once
// it answers that it has them; a VT100's entry says it has none, so it is
// not asked, and an answer all the same changes nothing.
TEST(EndToEndMouse, WhereTheEntryDoesNotSayTheTerminalIsAsked)
{
    const std::string query = "\x1B[?1000$p";
    // An entry of the test's own: which one a machine has under a newer
    // terminal's name depends on what is installed there.
    TerminfoDirectory database;
    ASSERT_TRUE(database.addEntry("no-mouse-key", "xterm-256color", {{"kmous", std::nullopt}}));
    const ScopedVariable terminfo("TERMINFO", database.path().c_str());
    {
        SCOPED_TRACE("an entry without a mouse key");
        PtyOptions options = trueColour();
        options.environment["TERM"] = "no-mouse-key";
        options.environment["TERMINFO"] = database.path();
        options.environment["COLORTERM"] = std::nullopt;
        const TerminalCapabilities caps = detectCapabilities("no-mouse-key", {}, true);
        ASSERT_TRUE(caps.askMouse);
        auto session = startShell(options);
        ASSERT_TRUE(waitForPicture(*session, mainScreen(1), caps, "the main screen"));
        EXPECT_NE(session->transcript().find(query), std::string::npos);
        EXPECT_EQ(session->transcript().find(mouseOn), session->transcript().rfind(mouseOn)) << "on once";
        // libvterm answers the question itself, as xterm, kitty and foot do.
        ASSERT_TRUE(session->waitFor([](const VtermScreen& shown) { return shown.isMouseReporting(); },
                                     "the reports on once answered"));
        session->click(itemRow(2), 15);
        EXPECT_TRUE(waitForPicture(*session, mainScreen(2), caps, "item 2 clicked"));
        session->pressKey(VTERM_KEY_ESCAPE);
        expectExitStatus(session->waitExit(), 0);
        EXPECT_FALSE(session->screen().isMouseReporting());
    }
    {
        SCOPED_TRACE("vt100");
        PtyOptions options = trueColour();
        options.environment["TERM"] = "vt100";
        options.environment["COLORTERM"] = std::nullopt;
        const TerminalCapabilities caps = detectCapabilities("vt100", {}, true);
        auto session = startShell(options);
        ASSERT_TRUE(waitForPicture(*session, mainScreen(1), caps, "the main screen"));
        session->write("\x1B[?1000;2$y");
        session->pressKey(VTERM_KEY_DOWN);
        ASSERT_TRUE(waitForPicture(*session, mainScreen(2), caps, "item 2"));
        EXPECT_FALSE(session->screen().isMouseReporting());
        EXPECT_EQ(session->transcript().find(query), std::string::npos);
        EXPECT_EQ(session->transcript().find(mouseOn), std::string::npos);
        session->pressKey(VTERM_KEY_ESCAPE);
        expectExitStatus(session->waitExit(), 0);
    }
}

TEST(EndToEndMouse, NoMouseLeavesTheTerminalsMouseAlone)
{
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path().empty());
    writeWaitingUtility(scratch.path());
    PtyOptions options = withPathFirst(scratch.path());
    options.environment["LCD_TEST_GO"] = scratch.path() + "/go";
    auto session = startShellWith({"--no-mouse"}, options);
    VtermScreen& terminal = session->screen();
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
    EXPECT_FALSE(terminal.isMouseReporting());
    EXPECT_EQ(terminal.sentForClick(9, 15), "");
    // Reports sent all the same (by a terminal that ignores the modes) act
    // nowhere.
    session->write("\x1B[<0;15;9M\x1B[<0;15;9m");
    session->pressKey(VTERM_KEY_DOWN);
    ASSERT_TRUE(waitForPicture(*session, mainScreen(2), ColourDepth::direct, "item 2 by its key"));
    session->pressKey(VTERM_KEY_UP);
    ASSERT_TRUE(launchFromDisplayPanel(*session));
    std::ofstream(scratch.path() + "/go");
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen again"));
    EXPECT_FALSE(terminal.isMouseReporting());
    session->pressKey(VTERM_KEY_ESCAPE);
    expectExitStatus(session->waitExit(), 0);
    EXPECT_EQ(session->transcript().find(mouseOn), std::string::npos);
}

}  // namespace
