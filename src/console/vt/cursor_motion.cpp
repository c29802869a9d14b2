/*
 * Prices each candidate cursor move in bytes and then emits the chosen one. plan() starts from CUP
 * and lets each cheaper pair of a vertical and a horizontal step replace it; write() turns that
 * pair into bytes. The cost functions must mirror the append functions byte for byte, or the
 * choice is made on wrong prices. write() needs the same start and target that plan() was given.
 */
#include "console/vt/cursor_motion.h"

#include <charconv>

namespace {

int digits(int n)
{
    int count = 1;
    for (; n >= 10; n /= 10)
        ++count;
    return count;
}

void appendNumber(std::string& out, int n)
{
    // Twelve characters hold any 32-bit int with its sign, so the conversion cannot run out of
    // room.
    char text[12];
    const auto result = std::to_chars(text, text + sizeof text, n);
    out.append(text, result.ptr);
}

}  // namespace

void appendCsi(std::string& out, int n, char final)
{
    out += "\x1b[";
    if (n != 1)
        appendNumber(out, n);
    out += final;
}

void appendCup(std::string& out, int row, int col)
{
    out += "\x1b[";
    // Row 1 is still written when a column follows: row 1, column 5 gives ESC [ 1;5H, the 6 bytes
    // that cupCost() counts.
    if (row != 1 || col != 1)
        appendNumber(out, row);
    if (col != 1) {
        out += ';';
        appendNumber(out, col);
    }
    out += 'H';
}

int csiCost(int n)
{
    return n == 1 ? 3 : 3 + digits(n);
}

int cupCost(int row, int col)
{
    if (col == 1)
        return row == 1 ? 3 : 3 + digits(row);
    return 4 + digits(row) + digits(col);
}

CursorMotion::CursorMotion(const TerminalCapabilities& capabilities)
    : columnAddress_(capabilities.columnAddress), rowAddress_(capabilities.rowAddress),
      relativeMoves_(capabilities.relativeMoves), lineFeedReturns_(capabilities.lineFeedReturns)
{
}

CursorMove CursorMotion::plan(CursorPosition from, int row, int col, const ResendCosts& resend) const
{
    CursorMove best;
    best.cost = cupCost(row, col);
    // With the row unknown, only CUP is sure to land.
    if (from.row == 0)
        return best;

    const auto consider = [&](CursorMove::Vertical vertical, int verticalCost, int fromCol) {
        const auto offer = [&](CursorMove::Horizontal horizontal, int cost) {
            // Strictly less, so a tie keeps the earlier candidate, CUP first of all.
            if (verticalCost + cost < best.cost)
                best = CursorMove{vertical, horizontal, verticalCost + cost};
        };
        if (fromCol == col) {
            offer(CursorMove::Horizontal::none, 0);
            return;
        }
        if (col == 1)
            offer(CursorMove::Horizontal::cr, 1);
        else if (columnAddress_)
            offer(CursorMove::Horizontal::column, csiCost(col));
        // Column 0 means unknown, which rules out moves counted from it; CR and CHA remain
        // possible.
        if (fromCol != 0 && col > fromCol) {
            if (relativeMoves_)
                offer(CursorMove::Horizontal::forward, csiCost(col - fromCol));
            // After CR LF the cursor is in column 1, so the price from the old column no longer
            // applies.
            offer(CursorMove::Horizontal::resend, fromCol == 1 ? resend.fromFirst : resend.fromCursor);
        }
        if (fromCol != 0 && col < fromCol) {
            if (relativeMoves_)
                offer(CursorMove::Horizontal::back, csiCost(fromCol - col));
            // One byte a column: three columns back cost 3 against 4 for CUB, while at four the
            // tie keeps CUB.
            offer(CursorMove::Horizontal::backspace, fromCol - col);
        }
        if (col > 1)
            offer(CursorMove::Horizontal::crResend, 1 + resend.fromFirst);
    };

    if (row == from.row) {
        consider(CursorMove::Vertical::none, 0, from.col);
        return best;
    }
    // From 5,80 to 6,3 CUP costs 6; CR LF and two re-sent one-byte cells cost 2 + 2 = 4 and win.
    const int distance = row > from.row ? row - from.row : from.row - row;
    // A line feed only ever moves down here, never from the bottom row, so
    // it cannot scroll. Either way a row down costs two bytes on the wire:
    // LF where the driver makes it CR LF, else CR LF.
    if (row > from.row)
        consider(CursorMove::Vertical::crlf, 2 * distance, 1);
    if (relativeMoves_)
        consider(row > from.row ? CursorMove::Vertical::down : CursorMove::Vertical::up, csiCost(distance), from.col);
    if (rowAddress_)
        consider(CursorMove::Vertical::row, csiCost(row), from.col);
    return best;
}

int CursorMotion::write(std::string& out, const CursorMove& move, CursorPosition from, int row, int col) const
{
    switch (move.vertical) {
    case CursorMove::Vertical::none:
        break;
    case CursorMove::Vertical::cup:
        appendCup(out, row, col);
        return col;
    case CursorMove::Vertical::crlf:
        for (int n = from.row; n < row; ++n)
            out += lineFeedReturns_ ? "\n" : "\r\n";
        // Changes only the local copy, so that the horizontal step below counts from column 1, as
        // plan() priced it.
        from.col = 1;
        break;
    case CursorMove::Vertical::down:
        appendCsi(out, row - from.row, 'B');
        break;
    case CursorMove::Vertical::up:
        appendCsi(out, from.row - row, 'A');
        break;
    case CursorMove::Vertical::row:
        appendCsi(out, row, 'd');
        break;
    }

    switch (move.horizontal) {
    case CursorMove::Horizontal::none:
        break;
    case CursorMove::Horizontal::cr:
        out += '\r';
        break;
    case CursorMove::Horizontal::column:
        appendCsi(out, col, 'G');
        break;
    case CursorMove::Horizontal::forward:
        appendCsi(out, col - from.col, 'C');
        break;
    case CursorMove::Horizontal::back:
        appendCsi(out, from.col - col, 'D');
        break;
    case CursorMove::Horizontal::backspace:
        out.append(static_cast<std::size_t>(from.col - col), '\b');
        break;
    // Nothing is written here: the cells from this column on make the move once the caller sends
    // them.
    case CursorMove::Horizontal::resend:
        return from.col;
    case CursorMove::Horizontal::crResend:
        out += '\r';
        return 1;
    }
    return col;
}
