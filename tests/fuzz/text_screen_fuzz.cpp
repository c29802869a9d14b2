// Runs any sequence of screen operations with arguments the console accepts,
// and after each one checks what the rest of the shell relies on: the cursor
// stays on the screen, text mode keeps backgrounds to 0-7, and row 25 is
// only ever changed by a clear or wiped by a mode switch.

#include "console/model/text_screen.h"
#include "fuzz_input.h"
#include "screen_script.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

// Row numbers are 1-based here, so the last row's number equals the row count.
constexpr int statusRow = TextScreen::rows;

using StatusRow = std::array<Cell, TextScreen::textColumns>;

// A copy of row 25 by value, so one taken before an operation still holds the old cells after the
// screen has changed.
struct StatusRows {
    std::array<StatusRow, TextScreen::pageCount> pages;
    // Only readable, and only kept, in graphics mode.
    StatusRow graphics;
};

StatusRows statusRowsOf(const TextScreen& screen)
{
    // The braces give every cell its default value. In text mode the graphics row is never filled,
    // and in graphics mode only its first graphicsColumns cells are, so the rest stay defined.
    StatusRows rows{};
    for (int page = 1; page <= TextScreen::pageCount; ++page)
        for (int col = 1; col <= TextScreen::textColumns; ++col)
            rows.pages[page - 1][col - 1] = screen.cell(page, statusRow, col);
    if (screen.mode() == ScreenMode::graphics)
        for (int col = 1; col <= TextScreen::graphicsColumns; ++col)
            rows.graphics[col - 1] = screen.shownCell(statusRow, col);
    return rows;
}

// Only the first `columns` cells count: a StatusRow has room for a text row, and callers pass
// graphicsColumns for the grid.
bool isFilled(const StatusRow& row, int columns, const Cell& cell)
{
    for (int col = 1; col <= columns; ++col)
        if (!(row[col - 1] == cell))
            return false;
    return true;
}

bool isSame(const StatusRow& a, const StatusRow& b, int columns)
{
    for (int col = 1; col <= columns; ++col)
        if (!(a[col - 1] == b[col - 1]))
            return false;
    return true;
}

void checkCursor(const TextScreen& screen)
{
    require(screen.cursorRow() >= TextScreen::textAreaTop && screen.cursorRow() <= TextScreen::textAreaBottom,
            "the cursor stays in the text area");
    // columns() is read after the operation, so a mode switch must also leave the cursor within
    // the new mode's width.
    require(screen.cursorColumn() >= 1 && screen.cursorColumn() <= screen.columns(),
            "the cursor stays within the columns");
    // Being past the end is a flag beside the column, which stays at columns() and never becomes
    // columns() + 1.
    require(!screen.isPastEnd() || screen.cursorColumn() == screen.columns(),
            "past the end only on the last column");
    require(screen.activePage() >= 1 && screen.activePage() <= TextScreen::pageCount &&
                screen.shownPage() >= 1 && screen.shownPage() <= TextScreen::pageCount,
            "pages are 1 or 2");
}

// Only these write cells; checking every cell after the others would only
// slow the search down.
bool writesCells(ScreenOp op)
{
    // An operation that writes cells but is not listed here would skip the cell scans in
    // checkColours; checkStatusRows runs after every operation regardless.
    return op == ScreenOp::print || op == ScreenOp::newLine || op == ScreenOp::clear ||
           op == ScreenOp::setTextMode || op == ScreenOp::setGraphicsMode;
}

void checkColours(const TextScreen& screen, ScreenOp op)
{
    const ColourPair colour = screen.colour();
    if (screen.mode() == ScreenMode::graphics) {
        // The script passes backgrounds up to 15 in either mode. In graphics mode, bytes 4, 200, 7
        // call setColour(200, 7), and the colour must then be 200 on 0.
        require(colour.fg >= 0 && colour.fg <= 255 && colour.bg == 0, "graphics colours are a palette index on 0");
        // This return skips the text pages as well; after a writing operation in graphics mode,
        // both the grid and the pages below are scanned.
        if (!writesCells(op))
            return;
        for (int row = 1; row <= TextScreen::rows; ++row)
            for (int col = 1; col <= TextScreen::graphicsColumns; ++col)
                require(screen.shownCell(row, col).bg == 0, "graphics cells have background 0");
    } else {
        require(colour.fg >= 0 && colour.fg <= 15 && colour.bg >= 0 && colour.bg <= 7,
                "text colours are fg 0-15 on bg 0-7");
        if (!writesCells(op))
            return;
    }
    // The text pages keep their cells through graphics mode until it ends.
    for (int page = 1; page <= TextScreen::pageCount; ++page)
        for (int row = 1; row <= TextScreen::rows; ++row)
            for (int col = 1; col <= TextScreen::textColumns; ++col) {
                const Cell& cell = screen.cell(page, row, col);
                require(cell.fg <= 15 && cell.bg <= 7, "text cells are fg 0-15 on bg 0-7");
            }
}

// `modeBefore` is needed because the screen already reports its new mode: setTextMode must wipe
// row 25 when it ends graphics mode, but leave it alone when it only switches between text pages.
void checkStatusRows(const TextScreen& screen, ScreenOp op, ScreenMode modeBefore, const StatusRows& before)
{
    const StatusRows after = statusRowsOf(screen);
    const bool graphics = screen.mode() == ScreenMode::graphics;
    const Cell wiped{};
    // The casts lose nothing, since checkColours has already held both values within a byte; keep
    // it ahead of this check.
    const Cell cleared{' ', static_cast<std::uint8_t>(screen.colour().fg), static_cast<std::uint8_t>(screen.colour().bg)};

    for (int page = 1; page <= TextScreen::pageCount; ++page) {
        const StatusRow& row = after.pages[page - 1];
        // Cases outside the first two branches must leave the page as it was: a clear in graphics
        // mode, a clear seen from the page that is not active, or entering graphics mode.
        if (op == ScreenOp::setTextMode && modeBefore == ScreenMode::graphics)
            require(isFilled(row, TextScreen::textColumns, wiped), "leaving graphics mode wipes row 25 with the rest");
        else if (op == ScreenOp::clear && !graphics && page == screen.activePage())
            require(isFilled(row, TextScreen::textColumns, cleared), "clear blanks row 25 in the current colour");
        else
            require(isSame(row, before.pages[page - 1], TextScreen::textColumns), "row 25 of a text page unchanged");
    }
    if (!graphics)
        return;
    // Tested without `modeBefore`, so setGraphicsMode must wipe the row even when graphics mode
    // was already on. The last branch compares with `before.graphics`, which was filled only if
    // the mode was graphics before the operation.
    if (op == ScreenOp::setGraphicsMode)
        require(isFilled(after.graphics, TextScreen::graphicsColumns, wiped), "entering graphics mode wipes row 25");
    else if (op == ScreenOp::clear)
        require(isFilled(after.graphics, TextScreen::graphicsColumns, cleared), "clear blanks row 25 of the grid");
    else
        require(isSame(after.graphics, before.graphics, TextScreen::graphicsColumns), "row 25 of the grid unchanged");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ByteReader in(data, size);
    TextScreen screen;
    // Each pass reads at least the operation byte, so the loop ends; arguments missing at the end
    // of the input read as 0.
    while (!in.isDone()) {
        const ScreenMode modeBefore = screen.mode();
        // Must be taken before applyNextOp, which changes the screen in place.
        const StatusRows before = statusRowsOf(screen);
        const ScreenOp op = applyNextOp(screen, in);
        checkCursor(screen);
        checkColours(screen, op);
        checkStatusRows(screen, op, modeBefore, before);
    }
    return 0;
}
