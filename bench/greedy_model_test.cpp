// The copy of the screen the greedy model reads, and the model's bytes for
// frames worked out by hand.

#include "greedy_model.h"
#include "screen_copy.h"

#include <gtest/gtest.h>

#include <string>

namespace {

CopyColour index(std::uint32_t value)
{
    return {CopyColour::Kind::index, value};
}

TEST(ScreenCopy, FollowsWhatTheShellSends)
{
    const struct {
        const char* what;
        std::string bytes;
        int row;
        int col;
        std::string glyph;
        bool lineDrawing;
        CopyPen pen;
    } cases[] = {
        {"a move, then text", "\x1b[2;3Hab", 2, 4, "b", false, {}},
        {"one UTF-8 glyph a cell", "\xe2\x95\x90\xe2\x95\x97", 1, 2, "\xe2\x95\x97", false, {}},
        {"an erase takes the pen's background", "\x1b[48;5;4m\x1b[5X", 1, 5, " ", false, {{}, index(4)}},
        {"an erase of characters goes no further", "\x1b[48;5;4m\x1b[5X", 1, 6, " ", false, {}},
        {"REP repeats the last glyph", "x\x1b[3b", 1, 4, "x", false, {}},
        {"ESC ( 0 draws lines", "\x1b(0q", 1, 1, "q", true, {}},
        {"ESC ( B ends them", "\x1b(0q\x1b(Bq", 1, 2, "q", false, {}},
        {"SO draws from G1", "\x1b)0\x0eq\x0fq", 1, 1, "q", true, {}},
        {"SI goes back to G0", "\x1b)0\x0eq\x0fq", 1, 2, "q", false, {}},
        {"a glyph past the last column wraps", "\x1b[1;80Hab", 2, 1, "b", false, {}},
        {"no wrap without autowrap", "\x1b[?7l\x1b[1;80Hab", 1, 80, "b", false, {}},
        {"EL erases to the end", "abc\x1b[1;2H\x1b[K", 1, 3, " ", false, {}},
        {"EL leaves what is before", "abc\x1b[1;2H\x1b[K", 1, 1, "a", false, {}},
        {"ED 2 erases everything", "abc\x1b[2J", 1, 1, " ", false, {}},
        {"relative moves", "\x1b[5;5H\x1b[2A\x1b[3C\x1b[Bz", 4, 8, "z", false, {}},
        {"CHA and VPA", "\x1b[9G\x1b[3dz", 3, 9, "z", false, {}},
        {"SGR parts",
         "\x1b[1;7;38;5;200;48;2;1;2;3mZ",
         1,
         1,
         "Z",
         false,
         {index(200), {CopyColour::Kind::rgb, 0x010203}, true, false, false, false, true}},
        {"SGR 22, 27 and 39", "\x1b[1;7;31m\x1b[22;27;39mZ", 1, 1, "Z", false, {}},
        {"bright colours", "\x1b[91;104mZ", 1, 1, "Z", false, {index(9), index(12)}},
        {"SGR 0 resets", "\x1b[4;5;41m\x1b[mZ", 1, 1, "Z", false, {}},
        {"a string is passed over", "\x1b]0;title\x07\x1bP+q544e\x1b\\Z", 1, 1, "Z", false, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        ScreenCopy copy(25, 80);
        copy.feed(row.bytes);
        const CopyCell& cell = copy.cell(row.row, row.col);
        EXPECT_EQ(cell.glyph, row.glyph);
        EXPECT_EQ(cell.lineDrawing, row.lineDrawing);
        EXPECT_EQ(cell.pen, row.pen);
    }
}

// xterm-256color's strings, as terminfo has them.
ModelStrings xtermStrings()
{
    ModelStrings s;
    s.cup = "\x1b[%i%p1%d;%p2%dH";
    s.home = "\x1b[H";
    s.cr = "\r";
    s.cuu1 = "\x1b[A";
    s.cud1 = "\n";
    s.cuf1 = "\x1b[C";
    s.cub1 = "\b";
    s.cuu = "\x1b[%p1%dA";
    s.cud = "\x1b[%p1%dB";
    s.cuf = "\x1b[%p1%dC";
    s.cub = "\x1b[%p1%dD";
    s.hpa = "\x1b[%i%p1%dG";
    s.vpa = "\x1b[%i%p1%dd";
    s.setaf = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
    s.setab = "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m";
    s.op = "\x1b[39;49m";
    s.sgr0 = "\x1b(B\x1b[m";
    s.bold = "\x1b[1m";
    s.dim = "\x1b[2m";
    s.smul = "\x1b[4m";
    s.blink = "\x1b[5m";
    s.rev = "\x1b[7m";
    s.smacs = "\x1b(0";
    s.rmacs = "\x1b(B";
    return s;
}

// vt100's, padding taken out: no colours, hpa or vpa.
ModelStrings vt100Strings()
{
    ModelStrings s = xtermStrings();
    s.hpa = s.vpa = s.setaf = s.setab = s.op = s.dim = "";
    s.sgr0 = "\x1b[m\x0f";
    s.smacs = "\x0e";
    s.rmacs = "\x0f";
    return s;
}

ModelStrings withShortForms(ModelStrings strings)
{
    strings.shortForms = true;
    return strings;
}

TEST(GreedyModel, FramesWorkedOutByHand)
{
    // The menu's highlight moves from row 7 to row 8, and the description
    // on row 22 changes, with the cursor and the highlight's pen on row 7.
    const std::string menu =
        "\x1b[7;15H\x1b[38;5;16;48;5;37mSelect Cursor Size"
        "\x1b[8;15H\x1b[38;5;16;48;5;19mPanel Position"
        "\x1b[22;1H\x1b[38;5;248;48;5;16mAAAA"
        "\x1b[7;15H\x1b[38;5;16;48;5;37m";
    const std::string down =
        "\x1b[48;5;19mSelect Cursor Size\x1b[8;15H\x1b[48;5;37mPanel Position"
        "\x1b[22;1H\x1b[38;5;248;48;5;16mBBBB";
    const struct {
        const char* what;
        std::string before;
        std::string frame;
        ModelStrings strings;
        int bytes;
    } cases[] = {
        // Row 8 first (cud 1, 4 bytes, the pen as it is), then row 7 (cup,
        // 7, and setab, 10), then row 22 (cud 15 and cr, 6; setaf and
        // setab, 21): 18 + 35 + 31.
        {"the menu's Down", menu, down, xtermStrings(), 84},
        // With the short forms: "\e[B" (3) down, "\e[22H" (5) to row 22:
        // 17 + 35 + 30.
        {"the menu's Down in short forms", menu, down, withShortForms(xtermStrings()), 82},
        {"nothing changed", menu, "\x1b[7;15HSelect", xtermStrings(), 0},
        // Reverse video goes off only through sgr0, 4 bytes.
        {"reverse off", "\x1b[7mabc\x1b[1;1H", "\x1b[mabc", vt100Strings(), 7},
        // A blank's ink shows nowhere.
        {"a blank's ink", "\x1b[31;44m     \x1b[1;1H", "\x1b[32;44m     ", xtermStrings(), 0},
        // Its paper does: setab, then five blanks, whatever their ink.
        {"a blank's paper", "\x1b[31;44m     \x1b[1;1H", "\x1b[32;45m     ", xtermStrings(), 5 + 5},
        // As near on both sides: the run that comes first on the screen
        // first (cub 5, "aaa", cuf 7, "bbb"); the other way, without hpa,
        // cub 13.
        {"a tie", "\x1b[5;10H", "\x1b[5;5Haaa\x1b[5;15Hbbb\x1b[5;10H", vt100Strings(), 4 + 3 + 4 + 3},
        // From (1,1) to (2,1): a line feed, which the driver sends as CR LF.
        {"a line feed is two bytes", "", "\x1b[2;1Hx", vt100Strings(), 2 + 1},
        // Back to the default ink: sgr0 (6) is shorter than op (8).
        {"the default ink", "\x1b[31mx\x1b[1;1H", "\x1b[39mx", xtermStrings(), 6 + 1},
        // Line drawing on (smacs, 3) and off again for the next cell (3).
        {"line drawing", "ab\x1b[1;1H", "\x1b(0q\x1b(Bq", xtermStrings(), 3 + 1 + 3 + 1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        ScreenCopy before(25, 80);
        before.feed(row.before);
        ScreenCopy after = before;
        after.feed(row.frame);
        EXPECT_EQ(greedyModelBytes(before, after, row.strings), row.bytes);
    }
}

// Without ONLCR a line feed is one byte, and the cursor keeps its column.
TEST(GreedyModel, LineFeedAsTheDriverSendsIt)
{
    ModelStrings strings = vt100Strings();
    strings.lineFeedReturns = false;
    ScreenCopy before(25, 80);
    before.feed("\x1b[1;4H");
    ScreenCopy after = before;
    after.feed("\x1b[2;4Hx");
    EXPECT_EQ(greedyModelBytes(before, after, strings), 1 + 1);
}

}  // namespace
