/*
 * Turns a TextScreen into what a Windows console window shows: a grid of characters with
 * attributes, a cursor, and the exit banner as runs of one colour. consoleCells() starts from a
 * blank grid and then writes either the small-window notice or the picture, one row at a time
 * through putText() or putGraphics(). consoleCursor() makes the same size test, so both need the
 * same rows and columns to agree. The screen is only read, and nothing is kept between calls.
 */
#include "console/windows/console_cell_picture.h"

#include "console/model/cp437.h"
#include "console/model/exit_banner.h"
#include "console/model/small_screen_notice.h"
#include "console/model/vga_palette.h"

#include <algorithm>
#include <string_view>

namespace {

using cp437::fullBlock;

char16_t characterOf(unsigned char glyph)
{
    // Every glyph of the code page lies in the Basic Multilingual Plane.
    return isBlankGlyph(glyph) ? u' ' : static_cast<char16_t>(cp437::toUnicode(glyph));
}

// Rows count from 0 here. The width is not checked: with fewer than textColumns columns, a row
// would run on into the next one, and the last past the vector's end.
void putText(std::vector<ConsoleCell>& cells, int columns, int row, const TextScreen& screen)
{
    // The grid is one vector, row after row: in a window 100 wide, row 2 starts at index 200, and
    // what lies right of the picture stays blank.
    ConsoleCell* out = &cells[static_cast<std::size_t>(row * columns)];
    const TextScreen::Row& source = screen.shownCells()[static_cast<std::size_t>(row)];
    for (int col = 0; col < TextScreen::textColumns; ++col) {
        const Cell& cell = source[static_cast<std::size_t>(col)];
        // A full block is a cell of its colour, the same as a blank on that
        // background: it needs no glyph from the console's font.
        if (cell.glyph == fullBlock)
            out[col] = {u' ', attributesOf({0, cell.fg})};
        else
            out[col] = {characterOf(cell.glyph), attributesOf({cell.fg, cell.bg & 7})};
    }
}

// A graphics cell is two console cells wide, so the 40 columns fill 80; the
// palette's colours become the nearest of the console's 16.
void putGraphics(std::vector<ConsoleCell>& cells, int columns, int row, const TextScreen& screen)
{
    ConsoleCell* out = &cells[static_cast<std::size_t>(row * columns)];
    const TextScreen::Row& source = screen.shownCells()[static_cast<std::size_t>(row)];
    for (int k = 0; k < TextScreen::graphicsColumns; ++k) {
        const Cell& cell = source[static_cast<std::size_t>(k)];
        const int colour = vga::nearestTextColour(vga::paletteColour(cell.fg));
        ConsoleCell& left = out[2 * k];
        ConsoleCell& right = out[2 * k + 1];
        // Blank first, since a glyph fills only the left half: k = 5 writes its character to
        // column 10 and leaves 11 black. Only a full block colours both.
        right = {u' ', 0};
        if (isBlankGlyph(cell.glyph))
            left = {u' ', 0};
        else if (cell.glyph == fullBlock)
            left = right = {u' ', attributesOf({0, colour})};
        else
            left = {characterOf(cell.glyph), attributesOf({colour, 0})};
    }
}

}  // namespace

std::vector<ConsoleCell> consoleCells(const TextScreen& screen, int rows, int columns)
{
    // Negative sizes count as 0, as the cast to an unsigned type would otherwise ask for a huge
    // vector.
    std::vector<ConsoleCell> cells(static_cast<std::size_t>(std::max(rows, 0) * std::max(columns, 0)),
                                   ConsoleCell{u' ', 0});
    if (isTooSmallFor(rows, columns)) {
        const std::string lines[] = {sizeNotice(rows, columns), rows >= 2 ? keysNotice(columns) : std::string()};
        for (int row = 0; row < std::min(rows, 2); ++row)
            for (std::size_t i = 0; i < lines[row].size() && static_cast<int>(i) < columns; ++i)
                cells[static_cast<std::size_t>(row * columns) + i] = {static_cast<char16_t>(lines[row][i]), 0x07};
        return cells;
    }
    // A window of 24 rows shows all the shell ever draws.
    for (int row = 0; row < std::min(rows, TextScreen::rows); ++row) {
        if (screen.mode() == ScreenMode::text)
            putText(cells, columns, row, screen);
        else
            putGraphics(cells, columns, row, screen);
    }
    return cells;
}

ConsoleCursor consoleCursor(const TextScreen& screen, int rows, int columns)
{
    ConsoleCursor cursor;
    cursor.block = screen.cursorShape() == CursorShape::block;
    if (isTooSmallFor(rows, columns))
        return cursor;
    cursor.placed = true;
    cursor.visible = screen.isCursorShown();
    // The screen counts from 1 and the console from 0: column 5 becomes 4 in text mode and 8 in
    // graphics mode.
    cursor.row = screen.restRow() - 1;
    // A graphics cell is two console cells wide.
    cursor.col = screen.mode() == ScreenMode::graphics ? 2 * (screen.restColumn() - 1) : screen.restColumn() - 1;
    return cursor;
}

std::vector<std::vector<BannerRun>> bannerRows(const TextScreen& screen)
{
    std::vector<std::vector<BannerRun>> rows;
    for (int row = 1; row <= bannerRowCount(screen); ++row) {
        // A row of length 0 still adds an empty list, so later rows keep their places.
        const int last = bannerRowLength(screen, row);
        std::vector<BannerRun> runs;
        for (int col = 1; col <= last; ++col) {
            const Cell& cell = screen.shownCell(row, col);
            const ColourPair colour{cell.fg, cell.bg};
            // Neighbours of equal colour share a run: colours A, A, B, A give three runs.
            if (runs.empty() || runs.back().colour != colour)
                runs.push_back({colour, {}});
            cp437::appendUtf8(runs.back().text, cp437::toUnicode(cell.glyph));
        }
        rows.push_back(std::move(runs));
    }
    return rows;
}
