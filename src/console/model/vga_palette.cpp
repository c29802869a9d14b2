/*
 * Holds the colour tables and finds the nearest entry when a terminal can show only some of the
 * colours. The three nearest functions each hand nearestOf() an index range and a function that
 * gives the colour of an index; nearestOf() tries the whole range and ranks the entries by
 * distance(). Colours travel as 0xRRGGBB throughout. Nothing is cached or changed, so calls may
 * come in any order.
 */
#include "console/model/vga_palette.h"

#include <array>
#include <cassert>
#include <limits>

namespace vga {

namespace {

// The 6-bit DAC values the BIOS loads, widened to 8 bits as (v << 2) | (v >> 4).
// 0-15 the text colours, 16-31 a grey ramp, 32-247 24 hues in three
// saturations and three brightnesses, 248-255 black.
constexpr std::array<std::uint32_t, paletteSize> palette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,  // 0
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,  // 8
    0x000000, 0x141414, 0x202020, 0x2C2C2C, 0x383838, 0x454545, 0x515151, 0x616161,  // 16
    0x717171, 0x828282, 0x929292, 0xA2A2A2, 0xB6B6B6, 0xCBCBCB, 0xE3E3E3, 0xFFFFFF,  // 24
    0x0000FF, 0x4100FF, 0x7D00FF, 0xBE00FF, 0xFF00FF, 0xFF00BE, 0xFF007D, 0xFF0041,  // 32
    0xFF0000, 0xFF4100, 0xFF7D00, 0xFFBE00, 0xFFFF00, 0xBEFF00, 0x7DFF00, 0x41FF00,  // 40
    0x00FF00, 0x00FF41, 0x00FF7D, 0x00FFBE, 0x00FFFF, 0x00BEFF, 0x007DFF, 0x0041FF,  // 48
    0x7D7DFF, 0x9E7DFF, 0xBE7DFF, 0xDF7DFF, 0xFF7DFF, 0xFF7DDF, 0xFF7DBE, 0xFF7D9E,  // 56
    0xFF7D7D, 0xFF9E7D, 0xFFBE7D, 0xFFDF7D, 0xFFFF7D, 0xDFFF7D, 0xBEFF7D, 0x9EFF7D,  // 64
    0x7DFF7D, 0x7DFF9E, 0x7DFFBE, 0x7DFFDF, 0x7DFFFF, 0x7DDFFF, 0x7DBEFF, 0x7D9EFF,  // 72
    0xB6B6FF, 0xC7B6FF, 0xDBB6FF, 0xEBB6FF, 0xFFB6FF, 0xFFB6EB, 0xFFB6DB, 0xFFB6C7,  // 80
    0xFFB6B6, 0xFFC7B6, 0xFFDBB6, 0xFFEBB6, 0xFFFFB6, 0xEBFFB6, 0xDBFFB6, 0xC7FFB6,  // 88
    0xB6FFB6, 0xB6FFC7, 0xB6FFDB, 0xB6FFEB, 0xB6FFFF, 0xB6EBFF, 0xB6DBFF, 0xB6C7FF,  // 96
    0x000071, 0x1C0071, 0x380071, 0x550071, 0x710071, 0x710055, 0x710038, 0x71001C,  // 104
    0x710000, 0x711C00, 0x713800, 0x715500, 0x717100, 0x557100, 0x387100, 0x1C7100,  // 112
    0x007100, 0x00711C, 0x007138, 0x007155, 0x007171, 0x005571, 0x003871, 0x001C71,  // 120
    0x383871, 0x453871, 0x553871, 0x613871, 0x713871, 0x713861, 0x713855, 0x713845,  // 128
    0x713838, 0x714538, 0x715538, 0x716138, 0x717138, 0x617138, 0x557138, 0x457138,  // 136
    0x387138, 0x387145, 0x387155, 0x387161, 0x387171, 0x386171, 0x385571, 0x384571,  // 144
    0x515171, 0x595171, 0x615171, 0x695171, 0x715171, 0x715169, 0x715161, 0x715159,  // 152
    0x715151, 0x715951, 0x716151, 0x716951, 0x717151, 0x697151, 0x617151, 0x597151,  // 160
    0x517151, 0x517159, 0x517161, 0x517169, 0x517171, 0x516971, 0x516171, 0x515971,  // 168
    0x000041, 0x100041, 0x200041, 0x300041, 0x410041, 0x410030, 0x410020, 0x410010,  // 176
    0x410000, 0x411000, 0x412000, 0x413000, 0x414100, 0x304100, 0x204100, 0x104100,  // 184
    0x004100, 0x004110, 0x004120, 0x004130, 0x004141, 0x003041, 0x002041, 0x001041,  // 192
    0x202041, 0x282041, 0x302041, 0x382041, 0x412041, 0x412038, 0x412030, 0x412028,  // 200
    0x412020, 0x412820, 0x413020, 0x413820, 0x414120, 0x384120, 0x304120, 0x284120,  // 208
    0x204120, 0x204128, 0x204130, 0x204138, 0x204141, 0x203841, 0x203041, 0x202841,  // 216
    0x2C2C41, 0x302C41, 0x342C41, 0x3C2C41, 0x412C41, 0x412C3C, 0x412C34, 0x412C30,  // 224
    0x412C2C, 0x41302C, 0x41342C, 0x413C2C, 0x41412C, 0x3C412C, 0x34412C, 0x30412C,  // 232
    0x2C412C, 0x2C4130, 0x2C4134, 0x2C413C, 0x2C4141, 0x2C3C41, 0x2C3441, 0x2C3041,  // 240
    0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000,  // 248
};

// The brightness of each cube step, used alike for red, green and blue. The first step is 95 and
// the later ones 40, so the levels are looked up, not computed.
constexpr std::array<int, 6> cubeLevels = {0, 95, 135, 175, 215, 255};
constexpr std::array<int, 4> cube88Levels = {0, 139, 205, 255};
// One level for each index from 80 to 87.
constexpr std::array<int, 8> grey88Levels = {46, 92, 115, 139, 162, 185, 208, 231};

int red(std::uint32_t rgb)
{
    // The channels are returned as signed int because distance() subtracts them, and an unsigned
    // difference below zero would wrap.
    return static_cast<int>((rgb >> 16) & 0xFF);
}
int green(std::uint32_t rgb)
{
    return static_cast<int>((rgb >> 8) & 0xFF);
}
int blue(std::uint32_t rgb)
{
    return static_cast<int>(rgb & 0xFF);
}

// Squared distance weighted by the mean red ("redmean"): close enough to how
// the eye ranks colours for picking a stand-in, and cheap.
int distance(std::uint32_t a, std::uint32_t b)
{
    // The mean shifts weight between red and blue: at mean 0 red counts about 2 and blue about 3,
    // at mean 255 the reverse, while green always counts 4. Only the order of the results matters,
    // so no square root is taken.
    const int redMean = (red(a) + red(b)) / 2;
    const int dr = red(a) - red(b);
    const int dg = green(a) - green(b);
    const int db = blue(a) - blue(b);
    // Against black, pure red scores 162308, pure green 260100 and pure blue 194820. Even the
    // products before the shifts stay below 50 million, well within a 32-bit int.
    return (((512 + redMean) * dr * dr) >> 8) + 4 * dg * dg + (((767 - redMean) * db * db) >> 8);
}

// The index from first to last whose colour looks nearest to `rgb`; the
// lowest of equals.
int nearestOf(std::uint32_t rgb, int first, int last, std::uint32_t (*colourOf)(int))
{
    // The range must not be empty, and colourOf must accept each index in it: xtermColour() and
    // xterm88Colour() both assert that theirs starts at 16.
    int best = first;
    int bestDistance = std::numeric_limits<int>::max();
    for (int index = first; index <= last; ++index) {
        const int d = distance(rgb, colourOf(index));
        // The strict comparison is what keeps the lowest of equals; with <= the highest would win.
        if (d < bestDistance) {
            best = index;
            bestDistance = d;
        }
    }
    return best;
}

}  // namespace

std::uint32_t paletteColour(int index)
{
    assert(index >= 0 && index < paletteSize);
    return palette[static_cast<std::size_t>(index)];
}

std::uint32_t xtermColour(int index)
{
    assert(index >= 16 && index <= 255);
    if (index >= 232) {
        // The ramp runs from 8 at index 232 to 238 at index 255 in steps of 10, so it holds
        // neither black nor white; those come from the cube.
        const auto grey = static_cast<std::uint32_t>(8 + 10 * (index - 232));
        return (grey << 16) | (grey << 8) | grey;
    }
    const int cube = index - 16;
    const auto level = [](int n) { return static_cast<std::uint32_t>(cubeLevels[static_cast<std::size_t>(n)]); };
    // The cube index is 36 x red + 6 x green + blue, each from 0 to 5. For 208 it is 192, which
    // splits into 5, 2 and 0: levels 255, 135 and 0, or 0xFF8700.
    return (level(cube / 36) << 16) | (level(cube / 6 % 6) << 8) | level(cube % 6);
}

int nearestXtermIndex(std::uint32_t rgb)
{
    // The brown 0xAA5500 gives 130, which is 0xAF5F00, at a distance of 466.
    return nearestOf(rgb, 16, 255, xtermColour);
}

std::uint32_t xterm88Colour(int index)
{
    assert(index >= 16 && index <= 87);
    if (index >= 80) {
        const auto grey = static_cast<std::uint32_t>(grey88Levels[static_cast<std::size_t>(index - 80)]);
        return (grey << 16) | (grey << 8) | grey;
    }
    const int cube = index - 16;
    const auto level = [](int n) { return static_cast<std::uint32_t>(cube88Levels[static_cast<std::size_t>(n)]); };
    // Here the digits are base 4: index 52 is cube entry 36, which splits into 2, 1 and 0, giving
    // 205, 139 and 0, or 0xCD8B00.
    return (level(cube / 16) << 16) | (level(cube / 4 % 4) << 8) | level(cube % 4);
}

int nearestXterm88Index(std::uint32_t rgb)
{
    return nearestOf(rgb, 16, 87, xterm88Colour);
}

int nearestTextColour(std::uint32_t rgb, int count)
{
    // Above 16 the search would run on into the palette's grey ramp, which is not among the text
    // colours. For 0xFFFF55 a count of 16 finds the exact match 14, while a count of 8 settles for
    // 7, the light grey.
    assert(count >= 1 && count <= 16);
    return nearestOf(rgb, 0, count - 1, paletteColour);
}

}  // namespace vga
