#pragma once

// The PC's VGA as the DOS backend shows the virtual screen on it: the text
// picture composed in the hidden one of display pages 0 and 1 and shown by
// flipping to it, so no half-drawn picture is ever seen; the 256-colour
// mode 13h with the default palette and the BIOS's 8 x 8 font for its 40 x
// 25 cells; the hardware cursor; and the screen left behind at the end.

#include "console/model/text_screen.h"

#include <array>
#include <cstdint>

class PcDisplay {
public:
    // Notes the cursor's shape as found; the first show() sets the mode.
    PcDisplay();

    // Whether the display can show colour text and mode 13h (a VGA).
    static bool isVga();

    // Makes the display show what `screen` shows. A mouse driver's pointer
    // must be hidden meanwhile, since the driver draws it in video memory.
    void show(const TextScreen& screen);

    // Video memory may hold anything now (a program ran, or the user asked
    // for a repaint): the next show() writes every cell and checks the mode.
    void invalidate();

    // For a program about to run: the cursor shown, as found, where the
    // screen has it.
    void handOver(const TextScreen& screen);

    // The last picture on page 0 in text mode, the cursor as found below
    // the rows it keeps (exit_banner.h), for the prompt that follows.
    void leave(const TextScreen& screen);

    void bell();

private:
    using Words = std::array<std::uint16_t, TextScreen::rows * TextScreen::textColumns>;

    void setMode(std::uint8_t mode);
    void showText(const TextScreen& screen);
    void showGraphics(const TextScreen& screen);
    void drawGraphicsCell(int row, int col, const Cell& cell);
    void placeCursor(int page, int row, int col, std::uint16_t shape);

    std::uint16_t foundShape_;
    // The cells the displayed page was written from, and whether they are
    // known: a show that changes nothing costs one comparison.
    TextScreen::Page shownCells_{};
    bool wordsKnown_ = false;
    // What mode 13h shows, cell by cell, and whether that is known.
    std::array<std::array<Cell, TextScreen::graphicsColumns>, TextScreen::rows> drawnCells_{};
    bool cellsKnown_ = false;
    // The cursor as last set: page, row and column (0-based), shape.
    std::uint32_t cursorPlace_ = 0xFFFFFFFF;
    std::uint16_t cursorShape_ = 0xFFFF;
    // The ROM's 8 x 8 font: its two halves' far addresses.
    std::uint16_t fontSegment_[2] = {};
    std::uint16_t fontOffset_[2] = {};
};
