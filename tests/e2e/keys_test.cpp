// The built shell in a pseudo-terminal fed the keys a terminal sends with
// modifiers or in the kitty keyboard protocol (left on by a utility or a
// program that crashed): each acts as the PC key it is, and what is typed at
// a prompt reaches the utility as typed.

#include "support/menu_walks.h"
#include "support/picture.h"
#include "support/pty_session.h"
#include "support/screen_waits.h"
#include "support/shell_session.h"

#include "console/vt/key_decoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <vterm_keycodes.h>

namespace {

const std::string shiftDown = "\x1B[1;2B";
const std::string shiftUp = "\x1B[1;2A";

std::string times(const std::string& bytes, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += bytes;
    return out;
}

}  // namespace

TEST(Keys, EscInTheKittyProtocolOrAsAnOtherKeyLeavesTheMenu)
{
    const struct {
        const char* name;
        std::string bytes;
    } forms[] = {
        {"kitty", "\x1B[27u"},
        {"kitty, a press reported as one", "\x1B[27;1:1u"},
        {"kitty, with Num Lock on", "\x1B[27;129u"},
        {"xterm's modifyOtherKeys, with Shift", "\x1B[27;2;27~"},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        auto session = startShell();
        ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
        session->write(form.bytes);
        const std::optional<int> status = session->waitExit();
        ASSERT_TRUE(status) << "the shell is still running";
        expectExitStatus(status, 0);
        expectTerminalRestored(*session);
        EXPECT_TRUE(showsText(session->screen(), "Returning to OS...")) << session->screen().picture(1, 25);
    }
}

// From item 3, each form is sent twice and then a plain arrow the other way:
// ignored, it leaves the arrow one step from item 3; taken for an arrow, it
// never shows that item on the way.
TEST(Keys, CtrlAndAltWithAnArrowLeaveTheMenuWhereItIsAndShiftMovesIt)
{
    const struct {
        const char* name;
        std::string bytes;
        bool down;
    } forms[] = {
        {"Ctrl-Down", "\x1B[1;5B", true},
        {"Alt-Down", "\x1B[1;3B", true},
        {"Ctrl-Alt-Down", "\x1B[1;7B", true},
        {"Ctrl-Down, old xterm", "\x1BO5B", true},
        {"Ctrl-Down, rxvt", "\x1BOb", true},
        {"Ctrl-Up", "\x1B[1;5A", false},
        {"Alt-Up", "\x1B[1;3A", false},
        {"Ctrl-Up in the kitty protocol, with its release", "\x1B[1;5:1A\x1B[1;5:3A", false},
        {"Alt-Down, rxvt", "\x1B\x1B[B", true},
        {"Alt-Up, rxvt", "\x1B\x1B[A", false},
        {"Alt-Down, rxvt with application cursor keys", "\x1B\x1BOB", true},
        {"Ctrl-Down after the ESC of Alt", "\x1B\x1B[1;5B", true},
        {"keypad Down in the kitty protocol after the ESC of Alt", "\x1B\x1B[57420u", true},
    };
    auto session = startShell();
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
    session->write(shiftDown + shiftDown);
    ASSERT_TRUE(waitForPicture(*session, mainScreen(3), ColourDepth::direct, "item 3 after Shift-Down twice"));
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        session->write(times(form.bytes, 2) + (form.down ? "\x1B[A" : "\x1B[B"));
        ASSERT_TRUE(waitForPicture(*session, mainScreen(form.down ? 2 : 4), ColourDepth::direct,
                                   "one step from item 3"));
        session->write(form.down ? shiftDown : shiftUp);
        ASSERT_TRUE(waitForPicture(*session, mainScreen(3), ColourDepth::direct, "item 3 again"));
    }
    session->pressKey(VTERM_KEY_ESCAPE);
    expectExitStatus(session->waitExit(), 0);
}

TEST(Keys, CtrlAndAltWithAnArrowLeaveAPanelWhereItIs)
{
    auto session = startShell();
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
    ASSERT_TRUE(openCursorPanel(*session));
    session->write(shiftDown);
    ASSERT_TRUE(session->waitFor([](const VtermScreen& shown) { return shown.bg(11, 41) == 0x0000AAu; },
                                 "its second value highlighted"));
    // Taken for arrows they would reach the fourth value and come back to
    // the third, never the first.
    session->write("\x1B[1;5B\x1B[1;3B" + shiftUp);
    EXPECT_TRUE(session->waitFor([](const VtermScreen& shown) { return shown.bg(10, 41) == 0x0000AAu; },
                                 "its first value highlighted"));
    session->pressKey(VTERM_KEY_ESCAPE);
    EXPECT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen after Esc"));
}

TEST(Keys, CtrlCInTheKittyProtocolAtAPromptBreaks)
{
    const struct {
        const char* name;
        std::string bytes;
    } forms[] = {
        {"kitty", "\x1B[99;5u"},
        {"xterm's modifyOtherKeys", "\x1B[27;5;99~"},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        auto session = startShell();
        ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
        ASSERT_TRUE(openValuePrompt(*session, 6));
        session->write("42" + form.bytes);
        ASSERT_TRUE(session->waitFor(
            [](const VtermScreen& shown) {
                return shown.picture(14, 15) == "? 42*Break*\nHit any key to return to system";
            },
            "the break message"));
        session->write("x");
        expectExitStatus(session->waitExit(), 0);
        expectTerminalRestored(*session);
    }
}

#ifdef LCD_SIMULATOR_PATH

// What the simulator's log shows for the typed value: bare when the value is
// printable, in double quotes with control bytes as \xNN otherwise.
TEST(Keys, TypedTextReachesTheUtilityAsTyped)
{
    const struct {
        const char* name;
        std::string typed;
        std::string logged;
    } cases[] = {
        {"Tab between two digits", "1\t2", "lcd blinkrate \"1\\x092\""},
        {"Tab in the kitty protocol",
         "1\x1B[9u"
         "2",
         "lcd blinkrate \"1\\x092\""},
        {"digits in the kitty protocol's keypad", "\x1B[57400u\x1B[57409u\x1B[57401u", "lcd blinkrate 1.2"},
        {"a no-break space", "1\u00A02", "lcd blinkrate 1\u00A02"},
        {"code page text", "\u00e9\u2592", "lcd blinkrate \u00e9\u2592"},
        {"Alt-Left, rxvt, at the end of the line", "123\x1B\x1B[D4", "lcd blinkrate 1234"},
        {"Alt-A in the kitty protocol after the ESC of Alt", "1\x1B\x1B[97u2", "lcd blinkrate 12"},
        {"an SOS string", "\x1BXhello\x1B\\5", "lcd blinkrate 5"},
        {"a PM string", "\x1B^hello\x1B\\5", "lcd blinkrate 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        ASSERT_FALSE(scratch.path().empty());
        auto session = startShell(withSimulator(scratch));
        ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
        ASSERT_TRUE(openValuePrompt(*session, 6));
        session->write(c.typed + "\r");
        ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen again"));
        EXPECT_EQ(readFile(scratch.path() + "/log"), c.logged + "\n");
        session->pressKey(VTERM_KEY_ESCAPE);
        expectExitStatus(session->waitExit(), 0);
    }
}

// A terminal's answer, or a key, that comes in two reads a pause apart is
// still held together: none of it is typed.
TEST(Keys, ASequenceSplitByAPauseIsNeverTyped)
{
    const struct {
        const char* name;
        std::string before;
        std::string after;
    } cases[] = {
        {"the answer about synchronized output", "5\x1B[?", "2026;2$y"},
        {"a colour answer", "5\x1B]11;rgb:0000/", "0000/0000\x1B\\"},
        {"Ctrl-Left", "5\x1B[1;", "5D"},
        {"Alt-Left after the ESC of Alt", "5\x1B\x1B[1;", "3D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        ASSERT_FALSE(scratch.path().empty());
        auto session = startShell(withSimulator(scratch));
        ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
        ASSERT_TRUE(openValuePrompt(*session, 6));
        session->write(c.before);
        ASSERT_TRUE(session->waitFor([](const VtermScreen& shown) { return shown.picture(14, 14) == "? 5"; },
                                     "the digit typed"));
        // Longer than a lone Esc waits, well within what a sequence may take.
        session->waitQuiet(4 * KeyDecoder::escTimeout);
        session->write(c.after + "\r");
        ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen again"));
        EXPECT_EQ(readFile(scratch.path() + "/log"), "lcd blinkrate 5\n");
        session->pressKey(VTERM_KEY_ESCAPE);
        expectExitStatus(session->waitExit(), 0);
    }
}

#endif
