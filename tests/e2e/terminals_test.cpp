// The built shell on terminals other than xterm-256color, at sizes down to
// 80 x 24, and around launched utilities that leave modes on or write more
// than a line: what a user of each would see.

#include "console/model/key_string.h"
#include "console/posix/terminfo_facts.h"
#include "support/figures.h"
#include "support/menu_walks.h"
#include "support/pty_session.h"
#include "support/screen_waits.h"
#include "support/shell_session.h"
#include "support/terminfo_directory.h"

#include "console/vt/terminal_presenter.h"
#include "support/picture.h"

#include <gtest/gtest.h>

#include <string>

#include <vterm.h>
#include <vterm_keycodes.h>

namespace {

// The VGA colours as the theme's 16, as a user who set them up would have.
void vgaTheme(VtermScreen& terminal)
{
    terminal.useVgaTextColours(false);
}

void vgaThemeBoldBright(VtermScreen& terminal)
{
    terminal.useVgaTextColours(true);
}

// The rows of the emulator that show `text`, 1-based, top to bottom.
std::vector<int> rowsShowing(const VtermScreen& terminal, const std::string& text)
{
    std::vector<int> rows;
    for (int row = 1; row <= terminal.rows(); ++row)
        if (terminal.picture(row, row).find(text) != std::string::npos)
            rows.push_back(row);
    return rows;
}

// From the main screen, "LCD Border" and then "LCD Border ON": the LCD-only
// bracket of three launches.
bool chooseBorderOn(PtySession& session)
{
    if (!openPanel(session, 3, "LCD Border ON"))
        return false;
    session.pressKey(VTERM_KEY_ENTER);
    return true;
}

// The shell on a terminal of 20 x 60, showing the notice that it is too
// small, with a scripted lcd in `directory` that logs each command line to
// `log`; null, with a test failure, if the notice never shows.
std::unique_ptr<PtySession> startOnTheSmallNotice(const std::string& directory, const std::string& log)
{
    writeScript(directory + "/lcd", "printf '%s\\n' \"$*\" >> '" + log + "'\n");
    PtyOptions options = withPathFirst(directory);
    options.rows = 20;
    options.columns = 60;
    auto session = startShell(options);
    if (!session->waitFor([](const VtermScreen& shown) { return showsText(shown, "lcdshell needs"); },
                          "the notice that the terminal is too small"))
        return nullptr;
    return session;
}

}  // namespace

TEST(EndToEndTerminals, EachTerminalShowsTheMenuOpensAPanelAndLeaves)
{
    const struct {
        const char* term;
        ColourDepth depth;  // the level the picture is checked at
        std::function<void(VtermScreen&)> setUp;
        bool altScreen;
        bool hidesCursor;
    } cases[] = {
        {"xterm-256color", ColourDepth::indexed256, {}, true, true},
        {"xterm-88color", ColourDepth::indexed88, {}, true, true},
        {"xterm-16color", ColourDepth::ansi16, vgaTheme, true, true},
        {"xterm", ColourDepth::ansi8, vgaThemeBoldBright, true, true},
        {"linux", ColourDepth::ansi8, vgaThemeBoldBright, false, true},
        {"screen-256color", ColourDepth::indexed256, {}, true, true},
        {"tmux-256color", ColourDepth::indexed256, {}, true, true},
        // Its alternate screen is mode 47, which libvterm does not have.
        {"xterm-mono", ColourDepth::none, {}, false, false},
        {"vt100", ColourDepth::none, {}, false, false},
        {"lcdshell-no-such-terminal", ColourDepth::none, {}, false, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.term);
        PtyOptions options;
        options.environment["TERM"] = row.term;
        options.setUpScreen = row.setUp;
        auto session = startShell(options);
        VtermScreen& terminal = session->screen();
        TerminalCapabilities caps = terminfoCapabilities(row.term).value_or(vt100Capabilities());
        caps.depth = row.depth;
        ASSERT_TRUE(waitForPicture(*session, mainScreen(1), caps, "the main screen"));
        EXPECT_EQ(terminal.isAltScreen(), row.altScreen);
        EXPECT_EQ(terminal.isCursorVisible(), !row.hidesCursor);
        session->waitQuiet(settled);
        report((std::string("first frame bytes, TERM=") + row.term).c_str(),
               static_cast<long long>(session->received()), "bytes");

        const std::size_t beforeDown = session->received();
        session->pressKey(VTERM_KEY_DOWN);
        ASSERT_TRUE(waitForPicture(*session, mainScreen(2), caps, "item 2 highlighted"));
        session->waitQuiet(settled);
        report((std::string("Down bytes, TERM=") + row.term).c_str(),
               static_cast<long long>(session->received() - beforeDown), "bytes");

        session->pressKey(VTERM_KEY_ENTER);
        ASSERT_TRUE(waitForPicture(*session, choicePanelScreen(2, ChoicePanel::Panel::panelPosition), caps,
                                   "the panel-position panel"));
        if (row.depth == ColourDepth::none) {
            // The panel in reverse video, "Center align LCD" highlighted in
            // normal video, "Top align LCD" not.
            EXPECT_FALSE(terminal.isReverse(11, 41));
            EXPECT_FALSE(terminal.isReverse(11, 56));
            EXPECT_TRUE(terminal.isReverse(12, 41));
            EXPECT_EQ(mergedRegions(terminal, choicePanelScreen(2, ChoicePanel::Panel::panelPosition)), "");
        }
        session->pressKey(VTERM_KEY_ESCAPE);
        ASSERT_TRUE(waitForPicture(*session, mainScreen(1), caps, "the main screen again"));
        session->pressKey(VTERM_KEY_ESCAPE);
        expectExitStatus(session->waitExit(), 0);
        expectTerminalRestored(*session);
        EXPECT_EQ(terminal.picture(5, 5), "Returning to OS...");
    }
}

TEST(EndToEndTerminals, ALocaleNamedButNotInstalledStillMeansUtf8)
{
    PtyOptions options = trueColour();
    options.environment["LC_ALL"] = "xx_YY.UTF-8";
    options.environment["LANG"] = std::nullopt;
    auto session = startShell(options);
    EXPECT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen in UTF-8", true));
}

TEST(EndToEndSizes, EightyByTwentyFourShowsTheWholePicture)
{
    PtyOptions options = trueColour();
    options.rows = 24;
    auto session = startShell(options);
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen on 24 rows"));
    EXPECT_FALSE(showsText(session->screen(), "needs"));
    EXPECT_EQ(session->screen().scrolledLines(), 0);
    session->pressKey(VTERM_KEY_DOWN);
    EXPECT_TRUE(waitForPicture(*session, mainScreen(2), ColourDepth::direct, "item 2 highlighted on 24 rows"));
}

TEST(EndToEndSizes, KeysPressedOnTheTooSmallNoticeChangeNothing)
{
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path().empty());
    const std::string log = scratch.path() + "/log";
    auto session = startOnTheSmallNotice(scratch.path(), log);
    ASSERT_TRUE(session);
    EXPECT_TRUE(showsText(session->screen(), "Ctrl-C leaves; other keys do nothing until it is larger."));

    // Enter twice: on the menu and then its panel that was never seen, a
    // bracket of three launches.
    session->pressKey(VTERM_KEY_DOWN);
    session->pressKey(VTERM_KEY_ENTER);
    session->pressKey(VTERM_KEY_ENTER);
    ASSERT_TRUE(waitUntil([&] { return session->unreadInput() == 0; }, "the shell has read the keys"));
    session->waitQuiet(settled);

    session->resize(25, 80);
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen as it was"));
    EXPECT_EQ(readFile(log), "");
}

// The notice names the one key that does something there: Ctrl-C leaves,
// with the terminal put back and the banner, as Esc leaves from the menu.
TEST(EndToEndSizes, CtrlCLeavesFromTheTooSmallNotice)
{
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path().empty());
    const std::string log = scratch.path() + "/log";
    auto session = startOnTheSmallNotice(scratch.path(), log);
    ASSERT_TRUE(session);
    EXPECT_TRUE(showsText(session->screen(), "Ctrl-C leaves"));

    session->pressKey(VTERM_KEY_ENTER);
    session->write("x\x1B");
    session->write(keys::ctrlC);
    expectExitStatus(session->waitExit(), 0);
    session->waitQuiet(settled);
    EXPECT_TRUE(showsText(session->screen(), "Returning to OS..."));
    EXPECT_FALSE(showsText(session->screen(), "lcdshell needs"));
    expectTerminalRestored(*session);
    EXPECT_EQ(readFile(log), "");
}

TEST(EndToEndStart, FramesAreAtomicWhereTheTerminalSaysItCan)
{
    auto session = startShell();
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
    EXPECT_EQ(countOf(session->transcript(), "\x1B[?2026$p"), 1u) << "asked once";
    // libvterm has no synchronized output and says so.
    EXPECT_EQ(countOf(session->transcript(), "\x1B[?2026h"), 0u);

    // A terminal that has it answers late, among the keys.
    session->write("\x1B[?2026;2$y");
    session->pressKey(VTERM_KEY_DOWN);
    ASSERT_TRUE(waitForPicture(*session, mainScreen(2), ColourDepth::direct, "item 2 highlighted, one Down"));
    session->waitQuiet(settled);
    const std::size_t beforeUp = session->received();
    session->pressKey(VTERM_KEY_UP);
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "item 1 highlighted again"));
    session->waitQuiet(settled);
    const std::string up = session->transcript().substr(beforeUp);
    EXPECT_EQ(up.rfind("\x1B[?2026h", 0), 0u) << "a frame begins with its mark";
    EXPECT_EQ(up.size() - up.rfind("\x1B[?2026l"), 8u) << "and ends with its end";
}

TEST(EndToEndLaunch, ModesAUtilityLeavesOnAreUndone)
{
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path().empty());
    // Scroll region, insert mode, origin mode, mouse reporting, bracketed
    // paste, the extended keyboard protocol, line drawing, application
    // keypad and cursor keys, left and right margins, 8-bit controls,
    // reverse screen, autowrap off, new-line mode and a bar cursor: all left
    // on, and the alternate screen left, as a curses program leaves it.
    writeScript(scratch.path() + "/lcd",
                "printf '\\033[5;15r\\033[4h\\033[?6h\\033[?1003h\\033[?2004h\\033[>1u\\033(0\\033=\\033[?1h'\n"
                "printf '\\033[?69h\\033[20;60s\\033 G\\033[?5h\\033[?7l\\033[20h\\033[6 q\\033[?1049l'\n");
    auto session = startShell(withPathFirst(scratch.path()));
    VtermScreen& terminal = session->screen();
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
    ASSERT_TRUE(chooseBorderOn(*session));
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen after the bracket"));
    // The mouse reports the shell's own: presses and releases, in the SGR form.
    EXPECT_EQ(terminal.mouseMode(), VTERM_PROP_MOUSE_CLICK);
    EXPECT_EQ(terminal.sentForClick(9, 15), "\x1B[<0;15;9M\x1B[<0;15;9m");
    EXPECT_FALSE(terminal.isApplicationKeypad());
    EXPECT_FALSE(terminal.isApplicationCursorKeys());
    EXPECT_FALSE(terminal.sendsEightBitControls());
    EXPECT_FALSE(terminal.isReverseScreen());
    EXPECT_TRUE(terminal.isAltScreen());
    // Three brackets: none of their repaints goes to the scrollback.
    for (int bracket = 2; bracket <= 3; ++bracket) {
        ASSERT_TRUE(chooseBorderOn(*session));
        ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen after a bracket"));
    }
    EXPECT_EQ(terminal.scrolledLines(), 0);
    session->pressKey(VTERM_KEY_DOWN);
    ASSERT_TRUE(waitForPicture(*session, mainScreen(2), ColourDepth::direct, "item 2 highlighted"));

    session->pressKey(VTERM_KEY_ESCAPE);
    expectExitStatus(session->waitExit(), 0);
    expectTerminalRestored(*session);
    EXPECT_FALSE(terminal.isMouseReporting());
    EXPECT_FALSE(terminal.isApplicationKeypad());
    // What the next program writes lands where it says: no scroll region,
    // no origin mode, no insert mode, no line drawing.
    terminal.feed("\x1B[15;1H\n\x1B[24;1HAB\x1B[24;1Hqx");
    EXPECT_EQ(terminal.cursorRow(), 24);
    EXPECT_EQ(terminal.picture(24, 24), "qx");
    terminal.feed("\x1B[15;1H\n");
    EXPECT_EQ(terminal.cursorRow(), 16);
    EXPECT_EQ(terminal.cursorColumn(), 1);
    // No margins, autowrap on, a line feed that keeps its column, the screen
    // the right way round.
    terminal.feed("\x1B[10;59HABCD\x1B[12;79HEFG\x1B[14;10H\n");
    EXPECT_EQ(terminal.text(10, 62), "D");
    EXPECT_EQ(terminal.text(13, 1), "G");
    EXPECT_EQ(terminal.cursorColumn(), 10);
    EXPECT_FALSE(terminal.isReverseScreen());
    EXPECT_FALSE(terminal.sendsEightBitControls());
}

// A utility that makes the shared terminal non-blocking would leave the
// next program's reads failing with EAGAIN.
TEST(EndToEndLaunch, TheTerminalsFileFlagsComeBack)
{
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path().empty());
    const std::string log = scratch.path() + "/log";
    const std::string report =
        "perl -MFcntl -e 'print((fcntl(STDIN, F_GETFL, 0) & O_NONBLOCK) ? \"nonblocking\\n\" : "
        "\"blocking\\n\")' >> '" +
        log + "'";
    writeScript(scratch.path() + "/lcd",
                "case \"$*\" in\n"
                "'display lcd') perl -MFcntl -e 'fcntl(STDIN, F_SETFL, fcntl(STDIN, F_GETFL, 0) | O_NONBLOCK)' ;;\n"
                "'lcdborder on') " +
                    report +
                    " ;;\n"
                    "esac\n");
    PtyOptions options = withPathFirst(scratch.path());
    PtySession session({"/bin/sh", "-c", "\"$0\"; " + report, LCDSHELL_PATH}, options);
    ASSERT_TRUE(waitForPicture(session, mainScreen(1), ColourDepth::direct, "the main screen"));
    ASSERT_TRUE(chooseBorderOn(session));
    ASSERT_TRUE(waitForPicture(session, mainScreen(1), ColourDepth::direct, "the main screen after the bracket"));
    // The second launch of the bracket, then the program after the shell.
    session.pressKey(VTERM_KEY_ESCAPE);
    expectExitStatus(session.waitExit(), 0);
    EXPECT_EQ(readFile(log), "blocking\nblocking\n");
}

// xterm with 8-bit controls on sends Down as 0x9B B; outside UTF-8 that is
// Down, and Enter then opens the second item's panel.
TEST(EndToEndTerminals, EightBitArrowsMoveTheMenuOutsideUtf8)
{
    PtyOptions options = trueColour();
    options.environment["LANG"] = options.environment["LC_ALL"] = "C";
    auto session = startShell(options);
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen", false));
    session->write(
        "\x9b"
        "B");
    ASSERT_TRUE(waitForPicture(*session, mainScreen(2), ColourDepth::direct, "item 2 highlighted", false));
    session->write(
        "\x8f"
        "A");
    EXPECT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "item 1 highlighted again", false));
}

// Entries under TERMINFO that would hang, grow without end or break the
// shell: it starts on the VT100's set instead and says so in one line.
TEST(EndToEndStart, AHostileEntryGivesTheVt100sAndOneLine)
{
    TerminfoDirectory database;
    database.addFifo("hostile-fifo");
    database.addLink("hostile-zero", "/dev/zero");
    database.addEntry("hostile-long", "xterm-256color", {{"rmcup", "\x1b[?1049l" + std::string(600, 'x')}});
    for (const char* term : {"hostile-fifo", "hostile-zero", "hostile-long"}) {
        for (bool utf8 : {true, false}) {
            SCOPED_TRACE(std::string(term) + (utf8 ? " in UTF-8" : " without UTF-8"));
            PtyOptions options;
            options.environment["TERM"] = term;
            options.environment["TERMINFO"] = database.path();
            if (!utf8)
                options.environment["LANG"] = options.environment["LC_ALL"] = "C";
            options.errorToPipe = true;
            auto session = startShell(options);
            TerminalCapabilities caps = vt100Capabilities();
            caps.utf8 = utf8;
            ASSERT_TRUE(waitForPicture(*session, mainScreen(1), caps, "the main screen"));
            session->pressKey(VTERM_KEY_ESCAPE);
            expectExitStatus(session->waitExit(), 0);
            const std::string& error = session->pipedError();
            EXPECT_EQ(error.rfind("lcdshell: ", 0), 0u) << error;
            EXPECT_EQ(countOf(error, "\n"), 1u) << error;
        }
    }
}

TEST(EndToEndLaunch, OutputOfABracketsLaunchesFollowsOn)
{
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path().empty());
    // Each launch writes a line; the last waits to be looked at.
    writeScript(scratch.path() + "/lcd",
                "printf 'said: %s\\n' \"$*\"\n"
                "[ \"$*\" = 'display simul' ] || exit 0\n"
                "while [ ! -e \"$LCD_TEST_GO\" ]; do sleep 0.01; done\n");
    PtyOptions options = withPathFirst(scratch.path());
    options.environment["LCD_TEST_GO"] = scratch.path() + "/go";
    auto session = startShell(options);
    VtermScreen& terminal = session->screen();
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
    ASSERT_TRUE(chooseBorderOn(*session));
    ASSERT_TRUE(session->waitFor([](const VtermScreen& shown) { return showsText(shown, "said: display simul"); },
                                 "the third launch's line"));

    const std::vector<int> first = rowsShowing(terminal, "said: display lcd");
    const std::vector<int> second = rowsShowing(terminal, "said: lcdborder on");
    const std::vector<int> third = rowsShowing(terminal, "said: display simul");
    ASSERT_EQ(first.size(), 1u) << terminal.picture(1, 25);
    ASSERT_EQ(second.size(), 1u) << terminal.picture(1, 25);
    ASSERT_EQ(third.size(), 1u) << terminal.picture(1, 25);
    EXPECT_EQ(second[0], first[0] + 1);
    EXPECT_EQ(third[0], second[0] + 1);

    writeScript(scratch.path() + "/go", "");
    EXPECT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen after the bracket"));
}
