// Where the terminal's cursor rests once a frame has gone out: screen
// readers and braille displays follow it, so with the picture's cursor
// hidden it rests on the highlighted item or option, and at the value prompt
// where the typing goes. On a terminal that cannot hide it the same place
// shows the cursor without misleading.

#include "console/posix/terminfo_facts.h"
#include "support/picture.h"
#include "support/pty_session.h"
#include "support/screen_waits.h"
#include "support/shell_session.h"

#include "console/console.h"
#include "console/headless_backend.h"
#include "core/program_cycle.h"
#include "dialogs/colour_preview.h"
#include "support/key_script.h"

#include <gtest/gtest.h>

#include <string>

#include <vterm_keycodes.h>

namespace {

// What the display shows once the program has taken `script` and waits for
// the next key, as the program composes it. An Enter after it ends the line
// at a prompt, where the Esc that follows a script would only erase it.
TextScreen shownAfter(const KeyScript& script)
{
    HeadlessBackend backend(script + keys::enter);
    Console console(backend);
    try {
        ProgramCycle::run(console);
    } catch (const HeadlessBackend::ProcessEnded&) {
    }
    return backend.shownAtKey(script.size());
}

// The preview waits without reading the key, so it is composed on its own.
TextScreen colourPreview()
{
    HeadlessBackend backend;
    Console console(backend);
    ColourPreview::run(console);
    return console.screen();
}

// Types `script` at the terminal as the user would press the keys.
void press(PtySession& session, const KeyScript& script)
{
    for (const InputEvent& input : script) {
        const KeyString& key = input.key;
        if (key == keys::down)
            session.pressKey(VTERM_KEY_DOWN);
        else if (key == keys::up)
            session.pressKey(VTERM_KEY_UP);
        else if (key == keys::enter)
            session.pressKey(VTERM_KEY_ENTER);
        else
            session.write(key);
    }
}

}  // namespace

TEST(EndToEndFocus, TheCursorRestsOnTheHighlightOrWhereTheTypingGoes)
{
    const struct {
        const char* name;
        KeyScript script;
        bool preview;  // the screen is the colour preview's
        int row, col;
        bool cursorShown;  // by the picture: the value prompt's
    } screens[] = {
        {"the menu's first frame", {}, false, itemRow(1), 15, false},
        {"after Down", {keys::down}, false, itemRow(2), 15, false},
        {"the LCD Border panel", chooseItem(3), false, 11, 41, false},
        {"after Down in the panel", chooseItem(3) + keys::down, false, 12, 41, false},
        {"the panel after Down and Up", chooseItem(1) + keys::down + keys::down + keys::up, false, 11, 41, false},
        {"the value prompt", chooseItem(6), false, 14, 3, true},
        {"the value prompt with a value typed", chooseItem(6) + typed("42"), false, 14, 5, true},
        {"the colour preview", chooseItem(7) + typed("3\r"), true, 9, 1, false},
        {"the menu after the preview", chooseItem(7) + typed("3\r") + keys::down, false, itemRow(2), 15, false},
    };
    const struct {
        const char* term;
        ColourDepth depth;
        bool hidesCursor;
    } terminals[] = {
        {"xterm-256color", ColourDepth::indexed256, true},
        {"vt100", ColourDepth::none, false},
        {"xterm-mono", ColourDepth::none, false},
    };
    for (const auto& terminal : terminals) {
        for (const auto& screen : screens) {
            SCOPED_TRACE(std::string(screen.name) + ", TERM=" + terminal.term);
            PtyOptions options;
            options.environment["TERM"] = terminal.term;
            auto session = startShell(options);
            TerminalCapabilities caps = terminfoCapabilities(terminal.term).value_or(vt100Capabilities());
            caps.depth = terminal.depth;
            ASSERT_TRUE(waitForPicture(*session, shownAfter({}), caps, "the main screen"));
            press(*session, screen.script);
            const TextScreen expected = screen.preview ? colourPreview() : shownAfter(screen.script);
            ASSERT_TRUE(waitForPicture(*session, expected, caps, screen.name));
            session->waitQuiet(settled);
            const VtermScreen& shown = session->screen();
            EXPECT_EQ(shown.isCursorVisible(), screen.cursorShown || !terminal.hidesCursor);
            EXPECT_EQ(shown.cursorRow(), screen.row);
            EXPECT_EQ(shown.cursorColumn(), screen.col);
        }
    }
}
