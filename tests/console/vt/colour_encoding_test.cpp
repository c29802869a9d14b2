#include "console/vt/colour_encoding.h"

#include "console/model/text_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A terminal of `depth`, with or without bold, that can show the full block.
ColourEncoding encoding(ColourDepth depth, bool bold = true)
{
    TerminalCapabilities caps;
    caps.depth = depth;
    caps.bold = bold;
    return ColourEncoding(caps, true);
}

// Pens as text colours: fg -1 is a blank's, which leaves the ink as it is.
// bg may be any of the 16, as for a full block shown as a blank.
std::uint32_t fgOf(const ColourEncoding& colours, int fg)
{
    return fg < 0 ? anyFg : colours.textFg(static_cast<unsigned>(fg));
}

std::uint32_t bgOf(const ColourEncoding& colours, int bg)
{
    return colours.textBg(static_cast<unsigned>(bg));
}

// The SGR that turns `from` into `to`, from a pen set by the encoding
// itself; `from` with fg -1 is the pen after SGR 0.
std::string sgr(const ColourEncoding& colours, ColourPair from, ColourPair to)
{
    Pen pen;
    std::string out;
    if (from.fg >= 0)
        colours.setPen(out, pen, fgOf(colours, from.fg), bgOf(colours, from.bg));
    out.clear();
    const Pen before = pen;
    const std::uint32_t fg = fgOf(colours, to.fg);
    const std::uint32_t bg = bgOf(colours, to.bg);
    colours.setPen(out, pen, fg, bg);
    // What the choice of the next span counts, and once set nothing more.
    char text[ColourEncoding::sgrLength];
    EXPECT_EQ(colours.sgrText(before, fg, bg, text), static_cast<int>(out.size()));
    EXPECT_EQ(colours.sgrText(pen, fg, bg, text), 0);
    return out;
}

std::string printable(const std::string& bytes)
{
    std::string out;
    for (const char c : bytes)
        out += c == '\x1b' ? std::string("\\e") : std::string(1, c);
    return out;
}

const char* nameOf(ColourDepth depth)
{
    switch (depth) {
    case ColourDepth::direct:
        return "direct";
    case ColourDepth::indexed256:
        return "256";
    case ColourDepth::indexed88:
        return "88";
    case ColourDepth::ansi16:
        return "16";
    case ColourDepth::ansi8:
        return "8";
    case ColourDepth::none:
        return "none";
    }
    return "?";
}

}  // namespace

// pen -> pen = SGR, for the VGA text colours; unknown: after SGR 0.
TEST(ColourEncoding, EachDepthSendsItsOwnSgr)
{
    constexpr ColourPair unknown{-1, 0};
    struct Case {
        ColourDepth depth;
        bool bold;
        ColourPair from;
        ColourPair to;
        const char* sgr;
    };
    const Case cases[] = {
        {ColourDepth::direct, true, unknown, {14, 1}, "\x1b[38;2;255;255;85;48;2;0;0;170m"},
        {ColourDepth::direct, true, {14, 1}, {14, 4}, "\x1b[48;2;170;0;0m"},
        {ColourDepth::indexed256, true, unknown, {7, 0}, "\x1b[38;5;248;48;5;16m"},  // never 0-15
        {ColourDepth::indexed256, true, {7, 0}, {14, 1}, "\x1b[38;5;227;48;5;19m"},
        {ColourDepth::indexed256, true, {14, 1}, {14, 1}, ""},
        {ColourDepth::indexed256, true, {14, 1}, {-1, 1}, ""},  // a blank
        {ColourDepth::indexed256, true, {14, 1}, {-1, 0}, "\x1b[48;5;16m"},
        {ColourDepth::indexed88, true, unknown, {14, 1}, "\x1b[38;5;77;48;5;17m"},
        {ColourDepth::ansi16, true, unknown, {7, 0}, "\x1b[37;40m"},
        {ColourDepth::ansi16, true, {7, 0}, {14, 1}, "\x1b[93;44m"},
        {ColourDepth::ansi16, true, {7, 0}, {9, 4}, "\x1b[94;41m"},
        {ColourDepth::ansi16, true, {7, 0}, {-1, 14}, "\x1b[103m"},     // a full block
        {ColourDepth::ansi8, true, unknown, {14, 1}, "\x1b[1;33;44m"},  // bright as bold
        {ColourDepth::ansi8, true, {14, 1}, {7, 1}, "\x1b[22;37m"},
        {ColourDepth::ansi8, true, {14, 1}, {15, 1}, "\x1b[37m"},
        {ColourDepth::ansi8, true, {7, 0}, {-1, 14}, "\x1b[43m"},      // the dark half
        {ColourDepth::ansi8, false, unknown, {14, 1}, "\x1b[33;44m"},  // no bold
        {ColourDepth::none, true, unknown, {0, 7}, "\x1b[7m"},         // light: reversed
        {ColourDepth::none, true, {0, 7}, {7, 1}, "\x1b[m"},
        {ColourDepth::none, true, {7, 1}, {15, 0}, ""},  // no ink colours
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.depth)) + (c.bold ? "" : " without bold") + ": " + std::to_string(c.from.fg) +
                     "/" + std::to_string(c.from.bg) + " -> " + std::to_string(c.to.fg) + "/" +
                     std::to_string(c.to.bg));
        EXPECT_EQ(printable(sgr(encoding(c.depth, c.bold), c.from, c.to)), printable(c.sgr));
    }
}

// With 8 backgrounds a bright full block keeps its colour only in bold ink:
// as a blank in bold reverse video, whose paper is then the ink, wherever
// the terminal has reverse video, else as the block glyph where it has one;
// elsewhere a full block is a blank on its colour.
TEST(ColourEncoding, BrightBlocksKeepTheirColourOnlyWhereBoldCarriesThem)
{
    struct Case {
        ColourDepth depth;
        bool bold;
        bool blockGlyph;
        bool reverse;
        bool brightAsGlyph;
        bool inReverse;
    };
    const Case cases[] = {
        {ColourDepth::ansi8, true, true, true, true, true},
        {ColourDepth::ansi8, false, true, true, false, false},
        {ColourDepth::ansi8, true, true, false, true, false},
        {ColourDepth::ansi8, true, false, true, true, true},
        {ColourDepth::ansi8, true, false, false, false, false},
        {ColourDepth::ansi8, false, false, true, false, false},
        {ColourDepth::ansi16, true, true, true, false, false},
        {ColourDepth::ansi16, true, false, true, false, false},
        {ColourDepth::indexed256, true, true, true, false, false},
        {ColourDepth::none, true, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.depth)) + (c.bold ? " bold" : "") + (c.blockGlyph ? " block" : "") +
                     (c.reverse ? " reverse" : ""));
        TerminalCapabilities caps;
        caps.depth = c.depth;
        caps.bold = c.bold;
        caps.reverse = c.reverse;
        const ColourEncoding colours(caps, c.blockGlyph);
        EXPECT_EQ(ColourEncoding::blocksInReverse(caps), c.inReverse);
        EXPECT_EQ(colours.blockBg(3), c.inReverse ? inkAsPaper : 3u);
        for (unsigned colour = 0; colour < 16; ++colour)
            EXPECT_EQ(colours.textBlockGlyph(colour), c.brightAsGlyph && colour >= 8) << "colour " << colour;
        // Palette 15 is the VGA's white, 1 its blue.
        EXPECT_EQ(colours.paletteBlockGlyph(15), c.brightAsGlyph);
        EXPECT_FALSE(colours.paletteBlockGlyph(1));
        if (!c.inReverse)
            continue;
        // Into and out of reverse video; an erase there would not fill with the ink.
        std::string out;
        Pen pen{colours.textFg(7), colours.textBg(1), false};
        colours.setPen(out, pen, colours.textFg(12), inkAsPaper);
        colours.setPen(out, pen, colours.textFg(14), colours.textBg(1));
        EXPECT_EQ(out, "\x1b[1;31;7m\x1b[33;27;44m");
        EXPECT_FALSE(colours.erasesIn(inkAsPaper));
    }
}

// Without colours: erases only in normal video, the pen after SGR 0 is
// normal video, and the 256-colour palette shows as shades of lightness.
TEST(ColourEncoding, WithoutColoursVideoAndShadesCarryThePicture)
{
    const ColourEncoding none = encoding(ColourDepth::none);
    EXPECT_TRUE(none.isMonochrome());
    EXPECT_TRUE(none.erasesIn(normalVideo));
    EXPECT_FALSE(none.erasesIn(reverseVideo));
    EXPECT_EQ(none.resetPen().bg, normalVideo);
    char text[ColourEncoding::sgrLength];
    EXPECT_EQ(none.sgrText(none.resetPen(), 0, normalVideo, text), 0);

    const ColourEncoding colours = encoding(ColourDepth::indexed256);
    EXPECT_FALSE(colours.isMonochrome());
    EXPECT_EQ(colours.resetPen().bg, unknownColour);
    TerminalCapabilities noBackgroundErase;
    noBackgroundErase.backgroundErase = false;
    EXPECT_FALSE(ColourEncoding(noBackgroundErase, true).erasesIn(colours.textBg(1)));

    struct Case {
        unsigned index;
        unsigned char glyph;
        std::uint32_t bg;
    };
    const Case shades[] = {
        {0, ' ', normalVideo},    // black, lightness 0
        {1, ' ', normalVideo},    // blue, 19
        {8, 0xB0, normalVideo},   // dark grey, 85
        {9, 0xB1, normalVideo},   // light blue, 104
        {7, 0xB2, normalVideo},   // light grey, 170
        {14, ' ', reverseVideo},  // yellow, 237
        {15, ' ', reverseVideo},  // white, 255
    };
    for (const Case& c : shades) {
        SCOPED_TRACE("palette " + std::to_string(c.index));
        const Shade shade = ColourEncoding::shadeOf(c.index);
        EXPECT_EQ(shade.glyph, c.glyph);
        EXPECT_EQ(shade.bg, c.bg);
    }
}

// A highlight, row 10 cols 11-20 on green between rows on blue, and
// a glyph on blue beside it: the band's paper as each depth sends it,
// where the look of a cell depends on the rows around it. At 8 colours
// where bold may not be bright it is black; without colours the other
// video than the rows around, though green alone would show in the same
// normal video as blue; elsewhere its own colour.
TEST(ColourEncoding, AHighlightsPaperDependsOnTheRowsAroundOnlyWhereItMust)
{
    TextScreen::Page page{};
    for (TextScreen::Row& row : page)
        row.fill(Cell{' ', 15, 1});
    for (int col = 10; col < 20; ++col)
        page[9][static_cast<std::size_t>(col)] = Cell{'A', 14, 2};
    page[9][30] = Cell{'B', 14, 1};
    const struct {
        const char* name;
        ColourDepth depth;
        bool boldIsBright;
        bool bands;
        std::uint32_t highlightBg;  // as sent: an ANSI colour, or 1 for reverse video
    } cases[] = {
        {"8 colours", ColourDepth::ansi8, false, true, 0},
        {"8 colours, bold is bright", ColourDepth::ansi8, true, false, 2},
        {"16 colours", ColourDepth::ansi16, false, false, 2},
        {"no colours", ColourDepth::none, false, true, reverseVideo},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TerminalCapabilities caps;
        caps.depth = row.depth;
        caps.boldIsBright = row.boldIsBright;
        const ColourEncoding colours(caps, true);
        EXPECT_EQ(colours.hasBands(), row.bands);
        std::vector<TermCell> cells(TextScreen::rows * TextScreen::textColumns);
        for (std::size_t r = 0; r < page.size(); ++r)
            colours.encodeRow(page[r], ScreenMode::text, &cells[r * TextScreen::textColumns]);
        colours.encodeBands(page, TextScreen::rows, cells.data());
        const TermCell& highlight = cells[9 * TextScreen::textColumns + 10];
        const TermCell& beside = cells[9 * TextScreen::textColumns + 30];
        EXPECT_EQ(highlight.glyph, 'A');
        EXPECT_EQ(highlight.bg, row.highlightBg);
        EXPECT_EQ(beside.bg, cells[8 * TextScreen::textColumns + 30].bg) << "not a band";
        EXPECT_NE(highlight.bg, beside.bg);
    }
}

TEST(ColourEncoding, AnsiNumbersColoursRedGreenBlue)
{
    const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int colour = 0; colour < 16; ++colour)
        EXPECT_EQ(ansiColourOf(colour), ansi[colour]) << "VGA colour " << colour;
}
