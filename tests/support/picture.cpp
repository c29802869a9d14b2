/*
 * Turns the shown cells of a TextScreen into strings and colours to compare, and makes reference
 * screens by running the program's own drawing code on a HeadlessBackend. Expectations built this
 * way follow the menu's layout when it changes. Each builder uses a fresh console and returns the
 * screen by value, so the result outlives the backend it was drawn on.
 */
#include "support/picture.h"

#include "console/console.h"
#include "console/headless_backend.h"
#include "console/model/cp437.h"
#include "core/main_menu.h"
#include "core/main_screen.h"
#include "core/program_cycle.h"
#include "support/trimmed_rows.h"

std::string picture(const TextScreen& screen, int firstRow, int lastRow)
{
    return picture(screen, firstRow, lastRow, 1, screen.columns());
}

std::string picture(const TextScreen& screen, int firstRow, int lastRow, int firstCol, int lastCol)
{
    return trimmedRows(firstRow, lastRow, firstCol, lastCol, [&](std::string& line, int row, int col) {
        const unsigned char glyph = screen.shownCell(row, col).glyph;
        cp437::appendUtf8(line, cp437::toUnicode(glyph));
        // Tells trimmedRows whether this cell shows anything, which is how it knows where the
        // trailing blanks of a row begin.
        return !isBlankGlyph(glyph);
    });
}

std::string colourRows(const TextScreen& screen, int firstRow, int lastRow)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int col = 1; col <= screen.columns(); ++col) {
            const Cell& cell = screen.shownCell(row, col);
            // A blank on background 1 gives '1', and a letter in colour 14 gives 'e' whatever lies
            // behind it. The mask keeps the index inside the table, so a palette colour such as
            // 200 comes out as '8'.
            out += digits[(isBlankGlyph(cell.glyph) ? cell.bg : cell.fg) & 15];
        }
        if (row < lastRow)
            out += '\n';
    }
    return out;
}

ColourPair colourAt(const TextScreen& screen, int row, int col)
{
    const Cell& cell = screen.shownCell(row, col);
    return ColourPair{cell.fg, cell.bg};
}

int itemRow(int item)
{
    // Items count from 1 and the table from 0. Nothing checks the range here, so the item must lie
    // between 1 and MainMenu::itemCount.
    return MainMenu::items[item - 1].row;
}

TextScreen mainScreen(int selection)
{
    HeadlessBackend backend;
    Console console(backend);
    MainScreen::compose(console);
    MainMenu::drawItems(console, selection);
    return console.screen();
}

TextScreen choicePanelScreen(int item, ChoicePanel::Panel panel)
{
    // Out of keys, the backend answers Esc: the panel is left as drawn.
    HeadlessBackend backend;
    Console console(backend);
    MainScreen::compose(console);
    MainMenu::drawItems(console, item);
    ChoicePanel::run(console, panel);
    return console.screen();
}

TextScreen exitBanner()
{
    HeadlessBackend backend;
    Console console(backend);
    ProgramCycle::printExitBanner(console);
    return console.screen();
}
