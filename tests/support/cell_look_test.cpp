#include "support/cell_look.h"

#include "support/vterm_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TerminalCapabilities atDepth(ColourDepth depth)
{
    TerminalCapabilities caps = xtermCapabilities();
    caps.depth = depth;
    caps.utf8 = true;
    return caps;
}

// One row: a full block in yellow, "L" in yellow on cyan, a blank on blue.
TextScreen blockLetterBlank()
{
    TextScreen screen;
    screen.setColour(14, 1);
    screen.clear();
    screen.print("\xDB");
    screen.setColour(14, 3);
    screen.print("L");
    return screen;
}

// What the oracle says of a terminal shown `bytes`, against the screen
// above: either form of a block passes, and a wrong cell is named in the
// one wording every suite reports.
TEST(CellLook, DifferencesNameEachCellThatLooksWrong)
{
    const struct {
        const char* name;
        ColourDepth depth;
        const char* bytes;
        const char* differences;
    } cases[] = {
        {"a block as a blank in its colour", ColourDepth::direct,
         "\x1b[48;2;255;255;85m \x1b[38;2;255;255;85;48;2;0;170;170mL\x1b[48;2;0;0;170m ", ""},
        {"a block as its glyph", ColourDepth::direct,
         "\x1b[38;2;255;255;85;48;2;0;0;170m\u2588\x1b[48;2;0;170;170mL\x1b[48;2;0;0;170m ", ""},
        {"the letter on the wrong background", ColourDepth::direct,
         "\x1b[48;2;255;255;85m \x1b[38;2;255;255;85;48;2;0;0;170mL ",
         "row 1 col 2: 'L' in FFFF55 on 00AAAA expected, 'L' in FFFF55 on 0000AA shown\n"},
        {"a block in the background's colour", ColourDepth::direct,
         "\x1b[48;2;0;0;170m \x1b[38;2;255;255;85;48;2;0;170;170mL\x1b[48;2;0;0;170m ",
         "row 1 col 1: blank on FFFF55 expected, blank on 0000AA shown\n"},
        {"xterm's cube read by index", ColourDepth::indexed256, "\x1b[48;5;227m \x1b[38;5;227;48;5;37mL\x1b[48;5;19m ",
         ""},
        {"a theme colour at 256 colours", ColourDepth::indexed256, "\x1b[48;5;227m \x1b[38;5;227;48;5;37mL\x1b[44m ",
         "row 1 col 3: blank on 0000AF expected, blank on theme colour 4 shown\n"},
        {"without colours a block may be any shade", ColourDepth::none, "\u2593L ", ""},
        {"without colours no colour at all", ColourDepth::none, "\x1b[48;2;0;0;170m\u2593\x1b[0mL ",
         "row 1 col 1: a shade in the default colours expected, '\u2593' in default on 0000AA shown\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        VtermScreen terminal(1, 3);
        terminal.feed(row.bytes);
        EXPECT_EQ(differences(terminal, blockLetterBlank(), atDepth(row.depth)), row.differences);
    }
}

TEST(CellLook, DifferencesNameEightCellsAndCountTheRest)
{
    VtermScreen terminal(1, 10);
    terminal.feed("\x1b[48;2;0;0;170m" + std::string(10, 'x'));
    TextScreen screen;
    screen.setColour(7, 1);
    screen.clear();
    std::string expected;
    for (int col = 1; col <= 8; ++col)
        expected += "row 1 col " + std::to_string(col) + ": blank on 0000AA expected, 'x' in default on 0000AA shown\n";
    EXPECT_EQ(differences(terminal, screen, atDepth(ColourDepth::direct)), expected + "... 2 more cells differ\n");
}

// A graphics cell is two terminal cells wide; a glyph shows in the left one,
// and past the 25 rows and 80 columns of the picture the terminal's own
// colours show.
TEST(CellLook, GraphicsCellsAndCellsBeyondThePicture)
{
    TextScreen screen;
    screen.setGraphicsMode();
    screen.setColour(14);
    screen.print("A");
    const TerminalCapabilities caps = atDepth(ColourDepth::direct);
    const CellLook left = expectedLook(screen, 1, 1, caps);
    EXPECT_EQ(left.kind, CellLook::Kind::ink);
    EXPECT_EQ(left.text, "A");
    EXPECT_EQ(left.fg, 0xFFFF55u);
    EXPECT_EQ(left.bg, 0x000000u);
    const CellLook right = expectedLook(screen, 1, 2, caps);
    EXPECT_EQ(right.kind, CellLook::Kind::blank);
    EXPECT_EQ(right.bg, 0x000000u);
    EXPECT_EQ(expectedLook(screen, 1, 81, caps).bg, VtermScreen::defaultColour);
    EXPECT_EQ(expectedLook(screen, 26, 1, caps).bg, VtermScreen::defaultColour);
}

// At 8 colours a bright block keeps its glyph in bold ink, where the
// terminal has bold and the glyph; a dark one may go out as a blank.
TEST(CellLook, EightColourBlocks)
{
    TextScreen screen;
    screen.setColour(14, 0);
    screen.print("\xDB");
    screen.setColour(6, 0);
    screen.print("\xDB");
    TerminalCapabilities caps = atDepth(ColourDepth::ansi8);
    EXPECT_EQ(expectedLook(screen, 1, 1, caps).fg, 0xFFFF55u);
    EXPECT_EQ(expectedLook(screen, 1, 2, caps).fg, 0xAA5500u);
    caps.bold = false;
    EXPECT_EQ(expectedLook(screen, 1, 1, caps).fg, 0xAA5500u);
}

}  // namespace
