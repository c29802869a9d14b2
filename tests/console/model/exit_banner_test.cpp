/*
 * Runs writing steps on a fresh text screen, then asks how many rows the banner has and how many
 * columns of each remain. The two answers are joined into one vector of lengths, so a wrong row
 * count fails just as a wrong length does.
 */
#include "console/model/exit_banner.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// written -> the banner's rows and how many columns of each stay.
TEST(ExitBanner, RowsAboveTheCursorUpToTheirLastInk)
{
    struct Case {
        const char* name;
        std::function<void(TextScreen&)> write;
        std::vector<int> lengths;
    };
    const std::string full(80, 'x');
    const Case cases[] = {
        {"nothing written", [](TextScreen&) {}, {}},
        {"a line and its end",
         [](TextScreen& s) {
             s.print("C:\\>ver");
             s.newLine();
         },
         {7}},
        {"the cursor's row does not count",
         [](TextScreen& s) {
             s.print("one");
             s.newLine();
             s.print("two");
         },
         {3}},
        {"a row the cursor is past the end of does",
         [&](TextScreen& s) {
             s.print("one");
             s.newLine();
             // Eighty characters fill row 2 but leave the cursor on it, past the end, so the row
             // counts although no line end followed.
             s.print(full);
         },
         {3, 80}},
        {"blanks of every kind on black are trimmed",
         [](TextScreen& s) {
             // The length is given because the text holds a zero byte, which would otherwise end
             // it after four characters.
             s.print(std::string("ab  \x00\xFF", 6));
             s.newLine();
             s.newLine();
         },
         {2, 0}},
        {"a blank on a colour is kept",
         [](TextScreen& s) {
             s.print("ab");
             // The two blanks on background 1 stay and the two later ones on black go, so 4 of 6
             // columns are left.
             s.setColour(7, 1);
             s.print("  ");
             s.setColour(7, 0);
             s.print("  ");
             s.newLine();
         },
         {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextScreen screen;
        c.write(screen);
        std::vector<int> lengths;
        for (int row = 1; row <= bannerRowCount(screen); ++row)
            lengths.push_back(bannerRowLength(screen, row));
        EXPECT_EQ(lengths, c.lengths);
    }
}
