// The built shell in a pseudo-terminal asked to repaint with Ctrl-L after
// something else wrote over its picture: the whole picture comes back, as
// after a resize, and nothing else changes.

#include "support/figures.h"
#include "support/menu_walks.h"
#include "support/picture.h"
#include "support/pty_session.h"
#include "support/screen_waits.h"
#include "support/shell_session.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>

#include <vterm_keycodes.h>

namespace {

// Damages the terminal's picture behind the shell's back, sends Ctrl-L and compares what comes
// back with what stood there before. The menu test compares the bytes sent, through bytesFor(),
// with those of a resize; the panel and prompt tests compare the 25 rows of the picture. In all
// three the shell's output is left to settle before the damage goes in, since output still on its
// way would mix with it.
const char ctrlL[] = "\x0C";

// What another program's message or line noise leaves.
void spoil(VtermScreen& terminal)
{
    // This goes straight into the terminal, so the shell keeps believing its picture is intact.
    // The attributes are reset before the erase, or the cleared cells could take the shell's last
    // background colour. The cursor is left on row 22.
    terminal.feed("\x1B[m\x1B[2J\x1B[5;10Hmessage from root\x1B[12;44H#~!\x1B[22;2Hxxxxxxxxxxxxxxxx");
}

// The bytes the shell writes for `send`, once its output has settled.
std::string bytesFor(PtySession& session, const std::function<void()>& send)
{
    session.waitQuiet(settled);
    // The count of bytes so far doubles as the offset in the transcript where the answer to `send`
    // begins. Without the wait before it, late bytes of an earlier key would be counted in.
    const std::size_t before = session.received();
    send();
    session.waitQuiet(settled);
    return session.transcript().substr(before);
}

TEST(EndToEndRepaint, CtrlLPaintsTheMenuAnewAsAResizeDoes)
{
    auto session = startShell();
    VtermScreen& terminal = session->screen();
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
    session->pressKey(VTERM_KEY_DOWN);
    ASSERT_TRUE(waitForPicture(*session, mainScreen(2), ColourDepth::direct, "item 2"));

    // The size has not changed, so the signal alone makes the shell paint the same picture again:
    // the reference for Ctrl-L.
    const std::string resized = bytesFor(*session, [&] { session->sendSignal(SIGWINCH); });
    spoil(terminal);
    const std::string repainted = bytesFor(*session, [&] { session->write(ctrlL); });
    // Two empty strings would pass the comparison below.
    EXPECT_FALSE(repainted.empty());
    EXPECT_EQ(repainted, resized);
    report("bytes of Ctrl-L's repaint of the menu", static_cast<long long>(repainted.size()), "bytes");
    ASSERT_TRUE(waitForPicture(*session, mainScreen(2), ColourDepth::direct, "the menu painted anew"));
    // The selection stayed where it was.
    session->pressKey(VTERM_KEY_DOWN);
    EXPECT_TRUE(waitForPicture(*session, mainScreen(3), ColourDepth::direct, "item 3"));
}

TEST(EndToEndRepaint, CtrlLInAPanelKeepsItsHighlight)
{
    auto session = startShell();
    VtermScreen& terminal = session->screen();
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
    ASSERT_TRUE(openCursorPanel(*session, true));
    session->waitQuiet(settled);
    const std::string before = terminal.picture(1, 25);
    spoil(terminal);
    // Were the damage not visible, the wait below would succeed at once, with nothing repainted.
    ASSERT_NE(terminal.picture(1, 25), before);
    session->write(ctrlL);
    ASSERT_TRUE(session->waitFor([&](const VtermScreen& shown) { return shown.picture(1, 25) == before; },
                                 "the panel painted anew"));
    EXPECT_FALSE(terminal.isCursorVisible());
    session->pressKey(VTERM_KEY_ESCAPE);
    EXPECT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the panel closed"));
}

TEST(EndToEndRepaint, CtrlLAtThePromptKeepsWhatWasTyped)
{
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path().empty());
    writeScript(scratch.path() + "/lcd", "printf '%s\\n' \"$*\" >>\"$LCD_TEST_LOG\"\n");
    PtyOptions options = withPathFirst(scratch.path());
    options.environment["LCD_TEST_LOG"] = scratch.path() + "/log";
    auto session = startShell(options);
    VtermScreen& terminal = session->screen();
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
    ASSERT_TRUE(openValuePrompt(*session, 6));
    session->write("42");
    ASSERT_TRUE(session->waitFor([](const VtermScreen& shown) { return shown.picture(14, 14) == "? 42"; }, "42 typed"));
    // The editing place is now between the 4 and the 2, so a repaint that put the cursor at the
    // end of the text would be noticed.
    session->pressKey(VTERM_KEY_LEFT);
    session->waitQuiet(settled);
    const std::string before = terminal.picture(1, 25);
    const int row = terminal.cursorRow();
    const int col = terminal.cursorColumn();
    spoil(terminal);
    session->write(ctrlL);
    ASSERT_TRUE(session->waitFor([&](const VtermScreen& shown) { return shown.picture(1, 25) == before; },
                                 "the prompt painted anew"));
    EXPECT_TRUE(terminal.isCursorVisible());
    EXPECT_EQ(terminal.cursorRow(), row);
    EXPECT_EQ(terminal.cursorColumn(), col);
    // The line is as it was, the editing place too: 1 goes before the 2.
    session->write("1\r");
    // A lost editing place would give 421 and lost text 1. The whole log is compared, so a second
    // launch would fail too.
    ASSERT_TRUE(waitUntil([&] { return readFile(scratch.path() + "/log") == "blinkrate 412\n"; }, "the value run"));
    EXPECT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen again"));
}

}  // namespace
