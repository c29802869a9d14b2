/*
 * Follows a program's output byte by byte through a small state machine and builds the replies a
 * terminal would send. feed hands each byte to the current state; escape picks out CSI sequences
 * and control strings, and csi, osc and dcs act once such a sequence is complete. Parser state,
 * cursor and modes last between calls, so a sequence may be split over several writes, but the
 * bytes must come in order. No text is kept, only where the cursor stands, as that is what
 * position reports need. keyBytes then depends on the cursor mode the output has set.
 */
#include "terminal_stand_in.h"

#include <algorithm>

namespace {

// Longer than any query a program sends; what is beyond is never looked at.
const std::size_t collectLimit = 256;

// The colours a dark xterm reports for OSC 10 (text) and 11 (background).
struct ColourAnswer {
    int code;
    const char* value;
};

// Code 12 is the text cursor's colour, given here as the same as the text.
const ColourAnswer colourAnswers[] = {
    {10, "rgb:e5e5/e5e5/e5e5"},
    {11, "rgb:0000/0000/0000"},
    {12, "rgb:e5e5/e5e5/e5e5"},
};

struct CsiParameters {
    char marker = 0;  // '<', '=', '>' or '?', else 0
    std::string intermediates;
    std::vector<int> values;  // -1 where a parameter was left out

    // An omitted parameter (-1), a missing one and an explicit 0 all give the fallback, so ESC[A
    // and ESC[0A both move up one row.
    int value(std::size_t index, int fallback) const
    {
        return index < values.size() && values[index] > 0 ? values[index] : fallback;
    }
};

// Splits what stands between ESC[ and the final byte: "?1;1049" gives marker '?' and values 1 and
// 1049, and ";5" gives -1 and 5.
CsiParameters parseCsi(const std::string& text)
{
    CsiParameters parsed;
    std::size_t at = 0;
    if (!text.empty() && text[0] >= '<' && text[0] <= '?')
        parsed.marker = text[at++];
    int current = -1;
    // Tells an empty list from one with omitted entries: "" gives no values, ";" gives two of -1.
    bool any = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c >= '0' && c <= '9') {
            // The cap keeps a long run of digits from overflowing int, here and when the value is
            // later added to a row or column.
            current = std::min((current < 0 ? 0 : current) * 10 + (c - '0'), 99999);
            any = true;
        } else if (c == ';' || c == ':') {
            parsed.values.push_back(current);
            current = -1;
            any = true;
        } else if (c >= 0x20 && c <= 0x2F) {
            parsed.intermediates += c;
        }
    }
    if (any)
        parsed.values.push_back(current);
    return parsed;
}

std::string cursorReport(const char* prefix, int row, int col)
{
    return std::string("\x1B[") + prefix + std::to_string(row) + ';' + std::to_string(col) + 'R';
}

}  // namespace

// Both sizes must be at least 1, since moveTo clamps to the range from 1 to the size.
TerminalStandIn::TerminalStandIn(int rows, int columns) : rows_(rows), columns_(columns) {}

// One write may hold several queries; their answers are joined in the order asked.
std::string TerminalStandIn::feed(std::string_view bytes)
{
    std::string reply;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (state_) {
        case State::ground:
            ground(byte);
            break;
        case State::escape:
            escape(byte);
            break;
        case State::escapeIntermediate:
            // Swallows the rest of sequences such as ESC ( B, so that the B is not counted as a
            // printed character.
            if (byte < 0x20 || byte > 0x2F)
                state_ = State::ground;
            break;
        case State::csi:
            if (byte >= 0x40 && byte <= 0x7E) {
                state_ = State::ground;
                csi(static_cast<char>(byte), reply);
            } else if (byte == 0x1B) {
                // An ESC drops the unfinished sequence and begins a new one; CAN and SUB below
                // drop it and return to plain text.
                state_ = State::escape;
            } else if (byte == 0x18 || byte == 0x1A) {
                state_ = State::ground;
            } else if (byte < 0x20) {
                ground(byte);  // a control inside a sequence still acts
            } else if (collected_.size() < collectLimit) {
                // Past the limit bytes are dropped but the state stays, so the tail of an overlong
                // sequence is not taken for text.
                collected_ += c;
            }
            break;
        case State::string:
            // BEL ends only an OSC string; in the other kinds it is collected like any other byte.
            if (byte == 0x07 && stringKind_ == ']') {
                state_ = State::ground;
                stringEndsWithBell_ = true;
                osc(reply);
            } else if (byte == 0x1B) {
                // This may be the first half of the terminator ESC \, which only the next byte can
                // settle.
                state_ = State::stringEscape;
            } else if (byte == 0x18 || byte == 0x1A) {
                state_ = State::ground;
            } else if (collected_.size() < collectLimit) {
                collected_ += c;
            }
            break;
        case State::stringEscape:
            if (byte == '\\') {
                state_ = State::ground;
                stringEndsWithBell_ = false;
                if (stringKind_ == ']')
                    osc(reply);
                else if (stringKind_ == 'P')
                    dcs(reply);
            } else {
                // The ESC was not part of a terminator: the string is given up unanswered and this
                // byte continues a new escape sequence.
                escape(byte);
            }
            break;
        }
    }
    return reply;
}

std::string TerminalStandIn::keyBytes(BenchKey key) const
{
    switch (key) {
    case BenchKey::up:
        return applicationCursor_ ? "\x1BOA" : "\x1B[A";
    case BenchKey::down:
        return applicationCursor_ ? "\x1BOB" : "\x1B[B";
    case BenchKey::enter:
        return "\r";
    case BenchKey::esc:
        break;
    }
    return "\x1B";
}

void TerminalStandIn::ground(unsigned char byte)
{
    switch (byte) {
    case 0x1B:
        state_ = State::escape;
        collected_.clear();
        return;
    case '\r':
        moveTo(row_, 1);
        return;
    case '\n':
    case '\v':
    case '\f':
        lineFeed();
        return;
    case '\b':
        moveTo(row_, col_ - 1);
        return;
    case '\t':
        // Tab stops are every eight columns from 1: column 1 or 8 goes to 9, column 9 to 17, and
        // column 78 of 80 stops at 80 instead of 81.
        moveTo(row_, std::min(columns_, (col_ - 1) / 8 * 8 + 9));
        return;
    default:
        break;
    }
    // Other controls print nothing; a UTF-8 continuation byte belongs to the
    // character already counted.
    if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0xBF))
        return;
    // A character in the last column leaves the cursor there, and only the next one wraps. With 80
    // columns, the 80th character still reports column 80; the 81st goes to column 1 of the next
    // row and leaves the cursor on 2.
    if (pendingWrap_) {
        pendingWrap_ = false;
        col_ = 1;
        lineFeed();
    }
    if (col_ == columns_)
        pendingWrap_ = true;
    else
        ++col_;
}

void TerminalStandIn::escape(unsigned char byte)
{
    collected_.clear();
    // Two-byte sequences end here; the branches that open something longer set their own state.
    state_ = State::ground;
    switch (byte) {
    case '[':
        state_ = State::csi;
        return;
    case ']':
    case 'P':
    case 'X':
    case '^':
    case '_':
        state_ = State::string;
        stringKind_ = static_cast<char>(byte);
        return;
    case '7':
        savedRow_ = row_;
        savedCol_ = col_;
        return;
    case '8':
        moveTo(savedRow_, savedCol_);
        return;
    case 'c': {
        // A full reset forgets the modes, not what was answered before it.
        std::vector<std::string> answered = std::move(answered_);
        *this = TerminalStandIn(rows_, columns_);
        answered_ = std::move(answered);
        return;
    }
    case 'D':
        lineFeed();
        return;
    case 'E':
        moveTo(row_, 1);
        lineFeed();
        return;
    case 'M':
        // On the top row the cursor stays put, as moveTo clamps it.
        moveTo(row_ - 1, col_);
        return;
    default:
        break;
    }
    if (byte >= 0x20 && byte <= 0x2F)
        state_ = State::escapeIntermediate;
}

// The order of the tests matters: private modes and mode queries come first, then anything else
// with an intermediate or a marker is turned away, so that ESC[>c is not answered as ESC[c.
void TerminalStandIn::csi(char final, std::string& reply)
{
    const CsiParameters p = parseCsi(collected_);
    const int n = p.value(0, 1);
    if (p.marker == '?' && p.intermediates.empty() && (final == 'h' || final == 'l')) {
        setPrivateModes(final == 'h');
        return;
    }
    if (p.intermediates == "$" && final == 'p') {
        // DECRQM: only the cursor-key mode is known here; 0 is "not recognised".
        const int mode = p.value(0, 0);
        // 1 means set and 2 reset, so ESC[?1$p in normal cursor mode is answered ESC[?1;2$y.
        const int value = p.marker == '?' && mode == 1 ? (applicationCursor_ ? 1 : 2) : 0;
        reply += std::string("\x1B[") + (p.marker == '?' ? "?" : "") + std::to_string(mode) + ';' +
                 std::to_string(value) + "$y";
        answered_.push_back("DECRQM");
        return;
    }
    if (!p.intermediates.empty())
        return;
    if (p.marker == '>') {
        if (final == 'c') {
            reply += "\x1B[>41;354;0c";
            answered_.push_back("DA2");
        } else if (final == 'q') {
            reply += "\x1BP>|XTerm(354)\x1B\\";
            answered_.push_back("XTVERSION");
        }
        return;
    }
    if (p.marker == '?') {
        if (final == 'n' && p.value(0, 0) == 6) {
            reply += cursorReport("?", row_, col_);
            answered_.push_back("DECXCPR");
        }
        return;
    }
    if (p.marker != 0)
        return;
    switch (final) {
    case 'H':
    case 'f':
        // Positions beyond the screen are clamped, so on 25 rows of 80 ESC[999;999H followed by
        // ESC[6n reports 25;80, a common way to ask for the size.
        moveTo(p.value(0, 1), p.value(1, 1));
        break;
    case 'A':
        moveTo(row_ - n, col_);
        break;
    case 'B':
    case 'e':
        moveTo(row_ + n, col_);
        break;
    case 'C':
    case 'a':
        moveTo(row_, col_ + n);
        break;
    case 'D':
        moveTo(row_, col_ - n);
        break;
    case 'E':
        moveTo(row_ + n, 1);
        break;
    case 'F':
        moveTo(row_ - n, 1);
        break;
    case 'G':
    case '`':
        moveTo(row_, n);
        break;
    case 'd':
        moveTo(n, col_);
        break;
    case 's':
        savedRow_ = row_;
        savedCol_ = col_;
        break;
    case 'u':
        moveTo(savedRow_, savedCol_);
        break;
    case 'c':
        if (p.value(0, 0) == 0) {
            reply += "\x1B[?62;22c";
            answered_.push_back("DA1");
        }
        break;
    case 'n':
        if (p.value(0, 0) == 5) {
            reply += "\x1B[0n";
            answered_.push_back("DSR");
        } else if (p.value(0, 0) == 6) {
            reply += cursorReport("", row_, col_);
            answered_.push_back("CPR");
        }
        break;
    case 't':
        if (p.value(0, 0) == 18) {
            reply += "\x1B[8;" + std::to_string(rows_) + ';' + std::to_string(columns_) + 't';
            answered_.push_back("XTWINOPS");
        }
        break;
    default:
        break;
    }
}

// Answers only when all that follows the first semicolon is "?": "11;?" is a query, while a string
// that sets a colour gets no reply.
void TerminalStandIn::osc(std::string& reply)
{
    const std::size_t semicolon = collected_.find(';');
    if (semicolon == std::string::npos || collected_.substr(semicolon + 1) != "?")
        return;
    const std::string code = collected_.substr(0, semicolon);
    for (const ColourAnswer& answer : colourAnswers) {
        if (code != std::to_string(answer.code))
            continue;
        // The answer closes the way the question did, with BEL or with ESC \.
        reply += std::string("\x1B]") + code + ';' + answer.value + (stringEndsWithBell_ ? "\a" : "\x1B\\");
        answered_.push_back("OSC" + code);
        return;
    }
}

void TerminalStandIn::dcs(std::string& reply)
{
    // Settings and capability requests get "not valid": the program then
    // keeps to what its terminal description says.
    if (collected_.starts_with("$q")) {
        reply += "\x1BP0$r\x1B\\";
        answered_.push_back("DECRQSS");
    } else if (collected_.starts_with("+q")) {
        reply += "\x1BP0+r\x1B\\";
        answered_.push_back("XTGETTCAP");
    }
}

// Reads collected_ again, which csi has left untouched. One sequence may carry several modes:
// "?1;1049" with h sets the cursor keys and saves the position.
void TerminalStandIn::setPrivateModes(bool set)
{
    const CsiParameters p = parseCsi(collected_);
    for (const int mode : p.values) {
        if (mode == 1) {
            applicationCursor_ = set;
        } else if (mode == 1048 || mode == 1049) {
            // Leaving the alternate screen brings the cursor back to where it was saved on entry,
            // so later position reports fit the main screen.
            if (set) {
                savedRow_ = row_;
                savedCol_ = col_;
            } else {
                moveTo(savedRow_, savedCol_);
            }
        }
    }
}

// Every explicit move comes through here, which keeps the cursor on the screen and cancels a wrap
// still waiting from the last column.
void TerminalStandIn::moveTo(int row, int col)
{
    row_ = std::clamp(row, 1, rows_);
    col_ = std::clamp(col, 1, columns_);
    pendingWrap_ = false;
}

void TerminalStandIn::lineFeed()
{
    // On the bottom row a terminal scrolls and the cursor stays, so the row just stops there. The
    // column and a waiting wrap are left alone.
    row_ = std::min(row_ + 1, rows_);
}
