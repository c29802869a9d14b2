/*
 * Checks how a typed value travels from the prompt to the launched command, first through
 * parseEntry alone and then through the whole screen on a headless backend. A line parseEntry
 * rejects brings the prompt back, while an accepted one is launched as an argument. For colour
 * summing a palette preview follows, which waits for a key but leaves it unread. The tests
 * therefore also check what remains in the input once the screen returns.
 */
#include "console/console.h"
#include "console/headless_backend.h"
#include "console/model/input_event.h"
#include "dialogs/value_entry_screen.h"
#include "support/key_script.h"
#include "support/picture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using ValueEntryScreen::parseEntry;

TEST(ParseEntry, TypedLinesBecomeEntriesOrAreRejected)
{
    // "lcd blinkrate " takes 14 characters, so an entry of 110 makes a command line of exactly 124
    // and one of 111 goes past it.
    const std::size_t limit = 110;
    const struct {
        std::string line;
        // No value means that the line is rejected and asked for again; an empty string is an
        // accepted entry that happens to be empty.
        std::optional<std::string> entry;
    } cases[] = {
        {"5", "5"},
        {"   7   ", "7"},
        {"\t 7\t", "7"},
        {"", ""},
        {"    ", ""},
        {"3,4", std::nullopt},
        {"  3 ,", std::nullopt},
        {"\"3,4\"", "3,4"},
        {"  \" 3 4 \"  ", " 3 4 "},
        {"\"3,4", "3,4"},                 // no closing quote: the rest of the line
        {"\"\"", ""},
        {"\"3\"4", std::nullopt},         // text after the closing quote
        {"\"3\" ,", std::nullopt},
        {"\"3\" \t", "3"},
        {"5 6", "5 6"},                   // inner blanks stay
        {"5\"6", "5\"6"},                 // a quote that does not open the entry is text
        {"5;rm x", "5;rm x"},
        {"$(touch X)", "$(touch X)"},
        {std::string(110, '9'), std::string(110, '9')},
        {std::string(111, '9'), std::nullopt},  // the command line would pass 124 characters
        {"  " + std::string(110, '9') + "   ", std::string(110, '9')},
        {"\"" + std::string(111, 'a') + "\"", std::nullopt},
        {std::string(255, ' '), ""},
    };
    // The limit applies to the entry, not to the line: 110 digits among five blanks pass, while
    // 111 letters in quotes fail.
    for (const auto& c : cases) {
        SCOPED_TRACE("line [" + c.line + "]");
        EXPECT_EQ(parseEntry(c.line, limit), c.entry);
    }
}

using ValueEntryScreen::Setting;

// One run of the screen: what is typed for a setting, and the commands expected from it, each as a
// list of separate arguments.
struct Flow {
    const char* name;
    Setting setting;
    KeyScript script;
    std::vector<std::vector<std::string>> launched;
};

TEST(ValueEntryScreen, TypedValuesLaunchTheValueCommand)
{
    // An empty line launches the command with two arguments, not with an empty third. Rows whose
    // first line is rejected expect just one command, so the rejected line must launch nothing.
    const Flow flows[] = {
        {"blink rate 5", Setting::blinkRate, typed("5\r"), {{"lcd", "blinkrate", "5"}}},
        {"colour summing 5", Setting::colourSum, typed("5\r"), {{"lcd", "colorsum", "5"}}},
        {"blanks dropped", Setting::blinkRate, typed("  7  \r"), {{"lcd", "blinkrate", "7"}}},
        {"empty line: no value", Setting::blinkRate, typed("\r"), {{"lcd", "blinkrate"}}},
        {"comma asks again", Setting::blinkRate, typed("3,4\r") + typed("3\r"), {{"lcd", "blinkrate", "3"}}},
        {"quoted comma kept", Setting::colourSum, typed("\"3,4\"\r"), {{"lcd", "colorsum", "3,4"}}},
        {"shell text is one argument", Setting::blinkRate, typed("5;touch X\r"), {{"lcd", "blinkrate", "5;touch X"}}},
        {"edited before Enter", Setting::blinkRate, typed("58") + keys::backspace + keys::enter,
         {{"lcd", "blinkrate", "5"}}},
        {"too long asks again", Setting::blinkRate, typed(std::string(111, '1') + "\r") + typed("2\r"), {{"lcd", "blinkrate", "2"}}},
    };
    for (const Flow& flow : flows) {
        SCOPED_TRACE(flow.name);
        HeadlessBackend backend(flow.script);
        Console console(backend);
        ValueEntryScreen::run(console, flow.setting);
        // Compares arguments rather than joined lines, because only these show that "5;touch X"
        // stays one argument despite its blank.
        EXPECT_EQ(backend.launchedArgs(), flow.launched);
        // No script goes on past the value: the colour-summing rows' preview
        // waits past the script's end, on the backend's Esc.
        EXPECT_EQ(backend.keysLeft(), 0u);
    }
}

TEST(ValueEntryScreen, ShowsTheHeadingThePromptOnRowFourteenAndRedoFromStart)
{
    const std::string blinkHeading =
        "Cursor Blink rate                                         [0...7] [Fast...Slow]\n";
    const std::string colourHeading =
        "Color Summing Value                                       [0...7] [Norm...????]\n";
    const struct {
        const char* name;
        Setting setting;
        KeyScript script;
        // Keys count from 0. In "42\r" the picture at key 1 has only the 4 on it; in "1,2\r7\r"
        // key 5 is the final Enter, so the 7 is already shown.
        std::size_t seenAtKey;  // the picture as the user saw it when this key was read
        std::string rows;       // rows 1 to 18
        // The prompt "? " takes columns 1 and 2 and the one typed character column 3, which leaves
        // the cursor on column 4.
        int cursorRow, cursorCol;
    } cases[] = {
        {"typing", Setting::blinkRate, typed("42\r"), 1,
         blinkHeading + std::string(12, '\n') + "? 4\n\n\n\n", 14, 4},
        {"a rejected line", Setting::colourSum, typed("1,2\r7\r"), 5,
         colourHeading + std::string(12, '\n') + "? 1,2\n\nRedo from start\n? 7\n", 17, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessBackend backend(c.script);
        Console console(backend);
        ValueEntryScreen::run(console, c.setting);
        // The last picture would not do here: after an accepted colour value it is the preview, no
        // longer the prompt.
        const TextScreen& screen = backend.shownAtKey(c.seenAtKey);
        EXPECT_EQ(picture(screen, 1, 18), c.rows);
        EXPECT_TRUE(screen.isCursorVisible());
        EXPECT_EQ(screen.cursorRow(), c.cursorRow);
        EXPECT_EQ(screen.cursorColumn(), c.cursorCol);
        EXPECT_EQ(colourAt(screen, 14, 1), (ColourPair{7, 0}));
    }
}

// A click is not typing, and it is not the "any key" the preview waits for.
TEST(ValueEntryScreen, ClicksAreNeitherTypedNorAnyKey)
{
    using namespace mouse;
    // Only the 4 and the first Enter may reach the prompt. The click and the wheel notch after
    // them arrive during the preview, which must go on waiting until the second Enter.
    HeadlessBackend backend(KeyScript{press(14, 1), InputEvent(KeyString("4")), wheelUp(14, 3), press(14, 3)} +
                            typed("\r") + press(3, 3) + wheelDown(3, 3) + keys::enter);
    Console console(backend);
    ValueEntryScreen::run(console, Setting::colourSum);
    EXPECT_EQ(backend.launchedLines(), (std::vector<std::string>{"lcd colorsum 4"}));
    ASSERT_EQ(backend.lastShown().mode(), ScreenMode::graphics);
    // The preview passed over both mouse events; Enter is left for the menu.
    EXPECT_EQ(console.readInput(), InputEvent(keys::enter));
    EXPECT_EQ(backend.keysLeft(), 0u);
}

// The preview must look at the key it waits for without consuming it, so that the caller's next
// read still gets it.
TEST(ColourPreview, ShowsTheFirst255PaletteColoursAndKeepsTheKeyPending)
{
    // The first Enter ends the value; the second is the key that ends the preview.
    HeadlessBackend backend(typed("3\r") + keys::enter);
    Console console(backend);
    ValueEntryScreen::run(console, Setting::colourSum);
    const TextScreen& screen = backend.lastShown();

    ASSERT_EQ(screen.mode(), ScreenMode::graphics);
    for (int colour = 0; colour < 255; ++colour) {
        // Forty colours to a row, numbered from 0 while cells count from 1: colour 40 is at row 2,
        // column 1, and the last one, 254, at row 7, column 15.
        const int row = colour / 40 + 1;
        const int col = colour % 40 + 1;
        SCOPED_TRACE(testing::Message() << "colour " << colour);
        EXPECT_EQ(screen.shownCell(row, col).glyph, 0xDB);
        EXPECT_EQ(screen.shownCell(row, col).fg, colour);
    }
    // The cell after colour 254, where a 256th colour would stand, stays blank.
    EXPECT_EQ(screen.shownCell(7, 16).glyph, ' ');
    EXPECT_EQ(picture(screen, 8, 9), "\nPress any key to proceed...");
    EXPECT_EQ(screen.shownCell(9, 1).fg, 7);
    // The message is what a screen reader should find.
    EXPECT_EQ(screen.focusRow(), 9);
    EXPECT_EQ(screen.focusColumn(), 1);
    // The key the preview waited for is the next one read.
    EXPECT_EQ(console.readInput(), InputEvent(keys::enter));
}

}  // namespace
