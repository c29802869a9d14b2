#pragma once

// Turns the virtual screen into the bytes that make a terminal show it:
// exact VGA colours, code page 437 glyphs as Unicode (or ASCII), and after
// the first frame only the cells that changed. Pure: it returns bytes and
// writes nothing.

#include "console/text_screen.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

enum class ColourDepth {
    direct,      // 24-bit SGR 38;2 / 48;2
    indexed256,  // the fixed 256-colour cube and grey ramp (never 0-15)
    linux16,     // the Linux console's own 16 colours
};

struct TerminalCapabilities {
    ColourDepth depth = ColourDepth::indexed256;
    bool utf8 = true;
    // Whether erasing (ECH, EL) fills with the current background, so a run
    // of blanks in one colour can be sent as one short sequence.
    bool backgroundErase = true;
};

class TerminalPresenter {
public:
    explicit TerminalPresenter(TerminalCapabilities capabilities);

    // The terminal's size; the next frame is a full repaint.
    void resize(int rows, int columns);

    // What the terminal shows is no longer known (after a launched program or
    // a resume): the next frame is a full repaint.
    void invalidate();

    // Bytes that turn what the terminal shows now into what `screen` shows.
    // Empty when nothing changed. Each frame counts on the colours and the
    // cursor the last one left; after writing anything else to the terminal
    // (a bell aside), call invalidate().
    std::string frame(const TextScreen& screen);

    const TerminalCapabilities& capabilities() const { return capabilities_; }

private:
    // One terminal cell as sent: a code page glyph (every blank is ' ') and
    // its colours as this depth sends them: 0xRRGGBB, an xterm index, or a
    // Linux console colour (0-7, +8 for bright). A blank's fg is 0, since it
    // shows no ink. Eight bytes, so a frame's comparison stays in cache.
    struct TermCell {
        std::uint32_t glyph : 8;
        std::uint32_t fg : 24;
        std::uint32_t bg;
        bool operator==(const TermCell&) const = default;
    };

    // Changed cells of one row that can be sent with one pen; 1-based,
    // first to last inclusive. fg is anyFg when every cell is blank.
    struct Span {
        int row;
        int first;
        int last;
        std::uint32_t fg;
        std::uint32_t bg;
    };

    struct Move;

    struct GlyphText {
        char bytes[3];
        std::uint8_t length;
    };

    void buildTarget(const TextScreen& screen, bool full);
    void startRepaint(std::string& out);
    void writeNotice(std::string& out);
    void collectSpans();
    void paint(std::string& out, const TextScreen& screen, bool full);
    void writeSpans(std::string& out);
    void prefill(std::string& out, std::uint32_t bg);
    std::uint32_t commonestBlankBackground() const;
    void writeSpan(std::string& out, const Span& span);
    void writeCursor(std::string& out, const TextScreen& screen, bool full);

    Move planMove(int row, int col) const;
    void moveTo(std::string& out, int row, int col);
    int resendCost(int row, int from, int to) const;
    int sgrText(std::uint32_t fg, std::uint32_t bg, char* text) const;
    void setPen(std::string& out, std::uint32_t fg, std::uint32_t bg);
    void putCell(std::string& out, int row, int col);
    void markErased(int row, int first, int last);

    TerminalCapabilities capabilities_;
    int rows_ = 25;
    int columns_ = 80;
    bool known_ = false;
    ScreenMode shownMode_ = ScreenMode::text;

    // What the terminal shows in the picture's 25 x 80 cells, and what it
    // should show; both row by row.
    std::vector<TermCell> shown_;
    std::vector<TermCell> target_;
    // The screen's cells the target was last built from: a row that has not
    // changed is neither rebuilt nor compared.
    TextScreen::Page source_{};
    std::array<bool, TextScreen::rows> rowChanged_{};
    std::vector<Span> spans_;
    std::vector<char> spanDone_;

    // The colours and cursor the terminal was left with; kept from frame to
    // frame, so nothing else may write to the terminal between frames
    // without an invalidate(). Row or column 0: not known.
    struct TermState {
        std::uint32_t penFg = 0;
        std::uint32_t penBg = 0;
        bool penBold = false;
        int cursorRow = 0;
        int cursorCol = 0;
        bool cursorShown = false;
        int shapeSent = -1;
    };
    TermState term_;

    // How this depth sends each colour. Text colours as foreground, and as
    // background (of a blank, or of a full block shown as a blank); the
    // 256-colour palette likewise.
    std::array<std::uint32_t, 16> textFg_{};
    std::array<std::uint32_t, 16> textBg_{};
    std::array<std::uint32_t, 256> paletteFg_{};
    std::array<std::uint32_t, 256> paletteBg_{};
    std::array<GlyphText, 256> glyphText_{};
    // Whether a full block of this colour is sent as the block glyph rather
    // than as a blank in its colour.
    std::array<bool, 16> textBlockGlyph_{};
    std::array<bool, 256> paletteBlockGlyph_{};
};
