// Settings changed through the built shell in a pseudo-terminal, with the
// bundled lcd simulator on PATH: what reached the utility, what the screen
// showed, and the settings the utility kept.

#include "support/menu_walks.h"
#include "support/picture.h"
#include "support/screen_waits.h"
#include "support/shell_session.h"

#include "console/model/vga_palette.h"
#include "core/main_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <vterm_keycodes.h>

#ifdef LCD_SIMULATOR_PATH

namespace {

// A shell with the simulator first on PATH, its state and log in `scratch`.
std::unique_ptr<PtySession> startWithSimulator(const ScratchDirectory& scratch)
{
    return startShell(withSimulator(scratch));
}

// Splits at newlines and drops them. The newline that ends a log adds no empty entry, and empty
// text gives an empty vector.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// Call it with the main screen showing: in a panel Esc closes the panel and the shell runs on.
void leaveWithEsc(PtySession& session)
{
    session.pressKey(VTERM_KEY_ESCAPE);
    expectExitStatus(session.waitExit(), 0);
}

}  // namespace

// One shell and one simulator state serve all the rows, so the order of the table matters: the
// last row for a setting decides what the listing at the end shows. For text stretch the row with
// one Down comes first and the row with none second, which leaves it stretched.
TEST(EndToEndSettings, EveryOptionLeavesItsCommandLinesAndTheMainScreen)
{
    const struct {
        int item;
        int downs;  // in the panel
        const char* setting;
        // True where the setting is run between a switch to the LCD alone and a switch back to
        // both displays; the display settings themselves run as a single command.
        bool bracketed;
    } options[] = {
        {1, 0, "lcd cursor full", true},
        {1, 1, "lcd cursor normal", true},
        {1, 2, "lcd cursor half", true},
        {1, 3, "lcd cursor none", true},
        {2, 0, "lcd position center", true},
        {2, 1, "lcd position top", true},
        {3, 0, "lcd lcdborder on", true},
        {3, 1, "lcd lcdborder off", true},
        {4, 0, "lcd stretch graphic stretch", true},
        {4, 1, "lcd stretch graphic normal", true},
        {5, 1, "lcd stretch text normal", true},
        {5, 0, "lcd stretch text stretch", true},
        {8, 1, "lcd display crt", false},
        {8, 0, "lcd display simul", false},
        {9, 0, "lcd reverse text reverse", true},
        {9, 1, "lcd reverse text normal", true},
        {9, 3, "lcd reverse graphic normal", true},
        {9, 2, "lcd reverse graphic reverse", true},
        {10, 1, "lcd intensity low", true},
        {10, 0, "lcd intensity high", true},
        {11, 1, "lcd cache off", true},
        {11, 0, "lcd cache on", true},
    };
    // Every item before the exit opens a panel but the two typed values,
    // which EndToEndValues tries: a new item needs its rows here.
    const std::set<int> typedValues = {6, 7};
    // Items count from 1, so item 1's label is at index 0.
    for (int item = 1; item < MainMenu::exitItem; ++item) {
        const bool tried =
            typedValues.count(item) > 0 || std::any_of(std::begin(options), std::end(options),
                                                       [&](const auto& option) { return option.item == item; });
        EXPECT_TRUE(tried) << "no row for item " << item << ", " << MainMenu::items[item - 1].label;
    }
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path().empty());
    auto session = startWithSimulator(scratch);
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));

    std::vector<std::string> expected;
    for (const auto& option : options) {
        SCOPED_TRACE(option.setting);
        ASSERT_TRUE(openMenuItem(*session, option.item));
        // This cell takes palette colour 3 whichever of these panels opens, so one check serves
        // all the rows. Keys are held back until the panel is seen.
        ASSERT_TRUE(session->waitFor(
            [](const VtermScreen& shown) { return shown.bg(9, 40) == vga::paletteColour(3); }, "the panel"));
        pressKeys(*session, VTERM_KEY_DOWN, option.downs);
        session->pressKey(VTERM_KEY_ENTER);
        // The selection is back on item 1 after a launch, so the next row starts from the same
        // place as the first.
        ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen again"));
        // A bracketed row adds three lines and a plain one adds one: the 20 bracketed and 2 plain
        // rows end in a log of 62 lines.
        if (option.bracketed)
            expected.insert(expected.end(), {"lcd display lcd", option.setting, "lcd display simul"});
        else
            expected.push_back(option.setting);
        // The whole history is compared, not just the newest lines, so a stray or repeated launch
        // shows up in the row that caused it. Rows after a failed one fail as well, so read the
        // first failure.
        EXPECT_EQ(lines(readFile(scratch.path() + "/log")), expected);
    }
    leaveWithEsc(*session);

    // Run without arguments, the simulator lists the settings it holds. It is pointed at the state
    // file the launches above wrote, and its output goes to a pipe, so that no terminal changes
    // the line ends.
    PtyOptions listing;
    listing.environment["LCD_STATE"] = scratch.path() + "/state";
    listing.outputToPipe = true;
    PtySession lcd({LCD_SIMULATOR_PATH}, listing);
    ASSERT_TRUE(lcd.waitExit());
    // The display is simultaneous because the last command run was the one that closes a bracket.
    // No row sets the blink rate or the colour sum, so these two lines show values the test left
    // alone.
    EXPECT_EQ(lcd.pipedOutput(),
              "Display: simultaneous\n"
              "Cursor: none\n"
              "Position: top\n"
              "LCD border: off\n"
              "Graphic stretch: normal\n"
              "Text stretch: stretched\n"
              "Text reverse: normal\n"
              "Graphic reverse: reversed\n"
              "Intensity: high\n"
              "Cache: on\n"
              "Blink rate: 3\n"
              "Colour sum: 0\n");
}

TEST(EndToEndSettings, EscInAPanelLaunchesNothing)
{
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path().empty());
    auto session = startWithSimulator(scratch);
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
    ASSERT_TRUE(openPanel(*session, 11, "Cache OFF"));
    session->pressKey(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen again"));
    leaveWithEsc(*session);
    // Read after the shell has exited, so a launch that came late would be in the log too. Even
    // the opening command of a bracket would leave a line.
    EXPECT_EQ(readFile(scratch.path() + "/log"), "");
}

TEST(EndToEndValues, TypedTextReachesTheUtilityAsOneLiteralArgument)
{
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path().empty());
    // A file that would appear if a command interpreter ever acted on the typed text.
    const std::string planted = scratch.path() + "/X";
    auto session = startWithSimulator(scratch);
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));

    ASSERT_TRUE(openValuePrompt(*session, 6));
    EXPECT_TRUE(session->screen().isCursorVisible());
    // The text tries two ways in, a command after the semicolon and a command substitution; either
    // would create the file.
    session->write("5;touch " + planted + " $(touch " + planted + ")\r");
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen again"));

    // The simulator logs an argument holding blanks or quotes in double
    // quotes: one argument, taken literally, and no file made.
    EXPECT_EQ(readFile(scratch.path() + "/log"),
              "lcd blinkrate \"5;touch " + planted + " $(touch " + planted + ")\"\n");
    EXPECT_FALSE(std::filesystem::exists(planted));

    // A plain digit is applied.
    ASSERT_TRUE(openValuePrompt(*session, 6));
    // The blanks around the digit are dropped before the launch: the simulator would have logged
    // an argument that held them in quotes, and the line checked below has none.
    session->write(" 6 \r");
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen again"));
    EXPECT_EQ(lines(readFile(scratch.path() + "/log")).back(), "lcd blinkrate 6");

    // A pasted line longer than the prompt takes: the first 255 characters
    // stay (the rest ring the bell), and the Enter that ends the paste is
    // not lost. Code page 437 text reaches the utility as UTF-8.
    ASSERT_TRUE(openValuePrompt(*session, 6));
    // This is 300 characters, of which the prompt keeps the letter and 254 blanks and refuses 45.
    // The blanks at the end are then dropped, which leaves the letter alone as the argument.
    session->write("\u00e9" + std::string(299, ' ') + "\r");
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen again"));
    EXPECT_EQ(lines(readFile(scratch.path() + "/log")).back(), "lcd blinkrate \u00e9");
    leaveWithEsc(*session);
}

TEST(EndToEndValues, ThePreviewShowsTheVgaPaletteAndPassesItsKeyOn)
{
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path().empty());
    auto session = startWithSimulator(scratch);
    VtermScreen& terminal = session->screen();
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));

    ASSERT_TRUE(openValuePrompt(*session, 7));
    session->write("4\r");
    ASSERT_TRUE(session->waitFor(
        [](const VtermScreen& shown) { return shown.picture(9, 9).find("P r e s s   a n y   k e y") != std::string::npos; },
        "the preview"));
    // The text waited for above may come before the rest of the picture, so the cells are looked
    // at once the output has settled.
    session->waitQuiet(settled);

    // Each graphics cell is two terminal columns of its palette colour.
    for (int colour = 0; colour < 255; ++colour) {
        const int row = colour / 40 + 1;
        const int col = 2 * (colour % 40) + 1;
        SCOPED_TRACE(testing::Message() << "colour " << colour);
        EXPECT_EQ(terminal.bg(row, col), vga::paletteColour(colour));
        EXPECT_EQ(terminal.bg(row, col + 1), vga::paletteColour(colour));
        // The cell is a blank, so its colour comes from the background alone.
        EXPECT_EQ(terminal.text(row, col), " ");
    }
    EXPECT_EQ(terminal.bg(7, 31), 0u);  // colour 255 is not shown
    EXPECT_EQ(terminal.fg(9, 1), vga::paletteColour(7));
    // The utility has already run while the preview is still up, and with no display switches
    // around it.
    EXPECT_EQ(lines(readFile(scratch.path() + "/log")), std::vector<std::string>{"lcd colorsum 4"});

    // Enter ends the preview and, still pending, opens the cursor-size panel
    // on the freshly composed main screen.
    session->pressKey(VTERM_KEY_ENTER);
    // The main screen comes back with item 1 selected, so the same Enter opens that item's panel.
    // Had the preview swallowed the key, this wait would run out.
    ASSERT_TRUE(session->waitFor([](const VtermScreen& shown) { return showsText(shown, "Full Block Cursor"); },
                                 "the cursor-size panel"));
    EXPECT_EQ(terminal.bg(10, 41), vga::paletteColour(1));  // its first value highlighted
    EXPECT_EQ(terminal.bg(3, 3), vga::paletteColour(7));    // on the main screen's desktop
    session->pressKey(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen again"));
    leaveWithEsc(*session);
}

#endif

// Stands outside the simulator's #ifdef, as it runs the shell alone. Output and errors go to
// separate pipes, so anything that still reaches the pseudo-terminal was written to the terminal
// itself.
TEST(EndToEndCommandLine, HelpVersionAndBadArgumentsNeedNoTerminal)
{
    const struct {
        std::vector<std::string> argv;
        int status;
        const char* outStart;
        bool errorLine;
    } cases[] = {
        {{LCDSHELL_PATH, "--help"}, 0, "usage: lcdshell", false},
        {{LCDSHELL_PATH, "--version"}, 0, "lcdshell ", false},
        {{LCDSHELL_PATH, "--bogus"}, 2, "", true},
        {{LCDSHELL_PATH, "--help", "extra"}, 2, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv[1]);
        PtyOptions options;
        options.outputToPipe = true;
        options.errorToPipe = true;
        PtySession session(c.argv, options);
        const std::optional<int> status = session.waitExit();
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.status) << "wait status " << *status;
        // A search backwards from position 0 can match there and nowhere else, so this tests the
        // start of the output. The empty string of the bad-argument rows matches whatever was
        // printed.
        EXPECT_EQ(session.pipedOutput().rfind(c.outStart, 0), 0u) << session.pipedOutput();
        // A refused command line gives two lines of errors, a good one none.
        EXPECT_EQ(countOf(session.pipedError(), "\n"), c.errorLine ? 2u : 0u) << session.pipedError();
        EXPECT_EQ(session.received(), 0u);
    }
}
