#include "console/console.h"
#include "console/headless_backend.h"
#include "core/main_menu.h"
#include "core/main_screen.h"
#include "support/picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string repeat(const char* glyph, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += glyph;
    return out;
}

std::string mainScreenWithFirstItem()
{
    const std::string side = "║" + repeat("█", 78) + "║";
    std::string rows;
    rows += "╔" + repeat("═", 78) + "╗\n";
    rows += "║" + repeat("█", 26) + "Not ZER IREVODUZOR, OVO." + repeat("█", 28) + "║\n";
    for (int row = 3; row <= 21; ++row) {
        // The labels sit at column 15 over the window's blocks.
        static const char* const labels[] = {
            "Select Cursor Size", "Panel Position", "LCD Border", "Graphics Stretching",
            "Text Stretching", "Blink Rate", "Color Summing", "Switch Display",
            "Set Reverse Video", "Set High Intensity", "Setup Cache", "Exit to DOS"};
        if (row >= 7 && row <= 18) {
            const std::string label = labels[row - 7];
            rows += "║" + repeat("█", 13) + label + repeat("█", 78 - 13 - static_cast<int>(label.size())) + "║\n";
        } else {
            rows += side + "\n";
        }
    }
    rows += "║Select different size of cursor." + std::string(23, ' ') + "↑↓:Move between fields ║\n";
    rows += "╚" + repeat("═", 78) + "╝\n";
    rows += "\n";
    return rows;
}

// The colour each cell shows to the eye, painted region by region from the
// finished picture: a blank shows its background, anything else its
// foreground.
class ColourPainting {
public:
    ColourPainting() : rows_(25, std::string(80, '0')) {}

    void fill(int firstRow, int lastRow, int firstCol, int lastCol, char colour)
    {
        for (int row = firstRow; row <= lastRow; ++row)
            for (int col = firstCol; col <= lastCol; ++col)
                rows_[row - 1][col - 1] = colour;
    }
    void text(int row, int col, const std::string& text, char fg, char bg)
    {
        for (std::size_t i = 0; i < text.size(); ++i)
            rows_[row - 1][col - 1 + i] = text[i] == ' ' ? bg : fg;
    }
    std::string joined() const
    {
        std::string out;
        for (std::size_t i = 0; i < rows_.size(); ++i)
            out += rows_[i] + (i + 1 < rows_.size() ? "\n" : "");
        return out;
    }

private:
    std::vector<std::string> rows_;
};

std::string mainScreenColours()
{
    ColourPainting paint;
    paint.fill(1, 1, 1, 80, 'e');
    paint.fill(23, 23, 1, 80, 'e');
    paint.fill(2, 22, 1, 1, 'e');
    paint.fill(2, 22, 80, 80, 'e');
    paint.fill(2, 21, 2, 79, '7');
    paint.text(2, 28, "Not ZER IREVODUZOR, OVO.", 'e', '5');
    paint.fill(5, 19, 8, 67, '1');
    paint.fill(6, 20, 68, 69, 'c');
    paint.fill(20, 20, 10, 69, 'c');
    paint.text(7, 15, "Select Cursor Size", 'e', '3');
    const char* const others[] = {"Panel Position", "LCD Border", "Graphics Stretching", "Text Stretching",
                                  "Blink Rate", "Color Summing", "Switch Display", "Set Reverse Video",
                                  "Set High Intensity", "Setup Cache", "Exit to DOS"};
    for (int i = 0; i < 11; ++i)
        paint.text(8 + i, 15, others[i], 'e', '1');
    paint.text(22, 2, "Select different size of cursor.", '7', '0');
    paint.text(22, 57, "xx:Move between fields", '7', '0');
    return paint.joined();
}

TEST(MainScreen, ComposesTheWholePictureWithTheMenuOnTop)
{
    HeadlessBackend backend;
    Console console(backend);
    MainScreen::compose(console);
    MainMenu::drawItems(console, 1);
    const TextScreen& screen = console.screen();

    EXPECT_EQ(picture(screen, 1, 25), mainScreenWithFirstItem());
    EXPECT_EQ(colourRows(screen, 1, 25), mainScreenColours());
    // The page switch at the end leaves the colours as it found them.
    EXPECT_EQ(screen.activePage(), 2);
    EXPECT_EQ(screen.shownPage(), 2);
}

TEST(MainScreen, CellsHoldTheColourPairsTheyWereDrawnWith)
{
    HeadlessBackend backend;
    Console console(backend);
    MainScreen::compose(console);
    const TextScreen& screen = console.screen();
    const struct {
        int row, col;
        ColourPair pair;
    } probes[] = {
        {1, 1, {14, 0}},   {23, 80, {14, 0}},  // frame
        {3, 40, {7, 7}},                       // desktop
        {2, 28, {14, 5}},                      // title
        {10, 30, {1, 1}},                      // window
        {20, 10, {12, 4}}, {6, 69, {12, 4}},   // shadow: background 12 shows as 4
        {5, 68, {7, 7}},   {20, 9, {7, 7}},    // corners the shadow does not reach
        {12, 72, {7, 0}},                      // the band: grey blocks on black
        {22, 57, {7, 0}},                      // hint
    };
    for (const auto& probe : probes) {
        SCOPED_TRACE(testing::Message() << "row " << probe.row << ", column " << probe.col);
        EXPECT_EQ(colourAt(screen, probe.row, probe.col), probe.pair);
    }
    EXPECT_EQ(screen.colour(), (ColourPair{7, 0}));
}

TEST(MainScreen, NothingIsShownBeforeThePictureIsComplete)
{
    HeadlessBackend backend;
    Console console(backend);
    MainScreen::compose(console);
    // Composition only draws; the console shows the page when it next waits.
    EXPECT_EQ(backend.showCount(), 0);
    console.waitKeyPress();
    EXPECT_EQ(backend.showCount(), 1);
    EXPECT_EQ(picture(backend.lastShown(), 1, 1), "╔" + repeat("═", 78) + "╗");
}

TEST(MainScreen, ClearIsBlackWhateverColoursWereLeft)
{
    HeadlessBackend backend;
    Console console(backend);
    MainScreen::compose(console);
    console.setColour(14, 3);
    console.locate(24, 1);
    console.print("stale");
    MainScreen::compose(console);
    EXPECT_EQ(picture(console.screen(), 24, 25), "\n");
    EXPECT_EQ(colourAt(console.screen(), 24, 1), (ColourPair{7, 0}));
}

}  // namespace
