/*
 * Draws on a TextScreen and checks what is made of it for a Windows console: consoleCells gives
 * the window's cells, bannerRows the rows above the cursor as coloured text, and consoleCursor
 * where the cursor goes. Each print uses the colour and the place set last, so the order of
 * setColour, locate and print matters. Rows and columns of the screen count from 1, while those of
 * the console cursor count from 0.
 */
#include "console/windows/console_cell_picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Cells lie row by row: in a window of 100 columns, row 3 column 79 is index 2 * 100 + 78 = 278.
// An index past the end throws instead of reading other memory.
ConsoleCell cellAt(const std::vector<ConsoleCell>& cells, int columns, int row, int col)
{
    return cells.at(static_cast<std::size_t>((row - 1) * columns + (col - 1)));
}

// Takes the first `length` cells of a row; a length of 0 gives an empty text, which the table of
// window sizes relies on.
std::u16string rowText(const std::vector<ConsoleCell>& cells, int columns, int row, int length)
{
    std::u16string text;
    for (int col = 1; col <= length; ++col)
        text += cellAt(cells, columns, row, col).character;
    return text;
}

}  // namespace

TEST(ConsoleCellPicture, ShowsTextCellsInTheConsolesOwnColours)
{
    TextScreen screen;
    screen.setColour(14, 1);
    screen.locate(3, 79);
    screen.print("\xC9\x18");  // a frame corner and the up arrow, on the last two columns
    screen.setColour(12, 3);
    screen.locate(24, 1);
    screen.print("A\xDB ");
    screen.setColour(7, 12);  // a background above 7 shows as its dark half
    screen.locate(10, 40);
    screen.print("x");

    const int columns = 100;
    const std::vector<ConsoleCell> cells = consoleCells(screen, 30, columns);
    // The probes below index into this vector, so a wrong size ends the test here.
    ASSERT_EQ(cells.size(), 30u * columns);
    // A cell's second value holds the background in its high four bits and the text colour in its
    // low four: 14 on 1 is 0x1E and 12 on 3 is 0x3C. For 7 on 12 the background loses its 8 and
    // becomes 4, which gives 0x47.
    const struct {
        int row;
        int col;
        ConsoleCell cell;
    } expected[] = {
        {3, 79, {u'\u2554', 0x1E}},
        {3, 80, {u'\u2191', 0x1E}},
        {24, 1, {u'A', 0x3C}},
        {24, 2, {u' ', 0xC0}},  // a full block is a cell in its colour
        {24, 3, {u' ', 0x3C}},
        {10, 40, {u'x', 0x47}},
        {1, 1, {u' ', 0x07}},
        {3, 81, {u' ', 0x00}},  // beside the picture
        {26, 1, {u' ', 0x00}},  // below it
    };
    for (const auto& probe : expected) {
        SCOPED_TRACE("row " + std::to_string(probe.row) + " col " + std::to_string(probe.col));
        EXPECT_EQ(cellAt(cells, columns, probe.row, probe.col), probe.cell);
    }
}

// A graphics cell takes two console columns, so graphics column 1 is checked at console columns 1
// and 2, and graphics column 2 at 3 and 4.
TEST(ConsoleCellPicture, DoublesGraphicsCellsAndTakesTheNearestOfSixteenColours)
{
    TextScreen screen;
    screen.setGraphicsMode();
    screen.setColour(4);  // the palette's red, which is text colour 4
    screen.print("\xDB");
    screen.setColour(15);
    screen.print("Z");

    const std::vector<ConsoleCell> cells = consoleCells(screen, 25, 80);
    // The full block becomes background colour 4 in both halves, with no glyph.
    EXPECT_EQ(cellAt(cells, 80, 1, 1), (ConsoleCell{u' ', 0x40}));
    EXPECT_EQ(cellAt(cells, 80, 1, 2), (ConsoleCell{u' ', 0x40}));
    // Any other glyph stands in the left half, and the right half is a blank.
    EXPECT_EQ(cellAt(cells, 80, 1, 3), (ConsoleCell{u'Z', 0x0F}));
    EXPECT_EQ(cellAt(cells, 80, 1, 4), (ConsoleCell{u' ', 0x00}));
}

TEST(ConsoleCellPicture, AWindowTooSmallShowsTheSizeNeeded)
{
    TextScreen screen;
    screen.print("hidden");
    // The window is given rows first, but the notice names columns first. A narrow window gets the
    // short wording, and one of 10 columns gets even that cut off after its tenth character.
    const struct {
        int rows;
        int columns;
        std::u16string first;
        std::u16string second;
    } cases[] = {
        // 24 rows hold all the shell draws: the picture, no notice.
        {24, 80, u"hidden", u""},
        {23, 80, u"lcdshell needs a terminal of 80 x 24; this one is 80 x 23.",
         u"Ctrl-C leaves; other keys do nothing until it is larger."},
        {25, 79, u"lcdshell needs a terminal of 80 x 24; this one is 79 x 25.",
         u"Ctrl-C leaves; other keys do nothing until it is larger."},
        {3, 20, u"Needs 80 x 24.", u"Ctrl-C leaves."},
        {3, 10, u"Needs 80 x", u""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::to_string(row.rows) + " x " + std::to_string(row.columns));
        const std::vector<ConsoleCell> cells = consoleCells(screen, row.rows, row.columns);
        ASSERT_EQ(cells.size(), static_cast<std::size_t>(row.rows * row.columns));
        EXPECT_EQ(rowText(cells, row.columns, 1, static_cast<int>(row.first.size())), row.first);
        // The cell after the text must be blank, so a longer text fails too. Where the text fills
        // the row, as in 10 columns, this index falls on the first cell of row 2, which is blank
        // there as well.
        EXPECT_EQ(cellAt(cells, row.columns, 1, static_cast<int>(row.first.size()) + 1).character, u' ');
        EXPECT_EQ(rowText(cells, row.columns, 2, static_cast<int>(row.second.size())), row.second);
        EXPECT_EQ(cellAt(cells, row.columns, 2, static_cast<int>(row.second.size()) + 1).character, u' ');
    }
}

TEST(ConsoleCellPicture, TheBannerKeepsTheRowsAboveTheCursorInRunsOfOneColour)
{
    TextScreen screen;
    screen.setColour(15, 1);
    screen.print("ab");
    screen.setColour(7, 0);
    screen.print("c   ");
    // Two line ends leave the cursor on row 3, so rows 1 and 2 count and the text printed next
    // does not.
    screen.newLine();
    screen.newLine();
    screen.setColour(14, 0);
    screen.print("not yet ended");

    const std::vector<std::vector<BannerRun>> rows = bannerRows(screen);
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[0].size(), 2u);
    EXPECT_EQ(rows[0][0].colour, (ColourPair{15, 1}));
    EXPECT_EQ(rows[0][0].text, "ab");
    EXPECT_EQ(rows[0][1].colour, (ColourPair{7, 0}));
    // The three blanks printed after "c" are not part of the run, and a row with nothing on it has
    // no runs at all.
    EXPECT_EQ(rows[0][1].text, "c");
    EXPECT_TRUE(rows[1].empty());

    // Row 3, left out before, counts now that the cursor is below it.
    screen.locate(5, 1);
    screen.print(std::string(80, 'x'));  // past the end of row 5: it counts
    EXPECT_EQ(bannerRows(screen).size(), 5u);
}

TEST(ConsoleCellPicture, TheCursorRestsOnTheFocusWhileHidden)
{
    // The focus at 8, 15 is expected as 7, 14 and the typing place at 14, 3 as 13, 2. In graphics
    // mode column 10 becomes (10 - 1) * 2 = 18. A window too small gets false first, with no
    // place.
    const struct {
        const char* name;
        bool shown;
        bool graphics;
        int rows, columns;
        ConsoleCursor cursor;
    } cases[] = {
        {"hidden, on the focus", false, false, 25, 80, {true, 7, 14, false, false}},
        {"shown, where the typing goes", true, false, 25, 80, {true, 13, 2, true, false}},
        {"a graphics cell is two wide", false, true, 25, 80, {true, 4, 18, false, false}},
        {"a window too small is left alone", false, false, 20, 60, {false, 0, 0, false, false}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TextScreen screen;
        if (testCase.graphics) {
            screen.setGraphicsMode();
            screen.locate(5, 10);
        } else {
            screen.locate(8, 15);
        }
        // The focus is the cursor's place at this call, so it comes after the first locate and
        // before the second, which moves the cursor away from it.
        screen.markFocus();
        screen.locate(14, 3);
        screen.setCursorVisible(testCase.shown);
        EXPECT_EQ(consoleCursor(screen, testCase.rows, testCase.columns), testCase.cursor);
    }
}
