#include "core/main_screen.h"

#include "console/console.h"

#include <string>

namespace {

const char sideGlyph[] = "\xBA";
const char blockGlyph[] = "\xDB";
const char doubleBlock[] = "\xDB\xDB";
const char title[] = "Not ZER IREVODUZOR, OVO.";
const char hint[] = "\x18\x19:Move between fields";

const int workPage = 2;
const int shownPage = 1;

const int frameFg = 14;
const int desktopColour = 7;
const int titleFg = 14;
const int titleBg = 5;
const int windowColour = 1;
const int shadowColour = 12;

std::string edge(char left, char right)
{
    return left + std::string(78, '\xCD') + right;
}

// A run of cells filled one block at a time, as the picture is built.
struct BlockRun {
    int firstRow, lastRow, firstCol, lastCol;
};

const BlockRun desktop[] = {
    {2, 4, 2, 79},
    {4, 21, 2, 7},
    {4, 21, 75, 79},
};

// The shadow falls one row down and two columns right of the window.
const BlockRun shadow[] = {
    {20, 20, 10, 68},
    {6, 20, 68, 68},
    {6, 20, 69, 69},
};

void fillBlocks(Console& console, const BlockRun& run, int colour)
{
    for (int row = run.firstRow; row <= run.lastRow; ++row)
        for (int col = run.firstCol; col <= run.lastCol; ++col) {
            console.setColour(colour, colour);
            console.locate(row, col);
            console.printLine(blockGlyph);
        }
}

void printRows(Console& console, int firstRow, int lastRow, int col, const std::string& text)
{
    for (int row = firstRow; row <= lastRow; ++row) {
        console.locate(row, col);
        console.printLine(text);
    }
}

}  // namespace

void MainScreen::compose(Console& console)
{
    console.setTextMode(workPage, shownPage);
    console.clear();
    console.setColour(frameFg);

    // The top edge fills row 1 exactly, so its line end lands on row 2 and
    // the bottom edge, printed where the last side leaves the cursor, on 23.
    console.printLine(edge('\xC9', '\xBB'));
    printRows(console, 2, 22, 1, sideGlyph);
    printRows(console, 2, 22, 80, sideGlyph);
    console.printLine(edge('\xC8', '\xBC'));

    for (const BlockRun& run : desktop)
        fillBlocks(console, run, desktopColour);
    console.setColour(desktopColour, desktopColour);
    console.locate(5, 68);
    console.printLine(doubleBlock);
    console.locate(20, 8);
    console.printLine(doubleBlock);
    console.locate(21, 2);
    console.printLine(std::string(78, '\xDB'));

    console.locate(2, 28);
    console.setColour(titleFg, titleBg);
    console.printLine(title);

    console.setColour(windowColour, windowColour);
    printRows(console, 5, 19, 8, std::string(60, '\xDB'));

    for (const BlockRun& run : shadow)
        fillBlocks(console, run, shadowColour);

    console.setColour(7, 0);
    console.locate(22, 57);
    console.printLine(hint);
    // The band is grey on black, but its cells are full blocks, so it looks
    // like the desktop.
    printRows(console, 5, 20, 70, std::string(7, '\xDB'));

    console.setTextMode(workPage, workPage);
}
