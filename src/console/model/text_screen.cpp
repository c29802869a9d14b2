/*
 * Applies writes to the active cell grid and answers where the display's cursor belongs. Text
 * passes from print() through putGlyph() into activeCells(), which is the graphics grid or the
 * active text page, while readers of the display go through shownCells(); with different active
 * and shown pages, writing stays unseen until the pages are switched. Rows and columns are 1-based
 * throughout and become array indexes only where a cell is reached.
 */
#include "console/model/text_screen.h"

#include <cassert>

void TextScreen::setTextMode(int active, int shown)
{
    assert(active >= 1 && active <= pageCount && shown >= 1 && shown <= pageCount);
    // Asking for the state already in force changes nothing, so colours and focus survive. A mere
    // change of page resets both but keeps the cursor and the pages' contents.
    if (mode_ == ScreenMode::text && active == activePage_ && shown == shownPage_)
        return;
    if (mode_ == ScreenMode::graphics) {
        // The mode switch wipes video memory: every page comes back blank.
        for (Page& page : pages_)
            page = Page{};
        row_ = 1;
        col_ = 1;
        pastEnd_ = false;
    }
    mode_ = ScreenMode::text;
    activePage_ = active;
    shownPage_ = shown;
    colour_ = ColourPair{};
    clearFocus();
}

void TextScreen::setGraphicsMode()
{
    mode_ = ScreenMode::graphics;
    // Unlike setTextMode(), a repeated call is no no-op: it blanks the grid again and homes the
    // cursor.
    graphics_ = Page{};
    colour_ = ColourPair{15, 0};
    row_ = 1;
    col_ = 1;
    pastEnd_ = false;
    clearFocus();
}

void TextScreen::clear()
{
    const Cell blank{' ', static_cast<std::uint8_t>(colour_.fg), static_cast<std::uint8_t>(colour_.bg)};
    // This covers all 25 rows, including the last one, which scrolling leaves alone.
    for (Row& row : activeCells())
        row.fill(blank);
    row_ = 1;
    col_ = 1;
    pastEnd_ = false;
    clearFocus();
}

void TextScreen::setColour(int fg)
{
    if (mode_ == ScreenMode::graphics) {
        assert(fg >= 0 && fg <= 255);
        colour_ = ColourPair{fg, 0};
        return;
    }
    assert(fg >= 0 && fg <= 15);
    colour_.fg = fg;
}

void TextScreen::setColour(int fg, int bg)
{
    if (mode_ == ScreenMode::graphics) {
        setColour(fg);
        return;
    }
    assert(fg >= 0 && fg <= 15 && bg >= 0 && bg <= 15);
    // The text mode has no bright backgrounds: 12 shows red, 14 brown.
    colour_ = ColourPair{fg, bg % 8};
}

void TextScreen::locate(int row, int col)
{
    assert(row >= textAreaTop && row <= textAreaBottom);
    assert(col >= 1 && col <= columns());
    row_ = row;
    col_ = col;
    // A wrap still pending from a full row is dropped, or the next character would land one row
    // below the place asked for.
    pastEnd_ = false;
}

void TextScreen::markFocus()
{
    focusRow_ = row_;
    focusCol_ = col_;
}

int TextScreen::restRow() const
{
    return isCursorShown() || !hasFocus() ? row_ : focusRow_;
}

int TextScreen::restColumn() const
{
    // Past the end the cursor is still on the last column.
    return isCursorShown() || !hasFocus() ? col_ : focusCol_;
}

void TextScreen::print(std::string_view text)
{
    // No byte is a control code here: '\n' is stored as a glyph like any other, and only newLine()
    // ends a line.
    for (char ch : text)
        putGlyph(static_cast<unsigned char>(ch));
}

void TextScreen::newLine()
{
    pastEnd_ = false;
    col_ = 1;
    // On row 24 the text moves up and the cursor stays on that row.
    if (row_ >= textAreaBottom)
        scrollTextArea();
    else
        ++row_;
}

const Cell& TextScreen::cell(int page, int row, int col) const
{
    assert(page >= 1 && page <= pageCount && row >= 1 && row <= rows && col >= 1 && col <= textColumns);
    return pages_[page - 1][row - 1][col - 1];
}

const Cell& TextScreen::shownCell(int row, int col) const
{
    assert(row >= 1 && row <= rows && col >= 1 && col <= columns());
    return shownCells()[row - 1][col - 1];
}

const TextScreen::Page& TextScreen::shownCells() const
{
    return mode_ == ScreenMode::graphics ? graphics_ : pages_[shownPage_ - 1];
}

TextScreen::Page& TextScreen::activeCells()
{
    return mode_ == ScreenMode::graphics ? graphics_ : pages_[activePage_ - 1];
}

void TextScreen::putGlyph(unsigned char glyph)
{
    // Writing the last column leaves the cursor past the end; only the next
    // character wraps, so a full row followed by a line end moves down once.
    if (pastEnd_)
        newLine();
    activeCells()[row_ - 1][col_ - 1] =
        Cell{glyph, static_cast<std::uint8_t>(colour_.fg), static_cast<std::uint8_t>(colour_.bg)};
    // With 80 columns, the 80th character of a row leaves col_ at 80 and sets the flag; the 81st
    // first goes to column 1 of the next row. A full row 24 therefore does not scroll until more
    // is written.
    if (col_ == columns())
        pastEnd_ = true;
    else
        ++col_;
}

void TextScreen::scrollTextArea()
{
    Page& page = activeCells();
    // page[row] is the row below, as indexes start at 0. Going from the top down reads each row
    // before it is overwritten; the last copy is row 24 into row 23, so row 25 is not involved.
    for (int row = textAreaTop; row < textAreaBottom; ++row)
        page[row - 1] = page[row];
    const Cell blank{' ', static_cast<std::uint8_t>(colour_.fg), static_cast<std::uint8_t>(colour_.bg)};
    page[textAreaBottom - 1].fill(blank);
}
