#include "console/vt/cursor_motion.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The terminals the moves are planned for: every move there is; the VT100's
// CUP, CR, LF and backspace only; and a driver that makes LF a CR LF.
TerminalCapabilities terminal(const std::string& name)
{
    TerminalCapabilities caps;
    if (name == "vt100")
        caps.relativeMoves = caps.columnAddress = caps.rowAddress = false;
    if (name == "onlcr")
        caps.lineFeedReturns = true;
    return caps;
}

// The bytes of the cheapest move, with the cells it leaves the caller to
// re-send written as {first-last}.
std::string moveText(const TerminalCapabilities& caps, CursorPosition from, int row, int col,
                     const ResendCosts& resend = {})
{
    const CursorMotion motion(caps);
    std::string out;
    const int resendFrom = motion.write(out, motion.plan(from, row, col, resend), from, row, col);
    if (resendFrom < col)
        out.append("{").append(std::to_string(resendFrom)).append("-").append(std::to_string(col - 1)).append("}");
    return out;
}

std::string printable(const std::string& bytes)
{
    std::string out;
    for (const char c : bytes) {
        if (c == '\x1b')
            out += "\\e";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\b')
            out += "\\b";
        else
            out += c;
    }
    return out;
}

}  // namespace

// from -> to = bytes. Where two ways cost the same, the one found first
// stays: CUP before all, then CR LF, the relative moves, VPA and CHA.
TEST(CursorMotion, EachMoveTakesTheFewestBytes)
{
    struct Case {
        const char* terminal;
        CursorPosition from;
        int row;
        int col;
        ResendCosts resend;
        const char* bytes;
    };
    const Case cases[] = {
        {"xterm", {0, 0}, 1, 1, {}, "\x1b[H"},  // not known: CUP
        {"xterm", {0, 0}, 5, 1, {}, "\x1b[5H"},
        {"xterm", {0, 0}, 5, 10, {}, "\x1b[5;10H"},
        {"xterm", {5, 10}, 5, 10, {}, ""},  // already there
        {"xterm", {5, 10}, 5, 1, {}, "\r"},
        {"xterm", {5, 10}, 6, 1, {}, "\r\n"},
        {"onlcr", {5, 10}, 6, 1, {}, "\n"},
        {"xterm", {5, 10}, 7, 1, {}, "\x1b[7H"},  // CR LF CR LF costs as much
        {"xterm", {5, 10}, 8, 1, {}, "\x1b[8H"},
        {"xterm", {5, 10}, 5, 11, {}, "\x1b[C"},
        {"xterm", {5, 10}, 5, 12, {}, "\x1b[2C"},  // CHA would be 5
        {"xterm", {5, 10}, 5, 8, {}, "\b\b"},
        {"xterm", {5, 10}, 5, 3, {}, "\x1b[3G"},  // CUB 7 costs as much
        {"xterm", {5, 10}, 9, 10, {}, "\x1b[4B"},
        {"xterm", {12, 10}, 3, 10, {}, "\x1b[9A"},       // VPA costs as much
        {"xterm", {5, 10}, 15, 10, {}, "\x1b[10B"},      // VPA costs as much
        {"xterm", {20, 10}, 2, 10, {}, "\x1b[2d"},       // CUU 18 would be 5
        {"xterm", {20, 10}, 24, 40, {}, "\x1b[24;40H"},  // CUD + CUF would be 9
        {"xterm", {5, 0}, 5, 20, {}, "\x1b[20G"},        // column not known
        {"xterm", {5, 0}, 6, 1, {}, "\r\n"},
        {"vt100", {5, 0}, 5, 20, {}, "\x1b[5;20H"},
        {"vt100", {5, 10}, 5, 7, {}, "\b\b\b"},
        {"vt100", {5, 10}, 5, 4, {}, "\x1b[5;4H"},  // six backspaces cost as much
        {"vt100", {5, 10}, 9, 10, {}, "\x1b[9;10H"},
        {"xterm", {5, 10}, 5, 12, {2, costNever}, "{10-11}"},  // re-sent
        {"xterm", {5, 10}, 5, 3, {costNever, 2}, "\r{1-2}"},
        {"xterm", {5, 10}, 6, 3, {costNever, 2}, "\r\n{1-2}"},
        {"vt100", {5, 10}, 5, 12, {9, costNever}, "\x1b[5;12H"},  // too dear
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.terminal) + " " + std::to_string(c.from.row) + ";" + std::to_string(c.from.col) +
                     " -> " + std::to_string(c.row) + ";" + std::to_string(c.col));
        EXPECT_EQ(printable(moveText(terminal(c.terminal), c.from, c.row, c.col, c.resend)), printable(c.bytes));
    }
}

// The cost the moves are chosen by is the bytes they send, for every move
// on the picture (a row down counts two bytes even where LF alone does it).
TEST(CursorMotion, CostIsTheLengthOfWhatIsSent)
{
    const CursorPosition froms[] = {{0, 0}, {1, 1}, {1, 80}, {5, 0}, {9, 9}, {10, 10}, {12, 40}, {25, 80}, {25, 1}};
    for (const char* name : {"xterm", "vt100"}) {
        const CursorMotion motion(terminal(name));
        for (const CursorPosition& from : froms) {
            for (int row = 1; row <= 25; ++row) {
                for (int col = 1; col <= 80; ++col) {
                    const CursorMove move = motion.plan(from, row, col, {});
                    std::string out;
                    ASSERT_EQ(motion.write(out, move, from, row, col), col);
                    ASSERT_EQ(move.cost, static_cast<int>(out.size()))
                        << name << " " << from.row << ";" << from.col << " -> " << row << ";" << col << ": "
                        << printable(out);
                }
            }
        }
    }
}

TEST(CursorMotion, ControlSequencesAndTheirLengths)
{
    struct Case {
        int row;
        int col;
        const char* cup;
        int n;
        const char* csi;
    };
    const Case cases[] = {
        {1, 1, "\x1b[H", 1, "\x1b[A"},           {9, 1, "\x1b[9H", 9, "\x1b[9A"},
        {10, 1, "\x1b[10H", 10, "\x1b[10A"},     {1, 2, "\x1b[1;2H", 2, "\x1b[2A"},
        {25, 80, "\x1b[25;80H", 80, "\x1b[80A"}, {100, 100, "\x1b[100;100H", 100, "\x1b[100A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(printable(c.cup));
        std::string cup;
        appendCup(cup, c.row, c.col);
        EXPECT_EQ(cup, c.cup);
        EXPECT_EQ(cupCost(c.row, c.col), static_cast<int>(cup.size()));
        std::string csi;
        appendCsi(csi, c.n, 'A');
        EXPECT_EQ(csi, c.csi);
        EXPECT_EQ(csiCost(c.n), static_cast<int>(csi.size()));
    }
}
