/*
 * Checks the model of a text screen with several pages: where printing puts characters and the
 * cursor, which colours cells get, and what switching pages or modes keeps or clears. Printing
 * goes to the work page, while the pictures compared are of the shown page. A marked focus is a
 * second position beside the cursor, and the last test settles which of the two the cursor rests
 * on.
 */
#include "console/model/text_screen.h"
#include "support/picture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Steps played on a fresh screen, with the rows to compare and the cursor state they must leave.
struct WriteCase {
    const char* name;
    std::function<void(TextScreen&)> write;
    int firstRow, lastRow;
    // Rows joined by line feeds, without their trailing blanks; an empty row adds nothing but its
    // line feed. In the row 24 scroll, 22 line feeds put "bottom" on row 23 and "new" on row 24,
    // with row 25 empty.
    std::string picture;
    int cursorRow, cursorCol;
    // Set when column 80 has been written but the cursor has not wrapped. The column still reads
    // 80, so only this flag tells it from a cursor waiting to write there.
    bool pastEnd;
};

// Wrapping is put off until the next character. That is why a full row followed by a line end
// moves down one row instead of two, and why a full row 24 does not scroll until something more is
// printed.
TEST(TextScreen, WritingFollowsTheCursorRules)
{
    const std::string full(80, 'x');
    // clang-format off
    const WriteCase cases[] = {
        {"text then line end", [](TextScreen& s) { s.print("ab"); s.newLine(); s.print("c"); },
         1, 2, "ab\nc", 2, 2, false},
        {"column 80 leaves the cursor past the end",
         [&](TextScreen& s) { s.locate(3, 79); s.print("yz"); },
         3, 3, std::string(78, ' ') + "yz", 3, 80, true},
        {"a character past the end wraps first",
         [&](TextScreen& s) { s.locate(3, 80); s.print("yz"); },
         3, 4, std::string(79, ' ') + "y\nz", 4, 2, false},
        {"a line end past the end moves down exactly one row",
         [&](TextScreen& s) { s.print(full); s.newLine(); s.print("n"); },
         1, 3, full + "\nn\n", 2, 2, false},
        {"a line end on row 24 scrolls rows 1 to 24",
         [](TextScreen& s) { s.print("top"); s.locate(24, 1); s.print("bottom"); s.newLine(); s.print("new"); },
         1, 25, std::string(22, '\n') + "bottom\nnew\n", 24, 4, false},
        {"wrapping off row 24 scrolls too",
         [&](TextScreen& s) { s.locate(24, 1); s.print(full + "w"); },
         23, 24, full + "\nw", 24, 2, false},
        {"locate clears the past-the-end state",
         [&](TextScreen& s) { s.locate(1, 80); s.print("a"); s.locate(2, 1); s.print("b"); },
         1, 2, std::string(79, ' ') + "a\nb", 2, 2, false},
    };
    // clang-format on
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        TextScreen screen;
        c.write(screen);
        EXPECT_EQ(picture(screen, c.firstRow, c.lastRow), c.picture);
        EXPECT_EQ(screen.cursorRow(), c.cursorRow);
        EXPECT_EQ(screen.cursorColumn(), c.cursorCol);
        EXPECT_EQ(screen.isPastEnd(), c.pastEnd);
    }
}

TEST(TextScreen, RowTwentyFiveIsNeverScrolledIn)
{
    TextScreen screen;
    screen.setColour(7, 1);
    // Row 24 is the last row that scrolls, so one line end here is enough to bring in a new row.
    screen.locate(24, 1);
    screen.newLine();
    // The row scrolled in is blank in the current colours; row 25 keeps its
    // black.
    EXPECT_EQ(colourAt(screen, 24, 5), (ColourPair{7, 1}));
    EXPECT_EQ(colourAt(screen, 25, 5), (ColourPair{7, 0}));
}

TEST(TextScreen, BackgroundIsTakenModuloEight)
{
    TextScreen screen;
    screen.setColour(12, 12);
    // 12 modulo 8 is 4; the foreground keeps its full value.
    EXPECT_EQ(screen.colour(), (ColourPair{12, 4}));
    screen.setColour(14, 14);
    EXPECT_EQ(screen.colour(), (ColourPair{14, 6}));
    // With one argument only the foreground changes, so the background is still 6 from the call
    // before.
    screen.setColour(15);
    EXPECT_EQ(screen.colour(), (ColourPair{15, 6}));
}

TEST(TextScreen, DrawingOnTheWorkPageLeavesTheShownPageAlone)
{
    TextScreen screen;
    // The work page comes first, the shown page second: drawing goes to page 2 while page 1 stays
    // in view.
    screen.setTextMode(2, 1);
    screen.print("hidden");
    EXPECT_EQ(picture(screen, 1, 1), "");
    EXPECT_EQ(screen.cell(2, 1, 1).glyph, 'h');
    // Showing page 2 must not erase it, or the text drawn while it was hidden would be lost.
    screen.setTextMode(2, 2);
    EXPECT_EQ(picture(screen, 1, 1), "hidden");
}

TEST(TextScreen, PageSwitchResetsColoursOnlyWhenSomethingChanges)
{
    TextScreen screen;
    screen.setColour(14, 3);
    screen.setTextMode(1, 1);  // already so: nothing happens
    EXPECT_EQ(screen.colour(), (ColourPair{14, 3}));
    screen.setTextMode(2, 1);
    EXPECT_EQ(screen.colour(), (ColourPair{7, 0}));
    // The colours are set again so that the next call, which changes only the shown page, has
    // something to reset.
    screen.setColour(14, 3);
    screen.setTextMode(2, 2);
    EXPECT_EQ(screen.colour(), (ColourPair{7, 0}));
}

TEST(TextScreen, ClearUsesTheCurrentColoursAndHomesTheCursor)
{
    TextScreen screen;
    screen.locate(10, 10);
    screen.setColour(14, 3);
    screen.clear();
    // Unlike scrolling, a clear reaches row 25, down to its last column.
    EXPECT_EQ(colourAt(screen, 25, 80), (ColourPair{14, 3}));
    EXPECT_EQ(screen.cursorRow(), 1);
    EXPECT_EQ(screen.cursorColumn(), 1);
}

TEST(TextScreen, GraphicsModeHasFortyColumnsAndLeavingItClearsEveryPage)
{
    TextScreen screen;
    // Page 2 is both drawn on and shown, so the text is in view before the mode changes.
    screen.setTextMode(2, 2);
    screen.print("text");
    screen.setGraphicsMode();
    EXPECT_EQ(screen.columns(), 40);
    EXPECT_EQ(picture(screen, 1, 1), "");
    screen.setColour(200);
    // Forty characters fill row 1 and the 41st wraps to row 2, leaving the cursor at column 2.
    screen.print(std::string(41, '\xDB'));
    EXPECT_EQ(screen.cursorRow(), 2);
    EXPECT_EQ(screen.cursorColumn(), 2);
    // The foreground is kept as 200, beyond the sixteen text colours.
    EXPECT_EQ(screen.shownCell(2, 1).fg, 200);

    screen.setTextMode(2, 2);
    EXPECT_EQ(screen.columns(), 80);
    EXPECT_EQ(picture(screen, 1, 2), "\n");
    EXPECT_EQ(screen.cell(1, 1, 1).glyph, ' ');
    EXPECT_EQ(screen.colour(), (ColourPair{7, 0}));
}

}  // namespace

// A visible cursor rests where it is; a hidden one rests on the focus if there is one, else on the
// cursor's own position. Clearing, changing pages or changing mode drops the focus.
TEST(TextScreen, TheCursorRestsOnTheFocusWhileHiddenAndTheFocusGoesWithItsPicture)
{
    // The focus marked at row 8, column 15, then one more step.
    const struct {
        const char* name;
        std::function<void(TextScreen&)> then;
        bool hasFocus;
        int restRow, restCol;
    } cases[] = {
        {"hidden: on the focus", [](TextScreen&) {}, true, 8, 15},
        {"printing keeps it",
         [](TextScreen& s) {
             s.print("Panel Position");
             s.newLine();
         },
         true, 8, 15},
        {"shown: on the cursor",
         [](TextScreen& s) {
             s.locate(14, 3);
             s.setCursorVisible(true);
         },
         true, 14, 3},
        {"shown past the end: on the last column",
         [](TextScreen& s) {
             s.locate(14, 79);
             s.print("ab");
             s.setCursorVisible(true);
         },
         true, 14, 80},
        {"the same pages again keep it", [](TextScreen& s) { s.setTextMode(1, 1); }, true, 8, 15},
        {"a clear takes it",
         [](TextScreen& s) {
             // The cursor is moved off first; the rest position of 1, 1 shows that the clear homed
             // it.
             s.locate(5, 5);
             s.clear();
         },
         false, 1, 1},
        {"other pages take it",
         [](TextScreen& s) {
             s.locate(5, 6);
             s.setTextMode(2, 1);
         },
         false, 5, 6},
        {"clearFocus takes it",
         [](TextScreen& s) {
             s.locate(5, 7);
             s.clearFocus();
         },
         false, 5, 7},
        {"the 256-colour mode takes it", [](TextScreen& s) { s.setGraphicsMode(); }, false, 1, 1},
        {"the 256-colour mode shows no cursor",
         [](TextScreen& s) {
             s.setGraphicsMode();
             s.locate(9, 1);
             s.markFocus();
             s.locate(10, 1);
             // Asking for a visible cursor has no effect on the rest position in this mode: it
             // stays on the focus at row 9, not on row 10.
             s.setCursorVisible(true);
         },
         true, 9, 1},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TextScreen screen;
        screen.locate(8, 15);
        screen.markFocus();
        // The cursor leaves the focus, so a rest at row 8, column 15 can only come from the mark.
        screen.locate(22, 2);
        testCase.then(screen);
        EXPECT_EQ(screen.hasFocus(), testCase.hasFocus);
        EXPECT_EQ(screen.restRow(), testCase.restRow);
        EXPECT_EQ(screen.restColumn(), testCase.restCol);
    }
}
