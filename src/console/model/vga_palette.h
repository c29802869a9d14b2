#pragma once

// The VGA's colours (the default palette of the 256-colour mode, whose first
// 16 entries are the text colours) and the xterm 256-colour palette that
// stands in for them on terminals without 24-bit colour.

#include <cstdint>

namespace vga {

inline constexpr int paletteSize = 256;

// Entry `index` (0-255) of the default palette, as 0xRRGGBB.
std::uint32_t paletteColour(int index);

// What an xterm-compatible terminal shows for colour `index` (16-255): the
// 6 x 6 x 6 cube, then the grey ramp.
std::uint32_t xtermColour(int index);

// The xterm colour (16-255) that looks nearest to `rgb`. Never 0-15: those
// follow the user's theme.
int nearestXtermIndex(std::uint32_t rgb);

// What an 88-colour terminal shows for colour `index` (16-87): the
// 4 x 4 x 4 cube, then its grey ramp.
std::uint32_t xterm88Colour(int index);

// The 88-colour entry (16-87) that looks nearest to `rgb`.
int nearestXterm88Index(std::uint32_t rgb);

// The text colour (0 to count-1, count at most 16) that looks nearest to
// `rgb`; count 8 keeps to the dark half, which is all a background can show
// on some terminals.
int nearestTextColour(std::uint32_t rgb, int count = 16);

}  // namespace vga
