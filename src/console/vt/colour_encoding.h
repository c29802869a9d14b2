#pragma once

// How one colour depth sends the screen's colours: which value stands for
// each VGA text colour and palette entry (0xRRGGBB, a palette index, an ANSI
// colour, or without colours normal or reverse video), how each cell of the
// screen looks as the terminal's cell (a full block as its glyph or a blank,
// shades, the bands that keep regions apart), and the SGR that turns one pen
// into another. Pure.

#include "console/model/text_screen.h"
#include "console/vt/terminal_capabilities.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The ANSI colour number (0-15) that shows VGA text colour `colour`: ANSI
// numbers its colours red-green-blue, the VGA blue-green-red.
int ansiColourOf(int colour);

// A pen colour after SGR 0, and the colour of a cell after a clear: matches
// nothing a frame sends.
inline constexpr std::uint32_t unknownColour = 0xFFFFFFFFu;
// The foreground of a span of blanks: whatever the pen has.
inline constexpr std::uint32_t anyFg = 0xFFFFFFFEu;
// Without colours: a cell's background is 1 where it shows in reverse video.
inline constexpr std::uint32_t normalVideo = 0;
inline constexpr std::uint32_t reverseVideo = 1;

// At 8 colours, the background of a bright full block sent as a blank in
// reverse video: its ink, bright through bold, is then its paper.
inline constexpr std::uint32_t inkAsPaper = 0x100;

// How light a colour looks, 0-255.
int lightness(std::uint32_t rgb);

// The colours the terminal's pen has, as this depth sends them. bold is
// only kept with 8 colours, where it carries the bright half.
struct Pen {
    std::uint32_t fg = unknownColour;
    std::uint32_t bg = unknownColour;
    bool bold = false;
};

// One terminal cell as sent: a code page glyph (every blank is ' ') and its
// colours as this depth sends them: 0xRRGGBB, a palette index, an ANSI
// colour (0-7, +8 for bright), or without colours 1 for reverse video in
// bg. A blank's fg is 0, since it shows no ink. Eight bytes, so a frame's
// comparison stays in cache.
struct TermCell {
    std::uint32_t glyph : 8;
    std::uint32_t fg : 24;
    std::uint32_t bg;
    bool operator==(const TermCell&) const = default;
};

// What a palette colour of the 256-colour mode shows as without colours: a
// shade of its lightness, the lightest a blank in reverse video.
struct Shade {
    unsigned char glyph;
    std::uint32_t bg;
};

class ColourEncoding {
public:
    // `blockGlyph`: whether the terminal can show code page 437's full block
    // as a glyph (in UTF-8, or through its line-drawing set).
    ColourEncoding(const TerminalCapabilities& capabilities, bool blockGlyph);

    // Whether a bright full block goes as a blank in bold reverse video, its
    // ink as paper: at 8 colours wherever the terminal has both. That blank
    // fills its cell in every font and shows bright wherever bold does
    // (mlterm brightens it, but neither its U+2588 nor its line-drawing
    // block, both drawn smaller than the cell), and outside UTF-8 it needs
    // no block glyph.
    static bool blocksInReverse(const TerminalCapabilities& capabilities);
    // The background a full block sent as its glyph (or as that blank) has.
    std::uint32_t blockBg(std::uint32_t bg) const { return blocksInReverse_ ? inkAsPaper : bg; }

    // A text colour (0-15) as foreground, and as background (of a blank, or
    // of a full block shown as a blank); the 256-colour palette likewise.
    std::uint32_t textFg(unsigned colour) const { return textFg_[colour]; }
    std::uint32_t textBg(unsigned colour) const { return textBg_[colour]; }
    std::uint32_t paletteFg(unsigned index) const { return paletteFg_[index]; }
    std::uint32_t paletteBg(unsigned index) const { return paletteBg_[index]; }
    // Whether a full block of this colour is sent as the block glyph rather
    // than as a blank in its colour.
    bool textBlockGlyph(unsigned colour) const { return textBlockGlyph_[colour]; }
    bool paletteBlockGlyph(unsigned index) const { return paletteBlockGlyph_[index]; }
    static Shade shadeOf(unsigned index);

    // Without colours the picture is carried by reverse video and glyphs.
    bool isMonochrome() const { return depth_ == ColourDepth::none; }

    // The terminal cells that show one row of the screen in `mode`: 80 of
    // them, a graphics cell two wide.
    void encodeRow(const TextScreen::Row& row, ScreenMode mode, TermCell* cells) const;
    // Whether a text cell's look also depends on the rows above and below:
    // without colours, and at 8 colours where bold may not be bright.
    bool hasBands() const;
    // Those looks, once every row of the text page `page` is in `cells`
    // (25 rows of 80): a band of cells in a colour of its own between rows
    // that share another (a highlighted menu item or panel option) in the
    // other video than those rows, or on black paper. The terminal shows
    // `pictureRows` of them.
    void encodeBands(const TextScreen::Page& page, int pictureRows, TermCell* cells) const;
    // The pen SGR 0 leaves: without colours normal video, which the frames
    // use; else one that matches nothing.
    Pen resetPen() const;
    // Whether an erase with the pen's background `bg` leaves blanks that
    // look as they should: where the terminal fills with the background,
    // and without colours in normal video.
    bool erasesIn(std::uint32_t bg) const;

    // The SGR that turns `pen` into fg/bg, written to `text` (sgrLength
    // bytes); its length, 0 when the pen already matches. fg may be anyFg.
    static constexpr std::size_t sgrLength = 64;
    int sgrText(const Pen& pen, std::uint32_t fg, std::uint32_t bg, char* text) const;
    // Appends that SGR and makes `pen` what it sets.
    void setPen(std::string& out, Pen& pen, std::uint32_t fg, std::uint32_t bg) const;

private:
    void monochromeBands(const TextScreen::Page& page, int pictureRows, TermCell* cells) const;
    void highlightsOnBlack(const TextScreen::Page& page, TermCell* cells) const;

    ColourDepth depth_;
    bool backgroundErase_;
    bool boldIsBright_;
    bool blocksInReverse_;
    // With 16 colours, the entry's own parameters for each, where it has them.
    std::array<std::string, 16> ink_;
    std::array<std::string, 16> paper_;
    std::array<std::uint32_t, 16> textFg_{};
    std::array<std::uint32_t, 16> textBg_{};
    std::array<std::uint32_t, 256> paletteFg_{};
    std::array<std::uint32_t, 256> paletteBg_{};
    std::array<bool, 16> textBlockGlyph_{};
    std::array<bool, 256> paletteBlockGlyph_{};
};
