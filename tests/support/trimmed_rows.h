#pragma once

// The shape of every picture a test compares: rows of cells joined by '\n',
// each row without the blanks at its end (tmux's normalize_capture). Both the
// virtual screen's pictures and the emulator's are made by it.

#include <cstddef>
#include <string>

// `appendCell(line, row, col)` appends the cell's text to `line` and says
// whether the cell is ink, which a row is trimmed back to.
template <typename AppendCell>
std::string trimmedRows(int firstRow, int lastRow, int firstCol, int lastCol, AppendCell appendCell)
{
    std::string out;
    for (int row = firstRow; row <= lastRow; ++row) {
        std::string line;
        std::size_t inked = 0;
        for (int col = firstCol; col <= lastCol; ++col) {
            if (appendCell(line, row, col))
                inked = line.size();
        }
        line.resize(inked);
        out += line;
        if (row < lastRow)
            out += '\n';
    }
    return out;
}
