/*
 * Checks the matching of colours between the VGA palette, the xterm palette and the text colours.
 * Xterm matches must be 16 or above, as terminals let themes redefine the first sixteen.
 */
#include "console/model/vga_palette.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(VgaPalette, NearestXtermColourKeepsOffTheTheme)
{
    // The indices that stand in for the VGA text colours 0-15.
    constexpr int xtermOfText[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
    for (int index = 16; index < 256; ++index)
        EXPECT_EQ(vga::nearestXtermIndex(vga::xtermColour(index)), index) << index;
    for (int colour = 0; colour < 16; ++colour)
        EXPECT_EQ(vga::nearestXtermIndex(vga::paletteColour(colour)), xtermOfText[colour]) << colour;
    for (int index = 0; index < vga::paletteSize; ++index)
        EXPECT_GE(vga::nearestXtermIndex(vga::paletteColour(index)), 16) << index;
    // 130 is 114 into the colour cube, or 3*36 + 1*6 + 0: levels AF, 5F and 00.
    EXPECT_EQ(vga::xtermColour(130), 0xAF5F00u);
    EXPECT_EQ(vga::xtermColour(244), 0x808080u);
}

TEST(VgaPalette, NearestTextColour)
{
    for (int colour = 0; colour < 16; ++colour)
        EXPECT_EQ(vga::nearestTextColour(vga::paletteColour(colour)), colour);
    const struct {
        std::uint32_t rgb;
        // Only colours below this count may be chosen: white gives 7 out of 8 but 15 out of 16.
        int count;
        int nearest;
    } cases[] = {
        {0xFF4040, 16, 12}, {0xB00000, 8, 4}, {0xFFFFFF, 8, 7}, {0xFFFFFF, 16, 15}, {0x101010, 16, 0},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(vga::nearestTextColour(testCase.rgb, testCase.count), testCase.nearest) << std::hex << testCase.rgb;
}

}  // namespace
