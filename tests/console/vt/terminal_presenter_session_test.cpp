#include "console/vt/terminal_presenter.h"

#include "support/cell_look.h"
#include "support/picture.h"
#include "support/presenter_terminals.h"
#include "support/vterm_screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Control bytes spelled out, for a trace.
std::string printable(std::string_view bytes)
{
    std::string out;
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        if (code == 0x1b)
            out += "ESC ";
        else if (code < 0x20 || code >= 0x7f)
            out += "\\x" + std::string(1, "0123456789abcdef"[code >> 4]) + "0123456789abcdef"[code & 15] + ' ';
        else
            out += byte;
    }
    return out;
}

// Shows the main screen with the cursor in `shape` at row 14, column 3.
TextScreen withCursor(CursorShape shape)
{
    TextScreen screen = mainScreen(1);
    screen.locate(14, 3);
    screen.setCursorVisible(true);
    screen.setCursorShape(shape);
    return screen;
}

// What the user's shell writes next does not land on the picture: the
// picture has gone (the normal screen, or cleared), or the cursor is below it.
void expectPictureLeftBehind(const VtermScreen& vt)
{
    const bool shown = vt.picture(1, vt.rows()).find("Exit to DOS") != std::string::npos;
    EXPECT_TRUE(!shown || vt.cursorRow() > TextScreen::textAreaBottom) << vt.picture(1, vt.rows());
}

TEST(TerminalPresenter, TakingOverAndPuttingBackLeaveTheTerminalAsItWas)
{
    for (const CapabilitySet& set : capabilitySets()) {
        SCOPED_TRACE(set.name);
        TerminalPresenter presenter(set.caps);
        auto vt = terminalFor(set.caps);
        std::string bytes = presenter.start(true);
        const std::size_t query = bytes.find(TerminalPresenter::synchronizedOutputQuery);
        EXPECT_NE(query, std::string::npos);
        EXPECT_EQ(bytes.find(TerminalPresenter::synchronizedOutputQuery, query + 1), std::string::npos)
            << "asked more than once";
        const std::size_t identity = bytes.find(TerminalPresenter::identityQuery);
        EXPECT_NE(identity, std::string::npos);
        EXPECT_EQ(bytes.find(TerminalPresenter::identityQuery, identity + 1), std::string::npos)
            << "asked more than once";
        bytes += presenter.frame(withCursor(CursorShape::underline));
        EXPECT_EQ(lackingCapabilities(bytes, set.caps), std::vector<std::string>{});
        const std::string restore = presenter.restoreText(presenter.hasChangedCursorShape());
        EXPECT_EQ(lackingCapabilities(restore, set.caps, true), std::vector<std::string>{});
        vt->feed(bytes + restore);
        EXPECT_FALSE(vt->isAltScreen());
        expectPictureLeftBehind(*vt);
        EXPECT_TRUE(vt->isCursorVisible());
        EXPECT_EQ(vt->cursorShape(), VTERM_PROP_CURSORSHAPE_BLOCK);
        const int row = vt->cursorRow();
        const int col = vt->cursorColumn();
        vt->feed("q");
        EXPECT_EQ(vt->text(row, col), "q") << "still in the line-drawing set";
        EXPECT_EQ(vt->fg(row, col), VtermScreen::defaultColour);
        EXPECT_EQ(vt->bg(row, col), VtermScreen::defaultColour);
        EXPECT_FALSE(vt->isBold(row, col));
        EXPECT_FALSE(vt->isReverse(row, col));
    }
}

// The shell's mouse reports are on from the start to every way out, and
// off while a launched program has the terminal; never where the entry
// lacks the mouse (the VT100's) or is the Linux console's.
TEST(TerminalPresenter, MouseReportsOnlyWhileTheShellHasTheTerminal)
{
    for (const CapabilitySet& set : capabilitySets()) {
        const bool expected = set.caps.mouse;
        const std::string name = set.name;
        EXPECT_EQ(expected, name.find("vt100") == std::string::npos && name.find("linux") == std::string::npos &&
                                name != "unknown terminal")
            << name;
        for (const bool leaveWithBanner : {false, true}) {
            SCOPED_TRACE(name + (leaveWithBanner ? ", leaving with the banner" : ", restored"));
            TerminalPresenter presenter(set.caps);
            auto vt = terminalFor(set.caps);
            vt->feed(presenter.start(true) + presenter.frame(mainScreen(1)));
            EXPECT_EQ(vt->mouseMode(), expected ? VTERM_PROP_MOUSE_CLICK : VTERM_PROP_MOUSE_NONE);
            vt->feed(presenter.handOver(mainScreen(1)));
            EXPECT_FALSE(vt->isMouseReporting()) << "the utility gets the terminal without the reports";
            // Where the entry has xterm's modes, whatever a utility left on
            // is reset.
            if (set.caps.xtermModes)
                vt->feed("\x1b[?1003h");
            vt->feed(presenter.takeBack() + presenter.frame(mainScreen(1)));
            EXPECT_EQ(vt->mouseMode(), expected ? VTERM_PROP_MOUSE_CLICK : VTERM_PROP_MOUSE_NONE);
            vt->feed(leaveWithBanner ? presenter.leave(mainScreen(1)) : presenter.restoreText(false));
            EXPECT_FALSE(vt->isMouseReporting());
        }
    }
}

// Where the entry does not say, the shell asks, and turns the reports on
// once the terminal answers that it has them; they are then on and off as
// where the entry says.
TEST(TerminalPresenter, MouseReportsOnceTheTerminalSaysItHasThem)
{
    TerminalCapabilities caps = vt100Capabilities();
    ASSERT_TRUE(caps.askMouse);
    TerminalPresenter presenter(caps);
    auto vt = terminalFor(caps);
    const std::string started = presenter.start(true);
    EXPECT_NE(started.find(TerminalPresenter::mouseQuery), std::string::npos);
    EXPECT_EQ(presenter.start(false).find(TerminalPresenter::mouseQuery), std::string::npos) << "asked once";
    vt->feed(started + presenter.frame(mainScreen(1)));
    EXPECT_FALSE(vt->isMouseReporting());
    const std::string restoreBefore = presenter.restoreText(false);

    vt->feed(presenter.useMouse());
    EXPECT_EQ(vt->mouseMode(), VTERM_PROP_MOUSE_CLICK);
    EXPECT_EQ(presenter.useMouse(), "") << "turned on once";
    vt->feed(presenter.handOver(mainScreen(1)));
    EXPECT_FALSE(vt->isMouseReporting());
    vt->feed(presenter.takeBack());
    EXPECT_EQ(vt->mouseMode(), VTERM_PROP_MOUSE_CLICK);
    // The restore text is fixed before the answer comes, so it turns the
    // reports off in case.
    EXPECT_EQ(presenter.restoreText(false), restoreBefore);
    vt->feed(restoreBefore);
    EXPECT_FALSE(vt->isMouseReporting());

    TerminalPresenter xterm(xtermCapabilities());
    EXPECT_EQ(xterm.start(true).find(TerminalPresenter::mouseQuery), std::string::npos);
    EXPECT_EQ(xterm.useMouse(), "");
}

// A launched program writes where the shell's cursor is; the next one of a
// bracket where the last stopped; and whatever modes they leave on, the
// next frame shows the picture.
TEST(TerminalPresenter, LaunchesFollowOnAndModesLeftOnAreReset)
{
    for (const CapabilitySet& set : capabilitySets()) {
        SCOPED_TRACE(set.name);
        TerminalPresenter presenter(set.caps);
        auto vt = terminalFor(set.caps);
        const TextScreen screen = withCursor(CursorShape::underline);
        vt->feed(presenter.start(false) + presenter.frame(mainScreen(2)));
        vt->feed(presenter.handOver(screen));
        EXPECT_TRUE(vt->isCursorVisible());
        EXPECT_EQ(vt->cursorRow(), 14);
        EXPECT_EQ(vt->cursorColumn(), 3);
        vt->feed("one\r\n\x1b[5;15r\x1b[?6h\x1b[4h\x1b(0\x1b[3;2H");
        const int row = vt->cursorRow();
        const int col = vt->cursorColumn();
        const std::string takenBack = presenter.takeBack();
        vt->feed(takenBack);
        if (set.caps.hideCursor) {
            EXPECT_FALSE(vt->isCursorVisible());
        }
        EXPECT_EQ(vt->cursorRow(), row) << "resets that move the cursor wait for the frame";
        vt->feed(presenter.handOver(screen));
        EXPECT_EQ(vt->cursorRow(), row);
        EXPECT_EQ(vt->cursorColumn(), col);
        vt->feed("two");
        vt->feed(presenter.takeBack());
        const TextScreen after = mainScreen(1);
        vt->feed(presenter.frame(after));
        expectShows(*vt, after, set.caps);
        EXPECT_EQ(lackingCapabilities(takenBack, set.caps, true), std::vector<std::string>{});
    }
}

// The terminal lost what came after a hand-over (the take-back and the
// frame after it, flushed for an interrupt key): what is sent again gives
// it the picture, the hidden cursor and the shell's mouse reports.
TEST(TerminalPresenter, WhatTheTerminalLostAfterALaunchIsSentAgain)
{
    for (const CapabilitySet& set : capabilitySets()) {
        SCOPED_TRACE(set.name);
        TerminalPresenter presenter(set.caps);
        auto vt = terminalFor(set.caps);
        vt->feed(presenter.start(false) + presenter.frame(mainScreen(2)));
        vt->feed(presenter.handOver(mainScreen(2)));
        vt->feed("lcd: border on\r\n");
        const bool mouse = vt->isMouseReporting();
        const std::string lost = presenter.takeBack() + presenter.frame(mainScreen(1));
        EXPECT_FALSE(lost.empty());
        vt->feed(presenter.resendLost() + presenter.frame(mainScreen(1)));
        // The cursor hidden too: the main screen shows none.
        expectShows(*vt, mainScreen(1), set.caps);
        EXPECT_EQ(vt->isMouseReporting(), set.caps.mouse);
        EXPECT_FALSE(mouse) << "the utility had the terminal's own mouse";
    }
}

// What a utility may leave changed on xterm, and how the user would notice
// it: each must be undone by the frame after the take-back, and again by
// the restore text, as if the shell had been ended by a signal.
TEST(TerminalPresenter, TakingBackAndRestoringUndoWhatAUtilityLeft)
{
    const struct {
        const char* name;
        const char* left;
        std::function<bool(VtermScreen&)> undone;
    } cases[] = {
        {"left and right margins", "\x1b[?69h\x1b[20;60s",
         [](VtermScreen& vt) {
             vt.feed("\x1b[5;59HABCD");
             return vt.text(5, 62) == "D";
         }},
        {"8-bit controls", "\x1b G", [](VtermScreen& vt) { return !vt.sendsEightBitControls(); }},
        {"reverse screen", "\x1b[?5h", [](VtermScreen& vt) { return !vt.isReverseScreen(); }},
        {"autowrap off", "\x1b[?7l",
         [](VtermScreen& vt) {
             vt.feed("\x1b[5;79HABC");
             return vt.text(6, 1) == "C";
         }},
        {"new-line mode", "\x1b[20h",
         [](VtermScreen& vt) {
             vt.feed("\x1b[5;10H\n");
             return vt.cursorColumn() == 10;
         }},
    };
    const TerminalCapabilities caps = entry("xterm-256color");
    const TextScreen screen = withCursor(CursorShape::underline);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        for (bool restored : {false, true}) {
            SCOPED_TRACE(restored ? "restore text" : "frame after the take-back");
            TerminalPresenter presenter(caps);
            auto vt = terminalFor(caps);
            vt->feed(presenter.start(false));
            vt->feed(presenter.frame(mainScreen(1)));
            vt->feed(presenter.handOver(screen));
            vt->feed(row.left);
            vt->feed(presenter.takeBack());
            vt->feed(presenter.frame(mainScreen(2)));
            expectShows(*vt, mainScreen(2), caps);
            if (restored)
                vt->feed(presenter.restoreText(presenter.hasChangedCursorShape()));
            EXPECT_TRUE(row.undone(*vt));
        }
    }
}

// A curses program leaves the alternate screen; the shell's next frame goes
// back to it rather than into the scrollback, and a cursor shape the
// program set is put back on the way out.
TEST(TerminalPresenter, TheScreenAndCursorShapeAUtilityChangedComeBack)
{
    for (const CapabilitySet& set : capabilitySets()) {
        // xterm-mono's alternate screen is mode 47, which libvterm lacks.
        if (set.caps.enterAlternate != "\x1b[?1049h")
            continue;
        SCOPED_TRACE(set.name);
        TerminalPresenter presenter(set.caps);
        auto vt = terminalFor(set.caps);
        vt->feed(presenter.start(false));
        vt->feed(presenter.frame(mainScreen(1)));
        vt->feed(presenter.handOver(mainScreen(1)));
        vt->feed(set.caps.leaveAlternate + "\x1b[6 q");
        ASSERT_FALSE(vt->isAltScreen());
        vt->feed(presenter.takeBack());
        vt->feed(presenter.frame(mainScreen(2)));
        EXPECT_TRUE(vt->isAltScreen());
        expectShows(*vt, mainScreen(2), set.caps);
        EXPECT_EQ(vt->scrolledLines(), 0);
        vt->feed(presenter.leave(exitBanner()));
        EXPECT_FALSE(vt->isAltScreen());
        if (set.caps.cursorShape) {
            EXPECT_EQ(vt->cursorShape(), VTERM_PROP_CURSORSHAPE_BLOCK);
        }
    }
}

// What libvterm cannot show: the title, the palette, the character
// encoding and the 8-bit controls as each terminal takes their resets, and
// the end of a frame a signal may have cut short. The ESC forms go to no
// terminal known to print them (urxvt under an xterm entry).
TEST(TerminalPresenter, EachTerminalGetsTheResetsItsEntryOrFamilyHas)
{
    const std::vector<std::string> xtermOnly = {
        "\x1b[?69l", "\x1b F", "\x1b[?5l", "\x1b[20l", "\x1b]110\x07", "\x1b]111\x07", "\x1b[23;0;0t\x1b[22;0;0t"};
    const struct {
        const char* name;
        TerminalCapabilities caps;
        std::vector<std::string> sent;
        std::vector<std::string> notSent;
        bool saidXterm = true;
    } cases[] = {
        // clang-format off
        {"xterm-256color", entry("xterm-256color"),
         {"\x1b[?69l", "\x1b F", "\x1b[?5l", "\x1b[?7h", "\x1b[20l", "\x1b]104\x07", "\x1b]110\x07", "\x1b]111\x07",
          "\x1b]112\x07", "\x1b%G", "\x1b[23;0;0t\x1b[22;0;0t", "\x1b[<99u"},
         {}},
        {"xterm-256color without UTF-8", entry("xterm-256color", false), {"\x1b[?69l", "\x1b F"}, {"\x1b%G"}},
        {"xterm-256color, a terminal that prints ESC forms", entry("xterm-256color"), {"\x1b[?69l", "\x1b[20l"},
         {"\x1b F", "\x1b%G"}, false},
        {"linux", entry("linux"), {"\x1b[?7h", "\x1b]R"}, xtermOnly},
        {"tmux-256color", entry("tmux-256color"), {"\x1b]112\x07"}, xtermOnly},
        {"vt100", entry("vt100"), {"\x1b[?7h"}, xtermOnly},
        // clang-format on
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TerminalPresenter presenter(row.caps);
        const std::string start = presenter.start(false);
        presenter.useQuirks(told(row.caps, &TerminalQuirks::xtermEscForms, row.saidXterm));
        presenter.handOver(mainScreen(1));
        const std::string takenBack = presenter.takeBack();
        const std::string restore = presenter.restoreText(false);
        for (const std::string& bytes : row.sent) {
            SCOPED_TRACE(printable(bytes));
            EXPECT_NE(takenBack.find(bytes), std::string::npos);
            EXPECT_NE(restore.find(bytes == "\x1b[23;0;0t\x1b[22;0;0t" ? "\x1b[23;0;0t" : bytes), std::string::npos);
        }
        for (const std::string& bytes : row.notSent) {
            SCOPED_TRACE(printable(bytes));
            EXPECT_EQ(takenBack.find(bytes), std::string::npos);
            EXPECT_EQ(restore.find(bytes), std::string::npos);
        }
        const bool titleStack = std::string_view(row.name).starts_with("xterm");
        EXPECT_EQ(start.find("\x1b[22;0;0t") != std::string::npos, titleStack);
        // The title comes back once the screen it was pushed with is left.
        if (titleStack) {
            EXPECT_GT(restore.find("\x1b[23;0;0t"), restore.find(row.caps.leaveAlternate));
        }
        EXPECT_EQ(restore.rfind("\x1b[?2026l", 0), 0u) << "a frame cut short ends first";
    }
}

// The job stops while a launched program runs: the user's shell gets its
// own screen, and once continued the program the shell's screen again.
TEST(TerminalPresenter, AStopDuringALaunchGivesTheUserItsScreenAndTakesItBack)
{
    for (const CapabilitySet& set : capabilitySets()) {
        SCOPED_TRACE(set.name);
        TerminalPresenter presenter(set.caps);
        auto vt = terminalFor(set.caps);
        vt->feed(presenter.start(false) + presenter.frame(mainScreen(1)));
        // libvterm lacks the alternate screen of some entries (mode 47).
        const bool alternate = vt->isAltScreen();
        vt->feed(presenter.handOver(withCursor(CursorShape::underline)));
        vt->feed("\x1b[31mlcd: waiting\r\n");
        const std::string stopped = presenter.launchStopped();
        vt->feed(stopped);
        EXPECT_FALSE(vt->isAltScreen());
        expectPictureLeftBehind(*vt);
        vt->feed("$ ");
        EXPECT_EQ(vt->fg(vt->cursorRow(), vt->cursorColumn() - 1), VtermScreen::defaultColour);
        const std::string continued = presenter.launchContinued();
        vt->feed(continued);
        EXPECT_EQ(vt->isAltScreen(), alternate);
        EXPECT_EQ(lackingCapabilities(stopped + continued, set.caps, true), std::vector<std::string>{});
        vt->feed(presenter.takeBack() + presenter.frame(mainScreen(1)));
        expectShows(*vt, mainScreen(1), set.caps);
    }
}

TEST(TerminalPresenter, LeavingPutsTheBannerOnTheNormalScreen)
{
    const TextScreen banner = exitBanner();
    for (const CapabilitySet& set : capabilitySets()) {
        SCOPED_TRACE(set.name);
        TerminalPresenter presenter(set.caps);
        auto vt = terminalFor(set.caps);
        const std::string bytes =
            presenter.start(false) + presenter.frame(withCursor(CursorShape::block)) + presenter.leave(banner);
        vt->feed(bytes);
        EXPECT_EQ(lackingCapabilities(bytes, set.caps, true), std::vector<std::string>{});
        EXPECT_FALSE(vt->isAltScreen());
        EXPECT_TRUE(vt->isCursorVisible());
        EXPECT_EQ(vt->cursorShape(), VTERM_PROP_CURSORSHAPE_BLOCK);
        EXPECT_EQ(vt->picture(1, 6), picture(banner, 1, 5) + "\n");
        EXPECT_EQ(vt->cursorRow(), 6);
        EXPECT_EQ(vt->cursorColumn(), 1);
        // "Returning to OS..." in white (bright through bold at 8 colours).
        if (set.caps.depth != ColourDepth::none) {
            const CellLook white = expectedLook(banner, 5, 1, set.caps);
            EXPECT_EQ(vt->fg(5, 1), white.fg);
            EXPECT_EQ(vt->bg(5, 1), white.bg);
        }
        EXPECT_EQ(vt->fg(6, 1), VtermScreen::defaultColour);
    }
}

}  // namespace
