#pragma once

// The rows the shell leaves behind when it ends, whatever shows them: those
// above the cursor (the cursor's own too when it is past the end of it),
// each up to its last cell that is not a blank on black.

#include "console/model/text_screen.h"

inline int bannerRowCount(const TextScreen& screen)
{
    return screen.isPastEnd() ? screen.cursorRow() : screen.cursorRow() - 1;
}

// The columns of banner row `row` that are left on the console: 0 to all.
inline int bannerRowLength(const TextScreen& screen, int row)
{
    int last = screen.columns();
    while (last > 0 && isBlankGlyph(screen.shownCell(row, last).glyph) && screen.shownCell(row, last).bg == 0)
        --last;
    return last;
}
