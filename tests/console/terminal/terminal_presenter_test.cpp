/*
 * Checks the bytes TerminalPresenter sends by feeding them to a libvterm terminal and comparing
 * the cells with what the TextScreen should look like at that colour depth. expectedCell works out
 * the wanted cell from the screen alone, and expectShows compares it with the emulated one,
 * including how the colour was sent and where the cursor is. The presenter remembers what it last
 * sent and returns only the difference, so its frames must reach one terminal in the order they
 * were made. Fixed pairs of screens, random screens, cursor steps and small terminals all go
 * through this path, and the last tests check the palette lookups on their own.
 */
#include "console/terminal/terminal_presenter.h"

#include "console/console.h"
#include "console/cp437.h"
#include "console/headless_backend.h"
#include "console/vga_palette.h"
#include "core/main_menu.h"
#include "core/main_screen.h"
#include "support/picture.h"
#include "support/vterm_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr ColourDepth allDepths[] = {ColourDepth::direct, ColourDepth::indexed256, ColourDepth::linux16};

const char* nameOf(ColourDepth depth)
{
    switch (depth) {
    case ColourDepth::direct:
        return "direct";
    case ColourDepth::indexed256:
        return "indexed256";
    case ColourDepth::linux16:
        return "linux16";
    }
    return "?";
}

// The 256-colour indices that must stand in for the VGA text colours 0-15.
constexpr int xtermOfText[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
// The VGA colour shown by the Linux console's colour n (ANSI order).
constexpr int vgaOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// libvterm made to look like the terminal each depth is meant for: the xterm
// 256-colour palette (libvterm's own cube differs), or the Linux console's
// VGA colours with bold as bright.
std::unique_ptr<VtermScreen> terminalFor(ColourDepth depth, int rows = 25, int columns = 80)
{
    auto vt = std::make_unique<VtermScreen>(rows, columns);
    // Indices below 16 are the user's theme colours and keep libvterm's values; expectShows
    // rejects them at this depth.
    if (depth == ColourDepth::indexed256)
        for (int i = 16; i < 256; ++i)
            vt->setPaletteColour(i, vga::xtermColour(i));
    if (depth == ColourDepth::linux16) {
        // For n = 1, terminal colour 1 gets VGA colour 4 and terminal colour 9 gets VGA colour 12.
        for (int n = 0; n < 8; ++n) {
            vt->setPaletteColour(n, vga::paletteColour(vgaOfAnsi[n]));
            vt->setPaletteColour(n + 8, vga::paletteColour(vgaOfAnsi[n] + 8));
        }
        // The console reaches colours 8 to 15 through bold, so bold with colour 1 has to show
        // colour 9.
        vt->setBoldIsBright(true);
    }
    return vt;
}

// These three glyphs leave no ink, so for them only the background is compared and the presenter
// may use whatever ink colour it has at hand.
bool isBlank(unsigned char glyph)
{
    return glyph == 0 || glyph == ' ' || glyph == 0xFF;
}

// What one terminal cell must show: its text, and the RGB of its ink (only
// when it has ink) and of its background.
struct Expected {
    std::string text = " ";
    // While this is false, fg means nothing and expectShows does not look at it.
    bool inked = false;
    std::uint32_t fg = 0;
    std::uint32_t bg = 0;
};

std::string glyphText(unsigned char glyph, bool utf8)
{
    std::string text;
    if (utf8)
        cp437::appendUtf8(text, cp437::toUnicode(glyph));
    else
        text += cp437::toAscii(glyph);
    return text;
}

// At 256 colours this uses the fixed table, so text colour 14 becomes index 227; the other depths
// show the VGA value itself.
std::uint32_t textRgb(int colour, ColourDepth depth)
{
    return depth == ColourDepth::indexed256 ? vga::xtermColour(xtermOfText[colour]) : vga::paletteColour(colour);
}

// A palette colour as the depth can show it; the Linux console has 16
// colours for ink and 8 for backgrounds.
std::uint32_t paletteRgb(int index, ColourDepth depth, bool background)
{
    // On the console an ink may pick from 16 colours but a background from the first 8 only, so
    // one palette index can give two different results.
    const std::uint32_t rgb = vga::paletteColour(index);
    switch (depth) {
    case ColourDepth::direct:
        return rgb;
    case ColourDepth::indexed256:
        return vga::xtermColour(vga::nearestXtermIndex(rgb));
    case ColourDepth::linux16:
        return vga::paletteColour(vga::nearestTextColour(rgb, background ? 8 : 16));
    }
    return 0;
}

// Text mode maps one screen cell to one terminal column. Graphics mode has 40 cells to a row, each
// two columns wide.
Expected expectedCell(const TextScreen& screen, int row, int col, const TerminalCapabilities& caps)
{
    const ColourDepth depth = caps.depth;
    const bool linuxGlyphBlocks = depth == ColourDepth::linux16 && caps.utf8;
    Expected out;
    if (screen.mode() == ScreenMode::text) {
        const Cell& cell = screen.shownCell(row, col);
        out.bg = textRgb(cell.bg, depth);
        if (isBlank(cell.glyph))
            return out;
        // A full block is expected as a space whose background is the ink colour, so no glyph is
        // needed and it also works without UTF-8.
        if (cell.glyph == 0xDB) {
            // A console background cannot be bright, so with UTF-8 a bright block is a real glyph
            // in bright ink. In ASCII it falls back to the dark half: colour 12 shows as 12 % 8 =
            // 4.
            if (linuxGlyphBlocks && cell.fg >= 8)
                return Expected{"\u2588", true, vga::paletteColour(cell.fg), out.bg};
            // The console's backgrounds are the dark half only.
            out.bg = textRgb(depth == ColourDepth::linux16 ? cell.fg % 8 : cell.fg, depth);
            return out;
        }
        return Expected{glyphText(cell.glyph, caps.utf8), true, textRgb(cell.fg, depth), out.bg};
    }
    // Columns 1 and 2 read cell 1, and columns 79 and 80 read cell 40. The odd column is the left
    // half of its cell.
    const Cell& cell = screen.shownCell(row, (col + 1) / 2);
    const bool left = col % 2 == 1;
    // In graphics mode a cell has no background of its own; palette colour 0 lies behind each one.
    out.bg = paletteRgb(0, depth, true);
    if (isBlank(cell.glyph))
        return out;
    if (cell.glyph == 0xDB) {
        // The brightness test uses the nearest of the 16 text colours, because a palette index
        // itself says nothing about bright or dark.
        if (linuxGlyphBlocks && vga::nearestTextColour(vga::paletteColour(cell.fg)) >= 8)
            return Expected{"\u2588", true, paletteRgb(cell.fg, depth, false), out.bg};
        // A block fills both halves of its cell, so this comes before the check for the left half.
        out.bg = paletteRgb(cell.fg, depth, true);
        return out;
    }
    // Other glyphs stand in the left column, and the right one stays a blank on the background.
    if (!left)
        return out;
    return Expected{glyphText(cell.glyph, caps.utf8), true, paletteRgb(cell.fg, depth, false), out.bg};
}

std::string hex(std::uint32_t rgb)
{
    // The default colour is a marker value, not an RGB, so it is named in messages instead of
    // printed as a number.
    if (rgb == VtermScreen::defaultColour)
        return "default";
    std::ostringstream text;
    text << std::hex << rgb;
    return text.str();
}

// Every cell of the terminal: the picture as `screen` shows it, in colours
// the depth sends the way it must, and beyond it the terminal's defaults.
void expectShows(const VtermScreen& vt, const TextScreen& screen, const TerminalCapabilities& caps)
{
    // Reports at most five cells for each call. A picture shifted by one column could otherwise
    // fail in up to 2000 cells, several times in each.
    int failures = 0;
    const auto fail = [&](int row, int col, const std::string& what) {
        if (++failures <= 5)
            ADD_FAILURE() << "cell " << row << "," << col << ": " << what;
    };
    for (int row = 1; row <= vt.rows(); ++row) {
        for (int col = 1; col <= vt.columns(); ++col) {
            // Beyond the picture, leftovers from an earlier program must be gone, including their
            // background colour.
            if (row > 25 || col > 80) {
                if (vt.text(row, col) != " " || vt.bg(row, col) != VtermScreen::defaultColour)
                    fail(row, col, "outside the picture shows '" + vt.text(row, col) + "' on " + hex(vt.bg(row, col)));
                continue;
            }
            const Expected want = expectedCell(screen, row, col, caps);
            if (vt.text(row, col) != want.text)
                fail(row, col, "text '" + vt.text(row, col) + "', want '" + want.text + "'");
            if (vt.bg(row, col) != want.bg)
                fail(row, col, "bg " + hex(vt.bg(row, col)) + ", want " + hex(want.bg));
            if (want.inked && vt.fg(row, col) != want.fg)
                fail(row, col, "fg " + hex(vt.fg(row, col)) + ", want " + hex(want.fg));
            // How the colour was sent: RGB, an index from the fixed cube, or
            // one of the console's own.
            const int bgIndex = vt.bgIndex(row, col);
            // A colour sent as RGB has a negative index. Using -1 for cells without ink lets them
            // pass the direct check without looking at their foreground.
            const int fgIndex = want.inked ? vt.fgIndex(row, col) : -1;
            switch (caps.depth) {
            case ColourDepth::direct:
                if (bgIndex >= 0 || fgIndex >= 0)
                    fail(row, col, "indexed colour in direct mode");
                if (want.inked && vt.isBold(row, col))
                    fail(row, col, "bold in direct mode");
                break;
            case ColourDepth::indexed256:
                // Below 16 covers both faults: a theme colour, and a negative index from a colour
                // sent as RGB.
                if (bgIndex < 16 || (want.inked && fgIndex < 16))
                    fail(row, col, "theme colour " + std::to_string(std::min(bgIndex, fgIndex)));
                if (want.inked && vt.isBold(row, col))
                    fail(row, col, "bold in 256-colour mode");
                break;
            case ColourDepth::linux16:
                // Bold lifts an ink to 8 to 15, so a foreground index may reach 15 while a
                // background must stay within 0 to 7.
                if (bgIndex < 0 || bgIndex > 7 || (want.inked && (fgIndex < 0 || fgIndex > 15)))
                    fail(row, col, "not a console colour");
                break;
            }
        }
    }
    // A character written in the last column of the last row can make a terminal wrap and scroll,
    // which would shift the whole picture.
    EXPECT_EQ(vt.scrolledLines(), 0) << "the terminal scrolled";
    // In graphics mode the cursor must be hidden, whatever the screen's own flag says.
    const bool cursor = screen.mode() == ScreenMode::text && screen.isCursorVisible();
    EXPECT_EQ(vt.isCursorVisible(), cursor);
    if (cursor) {
        EXPECT_EQ(vt.cursorRow(), screen.cursorRow());
        // After printing in column 80 the screen's cursor can stand at 81, a column the terminal
        // does not have, so 80 is expected.
        EXPECT_EQ(vt.cursorColumn(), std::min(screen.cursorColumn(), 80));
    }
}

// The parameters of each SGR in `bytes`, e.g. {"38", "5", "227"}.
std::vector<std::vector<std::string>> sgrParameters(const std::string& bytes)
{
    std::vector<std::vector<std::string>> all;
    // Looks for each CSI introducer, reads the digits and semicolons after it and keeps the
    // sequence only if it ends in m. Cursor moves such as "\x1b[5;7H" and private modes, whose ?
    // stops the scan, are passed over.
    for (std::size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 2)) {
        std::size_t end = at + 2;
        while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';'))
            ++end;
        if (end == bytes.size() || bytes[end] != 'm')
            continue;
        std::vector<std::string> parameters;
        // "\x1b[m" yields an empty list. To a terminal it means the same as SGR 0, so callers
        // looking for resets must test for empty as well.
        std::stringstream list(bytes.substr(at + 2, end - at - 2));
        for (std::string parameter; std::getline(list, parameter, ';');)
            parameters.push_back(parameter);
        all.push_back(parameters);
    }
    return all;
}

// Takes a string_view so that text may contain the glyph 0. The colour and cursor stay as the call
// leaves them, and expectShows compares the cursor.
void putText(TextScreen& screen, int row, int col, int fg, int bg, std::string_view text)
{
    screen.setColour(fg, bg);
    screen.locate(row, col);
    screen.print(text);
}

TextScreen filled(int fg, int bg)
{
    TextScreen screen;
    screen.setColour(fg, bg);
    screen.clear();
    return screen;
}

TextScreen graphicsScreen()
{
    TextScreen screen;
    screen.setGraphicsMode();
    // Columns count graphics cells, 1 to 40, and colours are indices into the 256-colour palette,
    // not the 16 text colours.
    const struct {
        int row, col, colour;
        const char* text;
    } marks[] = {
        {1, 1, 4, "\xDB\xDB\xDB"},      // palette red blocks
        {1, 40, 40, "\xDB"},            // last column
        {5, 10, 200, "\xDB x\xDB"},     // a pastel block, a blank, a glyph
        {12, 3, 15, "Hello \x02"},      // text in white
        {24, 1, 100, "\xDB\xDB\xDB\xDB\xDB\xDB"},
        {20, 20, 250, "\xDB"},          // black from the top of the palette
    };
    for (const auto& mark : marks) {
        screen.setColour(mark.colour);
        screen.locate(mark.row, mark.col);
        screen.print(mark.text);
    }
    return screen;
}

// The screens are functions, not values, so each run builds its own and no row can alter
// another's.
struct FramePair {
    const char* name;
    std::function<TextScreen()> first;  // empty: the second frame is the first
    std::function<TextScreen()> second;
};

const FramePair framePairs[] = {
    {"first frame of the main screen", {}, [] { return mainScreen(1); }},
    {"highlight moves down", [] { return mainScreen(1); }, [] { return mainScreen(2); }},
    {"highlight jumps to the last item", [] { return mainScreen(3); }, [] { return mainScreen(12); }},
    {"one cell changes",
     [] { return mainScreen(1); },
     [] {
         TextScreen screen = mainScreen(1);
         putText(screen, 10, 40, 12, 1, "*");
         return screen;
     }},
    {"text becomes a run of blanks",
     [] {
         TextScreen screen = filled(7, 1);
         putText(screen, 3, 5, 15, 1, "a line of text that will be erased");
         putText(screen, 4, 40, 15, 1, "text that runs to the last column  :-)   x");
         return screen;
     },
     [] { return filled(7, 1); }},
    {"blanks change background",
     [] { return filled(7, 1); },
     [] {
         TextScreen screen = filled(7, 1);
         // Three runs of blanks that differ only in background: a whole row, columns 30 to 49 in
         // the middle, and the last two columns. They matter most without background erase, where
         // clearing a stretch cannot be relied on to colour it.
         putText(screen, 6, 1, 7, 4, std::string(80, ' '));
         putText(screen, 7, 30, 7, 2, std::string(20, ' '));
         putText(screen, 8, 79, 7, 5, "  ");
         return screen;
     }},
    {"last column and last row",
     [] { return filled(7, 0); },
     [] {
         TextScreen screen = filled(14, 3);
         // The text takes columns 78 to 80, so it ends exactly where a terminal gets ready to
         // wrap.
         putText(screen, 24, 78, 15, 4, "abc");
         return screen;
     }},
    {"full blocks of every colour",
     [] { return filled(7, 0); },
     [] {
         TextScreen screen = filled(7, 0);
         // Colours 0 to 15 take rows 2 to 17. The background 7 - colour % 8 never equals the ink
         // or its dark half: colour 12 has dark half 4 and background 3, so a block always stands
         // out.
         for (int colour = 0; colour < 16; ++colour)
             putText(screen, 2 + colour, 10, colour, 7 - colour % 8, "\xDB\xDB\xDB ok \xB1\xB2");
         return screen;
     }},
    {"every glyph",
     [] { return filled(7, 0); },
     [] {
         TextScreen screen = filled(7, 1);
         // Lays the glyphs out in four rows of 64. Glyph 0xDB, 219, lands in row 2 + 3 = 5, column
         // 1 + 27 = 28.
         for (int glyph = 0; glyph < 256; ++glyph) {
             const char text[] = {static_cast<char>(glyph), 0};
             // The explicit length of 1 matters for glyph 0, which would otherwise read as an
             // empty string.
             putText(screen, 2 + glyph / 64, 1 + glyph % 64, 15, 1, std::string_view(text, 1));
         }
         return screen;
     }},
    {"a hidden page is not shown",
     [] { return mainScreen(1); },
     [] {
         TextScreen screen = mainScreen(1);
         // From here on drawing goes to a page that is not on show. expectedCell reads the shown
         // page, so none of the new text may appear on the terminal.
         screen.setTextMode(2, 1);
         putText(screen, 10, 10, 15, 4, "drawn on the page behind");
         return screen;
     }},
    {"graphics mode", [] { return mainScreen(1); }, graphicsScreen},
    {"graphics cells change",
     graphicsScreen,
     [] {
         TextScreen screen = graphicsScreen();
         screen.setColour(33);
         screen.locate(5, 10);
         // Cells 10 to 12 turn from block, blank and x into A, block and blank, while the block in
         // cell 13 stays. On the terminal, cell 10 is columns 19 and 20, so both halves have to be
         // updated.
         screen.print("A\xDB ");
         return screen;
     }},
    {"leaving graphics mode", graphicsScreen, [] { return mainScreen(4); }},
};

TEST(TerminalPresenter, SecondFrameShowsTheSecondScreen)
{
    const TerminalCapabilities capabilitySets[] = {
        {ColourDepth::direct, true, true},      {ColourDepth::indexed256, true, true},
        {ColourDepth::linux16, true, true},     {ColourDepth::indexed256, false, true},
        {ColourDepth::direct, true, false},     {ColourDepth::linux16, false, false},
    };
    for (const FramePair& pair : framePairs) {
        for (const TerminalCapabilities& caps : capabilitySets) {
            SCOPED_TRACE(std::string(pair.name) + ", " + nameOf(caps.depth) + (caps.utf8 ? " utf8" : " ascii") +
                         (caps.backgroundErase ? "" : " no-erase"));
            TerminalPresenter presenter(caps);
            auto vt = terminalFor(caps.depth);
            // An empty std::function must not be called; without a first screen, the second one is
            // the presenter's full paint.
            if (pair.first)
                vt->feed(presenter.frame(pair.first()));
            const TextScreen second = pair.second();
            vt->feed(presenter.frame(second));
            expectShows(*vt, second, caps);
            // Sending the same screen again must give no bytes, which shows that the presenter's
            // record of the terminal matches what it sent.
            EXPECT_EQ(presenter.frame(second), "") << "an unchanged screen still sent bytes";
        }
    }
}

TEST(TerminalPresenter, PictureSitsTopLeftOfALargerTerminal)
{
    const struct {
        int rows, columns;
    } sizes[] = {{25, 81}, {26, 80}, {40, 120}};
    for (const auto& size : sizes) {
        for (ColourDepth depth : allDepths) {
            SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.columns) + " " + nameOf(depth));
            const TerminalCapabilities caps{depth, true, true};
            TerminalPresenter presenter(caps);
            // The presenter has to be told the size; nothing else here links it to the emulated
            // terminal.
            presenter.resize(size.rows, size.columns);
            auto vt = terminalFor(depth, size.rows, size.columns);
            // Something in the way beyond the picture, as a shell leaves it.
            vt->feed("\x1b[41mleft over\x1b[" + std::to_string(size.rows) + ";" + std::to_string(size.columns - 3) +
                     "H\x1b[44mmore\x1b[0m");
            // The first frame has to remove the leftovers, among them "more" in the last four
            // columns of the last row. The second only moves the highlight and must not disturb
            // the cleared area.
            vt->feed(presenter.frame(mainScreen(1)));
            vt->feed(presenter.frame(mainScreen(2)));
            expectShows(*vt, mainScreen(2), caps);
        }
    }
}

TEST(TerminalPresenter, RandomScreensShowExactly)
{
    // The seed is fixed, so a failing iteration comes back on each run of the same build.
    std::mt19937 random(20240611);
    const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Mostly glyphs that make runs: blanks, blocks, letters and frame lines.
    const unsigned char common[] = {' ', ' ', ' ', 0xDB, 0xDB, 'a', 'Z', 0xCD, 0xBA, 0x00, 0xFF};
    // One glyph in three may be any of the 256, and the rest come from the common list, so long
    // runs and odd glyphs meet in one string.
    const auto randomText = [&](int length) {
        std::string text;
        for (int i = 0; i < length; ++i)
            text += static_cast<char>(below(3) == 0 ? below(256) : common[below(sizeof common)]);
        return text;
    };
    // With a base, the new screen starts as a copy of it and changes in places, which gives the
    // presenter a small difference to send. Without one it shares nothing with the frame before.
    const auto randomScreen = [&](const TextScreen* base) {
        TextScreen screen = base != nullptr ? *base : TextScreen{};
        if (below(6) == 0) {
            screen.setGraphicsMode();
            for (int n = below(40); n > 0; --n) {
                screen.setColour(below(256));
                screen.locate(1 + below(24), 1 + below(40));
                screen.print(randomText(1 + below(12)));
            }
            return screen;
        }
        // Text mode starts again from a cleared page when there is no base or the base is in
        // graphics mode, and otherwise one time in four.
        if (base == nullptr || base->mode() == ScreenMode::graphics || below(4) == 0) {
            screen.setTextMode(1, 1);
            screen.setColour(below(16), below(8));
            screen.clear();
        }
        for (int n = below(30); n > 0; --n) {
            screen.setColour(below(16), below(16));
            screen.locate(1 + below(24), 1 + below(80));
            // One string in three may be up to 90 characters long, more than a row of 80 holds.
            screen.print(randomText(1 + below(below(3) == 0 ? 90 : 10)));
        }
        screen.setCursorVisible(below(2) == 0);
        screen.setCursorShape(below(2) == 0 ? CursorShape::block : CursorShape::underline);
        return screen;
    };
    // The exact fit is listed twice, so about half the iterations use it and the others leave rows
    // or columns beyond the picture.
    const struct {
        int rows, columns;
    } sizes[] = {{25, 80}, {25, 80}, {30, 80}, {25, 100}};

    // The depths take turns, so 300 iterations give each of them 100.
    for (int iteration = 0; iteration < 300; ++iteration) {
        const TerminalCapabilities caps{allDepths[iteration % 3], below(4) != 0, below(4) != 0};
        const auto size = sizes[below(4)];
        SCOPED_TRACE("iteration " + std::to_string(iteration) + " " + nameOf(caps.depth) + (caps.utf8 ? "" : " ascii") +
                     (caps.backgroundErase ? "" : " no-erase") + " " + std::to_string(size.rows) + "x" +
                     std::to_string(size.columns));
        TerminalPresenter presenter(caps);
        presenter.resize(size.rows, size.columns);
        auto vt = terminalFor(caps.depth, size.rows, size.columns);
        const TextScreen first = randomScreen(nullptr);
        const TextScreen second = randomScreen(below(3) == 0 ? nullptr : &first);
        vt->feed(presenter.frame(first));
        const std::string diff = presenter.frame(second);
        vt->feed(diff);
        expectShows(*vt, second, caps);
        // Screens of the same mode must be updated by changing cells alone. A change of mode is
        // left out, as the frame may then reset the pen.
        if (first.mode() == second.mode()) {
            for (const auto& sgr : sgrParameters(diff))
                EXPECT_FALSE(sgr.empty() || sgr[0] == "0") << "a frame after the first reset the pen";
        }
        // Stops at the first failing iteration, which the trace identifies by number, depth and
        // size.
        if (::testing::Test::HasFailure())
            break;
    }
}

// How each depth writes colours: only its own forms, never the terminal's
// defaults (39, 49), bold only for the console's bright colours, and the pen
// never reset by a frame that only changes cells.
TEST(TerminalPresenter, ColoursAreSentInTheDepthsOwnForm)
{
    for (ColourDepth depth : allDepths) {
        SCOPED_TRACE(nameOf(depth));
        TerminalPresenter presenter({depth, true, true});
        std::vector<std::string> frames = {presenter.frame(mainScreen(1))};
        for (int selection = 2; selection <= 12; ++selection)
            frames.push_back(presenter.frame(mainScreen(selection)));
        // Starts at 1 because frame 0 is a full paint and may reset the pen. The graphics and
        // filled frames join the list only after this check.
        for (std::size_t n = 1; n < frames.size(); ++n)
            EXPECT_EQ(frames[n].find("\x1b[0m"), std::string::npos) << "SGR 0 in a diff frame";
        frames.push_back(presenter.frame(graphicsScreen()));
        frames.push_back(presenter.frame(filled(15, 4)));
        for (const std::string& frame : frames) {
            for (const auto& sgr : sgrParameters(frame)) {
                // Walks the parameters by hand because an extended colour takes several. In {"38",
                // "5", "227", "48", "5", "19"} the index goes from 0 to 3, so 227 and 19 are not
                // taken for codes of their own.
                for (std::size_t i = 0; i < sgr.size(); ++i) {
                    const std::string& p = sgr[i];
                    // A reset is accepted only as a sequence by itself, not mixed with colours.
                    if (p == "0" && sgr.size() == 1)
                        continue;
                    if (p == "38" || p == "48") {
                        ASSERT_NE(depth, ColourDepth::linux16) << "extended colour on the console";
                        // A fatal check, since the lines below read sgr[i + 2].
                        ASSERT_LT(i + 2, sgr.size());
                        if (depth == ColourDepth::direct) {
                            EXPECT_EQ(sgr[i + 1], "2");
                            // Skips the 2 and the three colour parts; the loop's own step then
                            // moves on to the next code.
                            i += 4;
                        } else {
                            EXPECT_EQ(sgr[i + 1], "5");
                            EXPECT_GE(std::stoi(sgr[i + 2]), 16) << "a theme colour";
                            i += 2;
                        }
                        continue;
                    }
                    const int n = std::stoi(p);
                    // Bold on and off and the eight dark inks and backgrounds. 39 and 49 fall
                    // outside, and at the other two depths no plain code is accepted.
                    const bool consoleForm = n == 1 || n == 22 || (n >= 30 && n <= 37) || (n >= 40 && n <= 47);
                    EXPECT_TRUE(depth == ColourDepth::linux16 && consoleForm) << "SGR " << p;
                }
            }
        }
    }
}

TEST(TerminalPresenter, FullRepaintStartsWithResetAndClear)
{
    TerminalPresenter presenter({ColourDepth::direct, true, true});
    // rfind from position 0 looks only at the start of the string, so this means "begins with".
    EXPECT_EQ(presenter.frame(mainScreen(1)).rfind("\x1b[0m\x1b[2J", 0), 0u);
    EXPECT_EQ(presenter.frame(mainScreen(2)).find("\x1b[2J"), std::string::npos);
    // The screen is the same as in the frame before, so without invalidate the next call would
    // return nothing.
    presenter.invalidate();
    EXPECT_EQ(presenter.frame(mainScreen(2)).rfind("\x1b[0m\x1b[2J", 0), 0u);
    presenter.resize(30, 90);
    EXPECT_EQ(presenter.frame(mainScreen(2)).rfind("\x1b[0m\x1b[2J", 0), 0u);
}

struct CursorStep {
    bool visible;
    CursorShape shape;
    int row, col;
    bool pastEnd;  // print up to the last column, leaving the cursor past it
};

// The steps of a case go to one presenter, terminal and screen in turn, so later steps test a
// change of cursor and not a first paint.
TEST(TerminalPresenter, CursorFollowsTheScreen)
{
    const struct {
        const char* name;
        std::vector<CursorStep> steps;
    } cases[] = {
        {"hidden", {{false, CursorShape::underline, 5, 5, false}}},
        {"visible underline", {{true, CursorShape::underline, 5, 7, false}}},
        {"visible block", {{true, CursorShape::block, 24, 1, false}}},
        {"past the end of the row shows on the last column", {{true, CursorShape::underline, 10, 75, true}}},
        {"moves", {{true, CursorShape::underline, 5, 7, false}, {true, CursorShape::underline, 6, 1, false}}},
        {"shape changes", {{true, CursorShape::underline, 5, 7, false}, {true, CursorShape::block, 5, 7, false}}},
        {"shown then hidden", {{true, CursorShape::block, 3, 3, false}, {false, CursorShape::block, 3, 3, false}}},
        {"hidden then shown", {{false, CursorShape::block, 3, 3, false}, {true, CursorShape::underline, 9, 9, false}}},
    };
    for (ColourDepth depth : allDepths) {
        for (const auto& testCase : cases) {
            SCOPED_TRACE(std::string(testCase.name) + " " + nameOf(depth));
            TerminalPresenter presenter({depth, true, true});
            auto vt = terminalFor(depth);
            TextScreen screen = mainScreen(1);
            for (const CursorStep& step : testCase.steps) {
                screen.setColour(15, 1);
                screen.locate(step.row, step.col);
                // From column 75 this prints 81 - 75 = 6 characters, filling columns 75 to 80 and
                // leaving the screen's cursor past the row.
                if (step.pastEnd)
                    screen.print(std::string(static_cast<std::size_t>(81 - step.col), 'x'));
                screen.setCursorVisible(step.visible);
                screen.setCursorShape(step.shape);
                const std::string bytes = presenter.frame(screen);
                vt->feed(bytes);
                expectShows(*vt, screen, {depth, true, true});
                // The shape is compared only while the cursor shows, and not on the console, which
                // must not be sent the shape sequence at all.
                if (step.visible && depth != ColourDepth::linux16) {
                    EXPECT_EQ(vt->cursorShape(), step.shape == CursorShape::block ? VTERM_PROP_CURSORSHAPE_BLOCK
                                                                                 : VTERM_PROP_CURSORSHAPE_UNDERLINE);
                }
                if (depth == ColourDepth::linux16) {
                    EXPECT_EQ(bytes.find(" q"), std::string::npos) << "DECSCUSR on the console";
                }
            }
            // Nothing changed: no cursor sequences either.
            EXPECT_EQ(presenter.frame(screen), "");
        }
    }
}

TEST(TerminalPresenter, CursorSequencesOnlyWhenTheyChange)
{
    TerminalPresenter presenter({ColourDepth::indexed256, true, true});
    TextScreen screen = mainScreen(1);
    screen.setCursorVisible(true);
    screen.locate(5, 10);
    // The bytes are dropped on purpose: this call only gives the presenter a first state to
    // compare with.
    presenter.frame(screen);
    screen.locate(6, 10);
    const std::string moved = presenter.frame(screen);
    // "?25" belongs to showing and hiding the cursor and " q" ends the sequence for its shape.
    // Only the row changed, so neither may be sent, but the move itself must be.
    EXPECT_EQ(moved.find("?25"), std::string::npos) << moved;
    EXPECT_EQ(moved.find(" q"), std::string::npos) << moved;
    EXPECT_FALSE(moved.empty());
}

TEST(TerminalPresenter, SmallTerminalShowsANoticeUntilItGrows)
{
    // The notice shrinks with the width: the long wording takes 58 characters here, the next 40
    // and the third 23, which fits 23 columns exactly. Below that a shorter text is cut at the
    // edge. One row or one column too few is enough to bring it up.
    const struct {
        int rows, columns;
        const char* notice;
    } cases[] = {
        {20, 60, "lcdshell needs a terminal of 80 x 25; this one is 60 x 20."},
        {24, 80, "lcdshell needs a terminal of 80 x 25; this one is 80 x 24."},
        {25, 79, "lcdshell needs a terminal of 80 x 25; this one is 79 x 25."},
        {30, 45, "lcdshell needs 80 x 25; this is 45 x 30."},
        {5, 23, "lcdshell needs 80 x 25."},
        {3, 10, "Needs 80 x"},
        {1, 1, "N"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(std::to_string(testCase.rows) + "x" + std::to_string(testCase.columns));
        const TerminalCapabilities caps{ColourDepth::indexed256, true, true};
        TerminalPresenter presenter(caps);
        auto vt = terminalFor(caps.depth, testCase.rows, testCase.columns);
        // Coloured leftovers for the notice to clear, skipped on terminals too narrow to hold them
        // on one row.
        if (testCase.columns > 8)
            vt->feed("\x1b[44mold\x1b[42mmore");
        presenter.resize(testCase.rows, testCase.columns);
        TextScreen screen = mainScreen(1);
        screen.setCursorVisible(true);
        vt->feed(presenter.frame(screen));
        EXPECT_EQ(vt->picture(1, 1), testCase.notice);
        // Rows 2 to the last must be blank. They are rows - 1 lines joined by rows - 2 newlines,
        // 18 for 20 rows; a single row has none to check.
        if (testCase.rows > 1) {
            EXPECT_EQ(vt->picture(2, testCase.rows), std::string(static_cast<std::size_t>(testCase.rows - 2), '\n'));
        }
        EXPECT_EQ(vt->bg(1, 1), VtermScreen::defaultColour);
        EXPECT_FALSE(vt->isCursorVisible());
        EXPECT_EQ(vt->scrolledLines(), 0);
        // The screen differs, but the notice already on the terminal does not, so nothing is sent.
        EXPECT_EQ(presenter.frame(mainScreen(2)), "");

        // Both sides learn the new size before the next frame, which must replace the notice with
        // the whole picture.
        presenter.resize(25, 80);
        vt->resize(25, 80);
        vt->feed(presenter.frame(screen));
        expectShows(*vt, screen, caps);
    }
}

// Graphics mode has only 40 cells to a row, but each takes two columns, so 40 columns are still
// too few. The notice is 40 characters long and just fits.
TEST(TerminalPresenter, GraphicsModeNeedsEightyColumns)
{
    TerminalPresenter presenter({ColourDepth::direct, true, true});
    presenter.resize(25, 40);
    auto vt = terminalFor(ColourDepth::direct, 25, 40);
    vt->feed(presenter.frame(graphicsScreen()));
    EXPECT_EQ(vt->picture(1, 1), "lcdshell needs 80 x 25; this is 40 x 25.");
}

TEST(VgaPalette, NearestXtermColourKeepsOffTheTheme)
{
    // Each colour from 16 up must find itself again, so the lookup is exact wherever an exact
    // match exists.
    for (int index = 16; index < 256; ++index)
        EXPECT_EQ(vga::nearestXtermIndex(vga::xtermColour(index)), index) << index;
    // Ties the table used by textRgb to the lookup, so text and palette colours agree on the same
    // index.
    for (int colour = 0; colour < 16; ++colour)
        EXPECT_EQ(vga::nearestXtermIndex(vga::paletteColour(colour)), xtermOfText[colour]) << colour;
    for (int index = 0; index < vga::paletteSize; ++index)
        EXPECT_GE(vga::nearestXtermIndex(vga::paletteColour(index)), 16) << index;
    // One value from the cube and one grey. 130 - 16 = 114 = 3 * 36 + 1 * 6 + 0, so the levels are
    // AF, 5F and 00; the grey is 8 + 10 * (244 - 232) = 128, or 0x80.
    EXPECT_EQ(vga::xtermColour(130), 0xAF5F00u);
    EXPECT_EQ(vga::xtermColour(244), 0x808080u);
}

TEST(VgaPalette, NearestTextColour)
{
    for (int colour = 0; colour < 16; ++colour)
        EXPECT_EQ(vga::nearestTextColour(vga::paletteColour(colour)), colour);
    // The count limits the search to the first colours of the table: white finds 15 among 16 but 7
    // among 8, as it must for a console background.
    const struct {
        std::uint32_t rgb;
        int count;
        int nearest;
    } cases[] = {
        {0xFF4040, 16, 12}, {0xB00000, 8, 4}, {0xFFFFFF, 8, 7}, {0xFFFFFF, 16, 15}, {0x101010, 16, 0},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(vga::nearestTextColour(testCase.rgb, testCase.count), testCase.nearest) << std::hex << testCase.rgb;
}

}  // namespace
