#pragma once

// Turns the virtual screen into the bytes that make a terminal show it:
// exact VGA colours, code page 437 glyphs as Unicode (or ASCII), and after
// the first frame only the cells that changed. Pure: it returns bytes and
// writes nothing.

#include "console/text_screen.h"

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
    // Empty when nothing changed.
    std::string frame(const TextScreen& screen);

    const TerminalCapabilities& capabilities() const { return capabilities_; }

private:
    struct TermCell {
        char32_t ch = U' ';
        std::uint32_t fg = 0;  // 0xRRGGBB
        std::uint32_t bg = 0;
        bool operator==(const TermCell&) const = default;
    };

    TerminalCapabilities capabilities_;
    int rows_ = 25;
    int columns_ = 80;
    bool known_ = false;
    std::vector<TermCell> shown_;
};
