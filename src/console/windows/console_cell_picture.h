#pragma once

// What the console shows through its cell API, where virtual terminal
// sequences are not available (consoles before Windows 10): the picture as
// a grid of UTF-16 characters with the console's 16-colour attributes, and
// the rows the exit banner leaves behind. Pure; the backend writes them.

#include "console/model/text_screen.h"

#include <cstdint>
#include <string>
#include <vector>

struct ConsoleCell {
    char16_t character = u' ';
    // The console's attribute: foreground in bits 0-3, background in 4-7,
    // in the VGA's own order (blue 1, green 2, red 4, bright 8).
    std::uint16_t attributes = 0x07;
    bool operator==(const ConsoleCell&) const = default;
};

// The console's attribute for `colour`; bg may be any of the 16, as for a
// full block shown as a blank on its colour.
inline std::uint16_t attributesOf(ColourPair colour)
{
    return static_cast<std::uint16_t>((colour.fg & 15) | ((colour.bg & 15) << 4));
}

// The window's cells, row by row, for a window of `rows` x `columns`: the
// picture at the top left on black, or, in a window too small for it, the
// notice of the size needed.
std::vector<ConsoleCell> consoleCells(const TextScreen& screen, int rows, int columns);

// The console's cursor for `screen` in a window of `rows` x `columns`: on
// the screen's resting place (TextScreen::restRow) whether it shows or not,
// since screen readers follow it even while hidden; left where it is in a
// window too small for the picture.
struct ConsoleCursor {
    bool placed = false;
    int row = 0;  // 0-based, in the window
    int col = 0;
    bool visible = false;
    bool block = false;  // the overtyping block rather than an underline
    bool operator==(const ConsoleCursor&) const = default;
};
ConsoleCursor consoleCursor(const TextScreen& screen, int rows, int columns);

// One run of the banner in one colour, its glyphs as UTF-8 text.
struct BannerRun {
    ColourPair colour;
    std::string text;
};

// The exit banner's rows (exit_banner.h) as runs of one colour each.
std::vector<std::vector<BannerRun>> bannerRows(const TextScreen& screen);
