#pragma once

// Moving a terminal's cursor in the fewest bytes: every way the entry
// allows (CUP, CR, CR LF, the relative moves, CHA, VPA, backspaces, or
// re-sending the cells on the way) priced by the bytes it sends, and the
// cheapest written out. Pure.

#include "console/vt/terminal_capabilities.h"

#include <string>

// A cost no move reaches.
inline constexpr int costNever = 1 << 20;

// Where the cursor is, 1-based; row or column 0 where it is not known.
struct CursorPosition {
    int row = 0;
    int col = 0;
};

// What re-sending the cells up to the target column costs, in bytes, from
// the cursor's column and from the first column; costNever where the cells
// cannot be re-sent as they are (another pen, or too many).
struct ResendCosts {
    int fromCursor = costNever;
    int fromFirst = costNever;
};

struct CursorMove {
    enum class Vertical { none, cup, crlf, down, up, row };
    enum class Horizontal { none, cr, column, forward, back, backspace, resend, crResend };
    Vertical vertical = Vertical::cup;
    Horizontal horizontal = Horizontal::none;
    int cost = costNever;
};

class CursorMotion {
public:
    explicit CursorMotion(const TerminalCapabilities& capabilities);

    // The cheapest move from `from` to row, col.
    CursorMove plan(CursorPosition from, int row, int col, const ResendCosts& resend) const;

    // Writes `move` from `from` to row, col. Where it re-sends cells, those
    // are the caller's to send: the first of them is returned, and the
    // caller sends it up to col - 1; otherwise col.
    int write(std::string& out, const CursorMove& move, CursorPosition from, int row, int col) const;

private:
    bool columnAddress_;
    bool rowAddress_;
    bool relativeMoves_;
    bool lineFeedReturns_;
};

// CSI n <final>, with n left out when it is 1, and its length.
void appendCsi(std::string& out, int n, char final);
int csiCost(int n);
// CUP, with what the terminal takes as 1 left out, and its length.
void appendCup(std::string& out, int row, int col);
int cupCost(int row, int col);
