#pragma once

// The virtual PC display: two 80 x 25 text pages, the 40 x 25 cell grid of
// the 256-colour mode, the cursor and the current colours, with the rules
// for writing to them. Plain data; it does no I/O.

#include <array>
#include <cstdint>
#include <string_view>

struct ColourPair {
    int fg = 7;
    int bg = 0;
    bool operator==(const ColourPair&) const = default;
};

// In text mode fg is 0-15 and bg 0-7; in the 256-colour mode fg is a palette
// index and bg is always 0.
struct Cell {
    unsigned char glyph = ' ';
    std::uint8_t fg = 7;
    std::uint8_t bg = 0;
    bool operator==(const Cell&) const = default;
};

// The glyphs that show no ink: 0x00, the space and 0xFF all look like a space
// in the cell's background.
inline bool isBlankGlyph(unsigned char glyph)
{
    return glyph == 0 || glyph == ' ' || glyph == 0xFF;
}

enum class ScreenMode { text, graphics };
enum class CursorShape { underline, block };

class TextScreen {
public:
    static constexpr int rows = 25;
    static constexpr int textColumns = 80;
    static constexpr int graphicsColumns = 40;
    static constexpr int pageCount = 2;
    // Line ends and wrapping scroll only this band; row 25 is never touched.
    static constexpr int textAreaTop = 1;
    static constexpr int textAreaBottom = 24;

    using Row = std::array<Cell, textColumns>;
    using Page = std::array<Row, rows>;

    void setTextMode(int active, int shown);
    void setGraphicsMode();
    void clear();
    void setColour(int fg);
    void setColour(int fg, int bg);
    void locate(int row, int col);
    void print(std::string_view text);
    void newLine();

    void setCursorVisible(bool visible) { cursorVisible_ = visible; }
    void setCursorShape(CursorShape shape) { cursorShape_ = shape; }

    // The cell at the cursor is where the user's attention belongs (a
    // highlighted item or option): a terminal's hidden cursor rests there,
    // for screen readers and braille displays to follow. A clear, a change
    // of mode or page and clearFocus() take it away.
    void markFocus();
    void clearFocus() { focusRow_ = focusCol_ = 0; }

    ScreenMode mode() const { return mode_; }
    int activePage() const { return activePage_; }
    int shownPage() const { return shownPage_; }
    int columns() const { return mode_ == ScreenMode::text ? textColumns : graphicsColumns; }
    ColourPair colour() const { return colour_; }
    int cursorRow() const { return row_; }
    int cursorColumn() const { return col_; }
    bool isPastEnd() const { return pastEnd_; }
    bool isCursorVisible() const { return cursorVisible_; }
    // The 256-colour mode has no cursor to show.
    bool isCursorShown() const { return cursorVisible_ && mode_ == ScreenMode::text; }
    CursorShape cursorShape() const { return cursorShape_; }
    bool hasFocus() const { return focusRow_ != 0; }
    // 1-based, in the mode's own columns; 0 without a focus.
    int focusRow() const { return focusRow_; }
    int focusColumn() const { return focusCol_; }
    // Where a display's cursor belongs, shown or hidden: on the cursor while
    // it shows (past the end of a row, on its last column), else on the
    // focus, or without one where the cursor is. 1-based, in the mode's own
    // columns.
    int restRow() const;
    int restColumn() const;

    // 1-based. `page` is 1 or 2 in text mode; in graphics mode cells are read
    // with shownCell().
    const Cell& cell(int page, int row, int col) const;
    // What the display shows: the shown text page, or the graphics grid.
    const Cell& shownCell(int row, int col) const;
    // The cells the display shows, row by row (only the first columns() of
    // each row are in use).
    const Page& shownCells() const;

private:
    Page& activeCells();
    void putGlyph(unsigned char glyph);
    void scrollTextArea();

    ScreenMode mode_ = ScreenMode::text;
    int activePage_ = 1;
    int shownPage_ = 1;
    std::array<Page, pageCount> pages_{};
    Page graphics_{};
    ColourPair colour_{};
    int row_ = 1;
    int col_ = 1;
    bool pastEnd_ = false;
    bool cursorVisible_ = false;
    CursorShape cursorShape_ = CursorShape::underline;
    int focusRow_ = 0;
    int focusCol_ = 0;
};
