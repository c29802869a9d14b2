/*
 * Checks the composed main screen cell by cell through a headless backend. A test builds a console
 * on the backend, composes the screen, then reads the result either from the console's own screen,
 * which holds what was drawn, or from the backend, which holds what was shown at a wait. Glyphs
 * and visible colours are compared with the two full-page strings below; exact colour pairs, the
 * moment of the first show and the clearing of old contents are probed separately. The menu labels
 * come from a second call, made after the composition.
 */
#include "console/console.h"
#include "console/headless_backend.h"
#include "core/main_menu.h"
#include "core/main_screen.h"
#include "support/picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The main screen as the user sees it with the first item selected, rows 1
// to 25, trailing blanks trimmed.
const std::string mainScreenWithFirstItem =
    "╔══════════════════════════════════════════════════════════════════════════════╗\n"
    "║██████████████████████████Not ZER IREVODUZOR, OVO.████████████████████████████║\n"
    "║██████████████████████████████████████████████████████████████████████████████║\n"
    "║██████████████████████████████████████████████████████████████████████████████║\n"
    "║██████████████████████████████████████████████████████████████████████████████║\n"
    "║██████████████████████████████████████████████████████████████████████████████║\n"
    "║█████████████Select Cursor Size███████████████████████████████████████████████║\n"
    "║█████████████Panel Position███████████████████████████████████████████████████║\n"
    "║█████████████LCD Border███████████████████████████████████████████████████████║\n"
    "║█████████████Graphics Stretching██████████████████████████████████████████████║\n"
    "║█████████████Text Stretching██████████████████████████████████████████████████║\n"
    "║█████████████Blink Rate███████████████████████████████████████████████████████║\n"
    "║█████████████Color Summing████████████████████████████████████████████████████║\n"
    "║█████████████Switch Display███████████████████████████████████████████████████║\n"
    "║█████████████Set Reverse Video████████████████████████████████████████████████║\n"
    "║█████████████Set High Intensity███████████████████████████████████████████████║\n"
    "║█████████████Setup Cache██████████████████████████████████████████████████████║\n"
    "║█████████████Exit to DOS██████████████████████████████████████████████████████║\n"
    "║██████████████████████████████████████████████████████████████████████████████║\n"
    "║██████████████████████████████████████████████████████████████████████████████║\n"
    "║██████████████████████████████████████████████████████████████████████████████║\n"
    "║Select different size of cursor.                       ↑↓:Move between fields ║\n"
    "╚══════════════════════════════════════════════════════════════════════════════╝\n"
    "\n"   // row 24
    "";    // row 25

// What each cell shows to the eye, one letter per cell: the glyph's colour,
// or a blank's background. e yellow frame and labels, 7 grey desktop, 5 the
// title's magenta, 1 the blue window, c its light red shadow, 3 the cyan
// highlight, 0 black.
const std::string mainScreenColours =
    "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee\n"
    "e77777777777777777777777777eee5eee5eeeeeeeeeee5eeee7777777777777777777777777777e\n"
    "e777777777777777777777777777777777777777777777777777777777777777777777777777777e\n"
    "e777777777777777777777777777777777777777777777777777777777777777777777777777777e\n"
    "e777777111111111111111111111111111111111111111111111111111111111111777777777777e\n"
    "e777777111111111111111111111111111111111111111111111111111111111111cc7777777777e\n"
    "e7777771111111eeeeee3eeeeee3eeee11111111111111111111111111111111111cc7777777777e\n"
    "e7777771111111eeeee1eeeeeeee111111111111111111111111111111111111111cc7777777777e\n"
    "e7777771111111eee1eeeeee1111111111111111111111111111111111111111111cc7777777777e\n"
    "e7777771111111eeeeeeee1eeeeeeeeee1111111111111111111111111111111111cc7777777777e\n"
    "e7777771111111eeee1eeeeeeeeee11111111111111111111111111111111111111cc7777777777e\n"
    "e7777771111111eeeee1eeee1111111111111111111111111111111111111111111cc7777777777e\n"
    "e7777771111111eeeee1eeeeeee1111111111111111111111111111111111111111cc7777777777e\n"
    "e7777771111111eeeeee1eeeeeee111111111111111111111111111111111111111cc7777777777e\n"
    "e7777771111111eee1eeeeeee1eeeee111111111111111111111111111111111111cc7777777777e\n"
    "e7777771111111eee1eeee1eeeeeeeee11111111111111111111111111111111111cc7777777777e\n"
    "e7777771111111eeeee1eeeee111111111111111111111111111111111111111111cc7777777777e\n"
    "e7777771111111eeee1ee1eee111111111111111111111111111111111111111111cc7777777777e\n"
    "e777777111111111111111111111111111111111111111111111111111111111111cc7777777777e\n"
    "e77777777cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc7777777777e\n"
    "e777777777777777777777777777777777777777777777777777777777777777777777777777777e\n"
    "e777777077777777707777077077777770000000000000000000000077777770777777707777770e\n"
    "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee\n"
    "00000000000000000000000000000000000000000000000000000000000000000000000000000000\n"
    "00000000000000000000000000000000000000000000000000000000000000000000000000000000";

// The glyph picture is not enough by itself: desktop, window and shadow are all solid blocks, and
// only the colour map tells them apart.
TEST(MainScreen, ComposesTheWholePictureWithTheMenuOnTop)
{
    HeadlessBackend backend;
    Console console(backend);
    MainScreen::compose(console);
    // The labels lie on top of the window, so this call has to follow compose. Item 1 is
    // highlighted, which the colour map shows only at the two blanks of "Select Cursor Size", as a
    // 3 in columns 21 and 28 of row 7; at its letters the map records the yellow glyph.
    MainMenu::drawItems(console, 1);
    const TextScreen& screen = console.screen();

    // Rows are joined by a newline with none after the last, so the blank rows 24 and 25 add just
    // one newline and an empty string.
    EXPECT_EQ(picture(screen, 1, 25), mainScreenWithFirstItem);
    EXPECT_EQ(colourRows(screen, 1, 25), mainScreenColours);
    // The page switch at the end leaves the colours as it found them.
    EXPECT_EQ(screen.activePage(), 2);
    EXPECT_EQ(screen.shownPage(), 2);
}

// The colour map keeps one colour per cell, so a wrong second half of a pair would pass there. Row
// 3, column 40 and row 12, column 72 both read 7 in the map, yet one is {7, 7} and the other {7,
// 0}.
TEST(MainScreen, CellsHoldTheColourPairsTheyWereDrawnWith)
{
    HeadlessBackend backend;
    Console console(backend);
    MainScreen::compose(console);
    // The menu items are left out on purpose of the probes: row 10, column 30 lies where "Graphics
    // Stretching" (columns 15 to 33) would be, and shows bare window only without the labels.
    const TextScreen& screen = console.screen();
    const struct {
        int row, col;
        ColourPair pair;
    } probes[] = {
        {1, 1, {14, 0}},   {23, 80, {14, 0}},  // frame
        {3, 40, {7, 7}},                       // desktop
        {2, 28, {14, 5}},                      // title
        {10, 30, {1, 1}},                      // window
        {20, 10, {12, 4}}, {6, 69, {12, 4}},   // shadow: background 12 shows as 4
        {5, 68, {7, 7}},   {20, 9, {7, 7}},    // corners the shadow does not reach
        {12, 72, {7, 0}},                      // the band: grey blocks on black
        {22, 57, {7, 0}},                      // hint
    };
    for (const auto& probe : probes) {
        SCOPED_TRACE(testing::Message() << "row " << probe.row << ", column " << probe.col);
        EXPECT_EQ(colourAt(screen, probe.row, probe.col), probe.pair);
    }
    // Composition must end with grey on black as the current colour, although it drew in several
    // others; text printed next would otherwise take on the last one used.
    EXPECT_EQ(screen.colour(), (ColourPair{7, 0}));
}

TEST(MainScreen, NothingIsShownBeforeThePictureIsComplete)
{
    // Without a script the backend answers a wait with its own Esc, so the wait below returns at
    // once.
    HeadlessBackend backend;
    Console console(backend);
    MainScreen::compose(console);
    // Composition only draws; the console shows the page when it next waits.
    EXPECT_EQ(backend.showCount(), 0);
    console.waitKeyPress();
    // One wait gives one show: the page arrives finished, in a single step.
    EXPECT_EQ(backend.showCount(), 1);
    // A one-row picture has no newline at its end, so the expected row is cut just before the
    // first one.
    const std::string topRow = mainScreenWithFirstItem.substr(0, mainScreenWithFirstItem.find('\n'));
    EXPECT_EQ(picture(backend.lastShown(), 1, 1), topRow);
}

TEST(MainScreen, ClearIsBlackWhateverColoursWereLeft)
{
    HeadlessBackend backend;
    Console console(backend);
    MainScreen::compose(console);
    // Yellow on cyan stays the current colour, so a clear that used the current colour would leave
    // cyan cells behind.
    console.setColour(14, 3);
    // Row 24 is below the frame, which ends on row 23. The finished picture has nothing there to
    // cover the text, so only a clear can remove it.
    console.locate(24, 1);
    console.print("stale");
    MainScreen::compose(console);
    // Two empty rows joined by one newline.
    EXPECT_EQ(picture(console.screen(), 24, 25), "\n");
    // The picture trims trailing blanks and cannot show a coloured one, so the pair is read from
    // the cell itself.
    EXPECT_EQ(colourAt(console.screen(), 24, 1), (ColourPair{7, 0}));
}

}  // namespace
