#pragma once

// How a cell of the virtual screen must look on a terminal with given
// capabilities, and how a terminal emulator's cells compare with that. The
// presenter's tests, its fuzzer and the end-to-end tests all ask here, so a
// new colour depth or glyph rule is taught once.

#include "console/model/text_screen.h"
#include "console/posix/terminfo_facts.h"
#include "support/vterm_screen.h"

#include <cstdint>
#include <string>
#include <vector>

// What one terminal cell must show to the eye. Colours are 0xRRGGBB as the
// depth shows them, or VtermScreen::defaultColour for the terminal's own.
struct CellLook {
    enum class Kind {
        blank,  // a space on `bg`
        solid,  // all `fg`: a blank on it, or a full block in it
        ink,    // `text` in `fg` on `bg`
        shade,  // without colours, a blank or a full block: any shade or reverse video
    };
    Kind kind = Kind::blank;
    std::string text;
    std::uint32_t fg = VtermScreen::defaultColour;
    std::uint32_t bg = VtermScreen::defaultColour;
};

// The look of the terminal's cell at `row`, `col` (1-based) when it shows
// `screen`. A graphics cell is two terminal cells wide, its glyph in the
// left one; beyond the picture a cell is blank in the terminal's colours.
CellLook expectedLook(const TextScreen& screen, int row, int col, const TerminalCapabilities& capabilities);

// Every cell of `terminal` that does not look as `expected` shows it (empty
// when none), one line each, "row 9 col 15: 'L' in FFFF55 on 00AAAA
// expected, 'L' in FFFF55 on 0000AA shown", at most eight, then how many
// more.
std::string differences(const VtermScreen& terminal, const TextScreen& expected,
                        const TerminalCapabilities& capabilities);

// A cell as a display that is no terminal emulator shows it (a PC's video
// memory read back): its text, as UTF-8, and its colours as 0xRRGGBB.
struct ShownCell {
    std::string text;
    std::uint32_t fg;
    std::uint32_t bg;
};

// The same for such a display's rows of cells, in the same words.
std::string differences(const std::vector<std::vector<ShownCell>>& shown, const TextScreen& expected,
                        const TerminalCapabilities& capabilities);

// Without colours, where two cells side by side or one above the other
// show different colours on `screen` (a full block its ink, else its
// background) and either is a full block or both are blanks, the terminal
// must show them in different video (reverse or not, a shade or a blank):
// each region the colours set apart stays apart. Every pair that does not
// (empty when none), at most eight, then how many more.
std::string mergedRegions(const VtermScreen& terminal, const TextScreen& screen);

// How the emulator's whole screen looks, for comparing two terminals with
// each other rather than with a virtual screen: each cell's glyph and
// colours (a full block as a blank in its colour, a blank without its
// foreground) and the cursor, where it shows.
struct Look {
    std::vector<std::string> rows;
    bool cursorVisible = false;
    int cursorRow = 0;
    int cursorColumn = 0;
    int cursorShape = 0;
};
Look lookOf(const VtermScreen& terminal);
// What differs between two looks (empty when none), in the words above.
std::string differences(const Look& shown, const Look& expected);
// The cells of `shown` that look like neither `before` nor `after`: a frame
// half drawn over another shows each cell as the one or the other, never a
// third look (an erase in another colour first). Empty when none.
std::string cellsInNeither(const Look& shown, const Look& before, const Look& after);
