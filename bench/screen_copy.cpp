/*
 * Replays the bytes a program sends to its terminal into a grid of cells. feed takes them one at a
 * time through a state machine: plain text reaches print, control bytes among it reach control,
 * and the final byte of an escape or CSI sequence runs it at once. The state, the half-read
 * sequence and a split UTF-8 glyph are members, so a stream may be cut anywhere between two calls.
 * Explicit cursor moves go through moveTo, which clamps them to the grid; rows and columns count
 * from 1, and cells_ holds the rows one after another.
 */
#include "screen_copy.h"

#include <algorithm>

namespace {

// Parameter bytes past this are dropped, yet the sequence still runs to its final byte, so a
// runaway one cannot grow the buffer or spill into the text.
const std::size_t collectLimit = 256;

// The numbers of a CSI sequence, -1 where one was left out; the marker
// ('?', '>' ...) and intermediates apart.
struct Parameters {
    char marker = 0;
    bool intermediates = false;
    std::vector<int> values;

    int value(std::size_t index, int fallback) const
    {
        return index < values.size() && values[index] > 0 ? values[index] : fallback;
    }
};

// An empty text gives no values at all, which sgr reads as a reset, while "5;" gives {5, -1}: a
// separator promises one more number.
Parameters parse(const std::string& text)
{
    Parameters parsed;
    std::size_t at = 0;
    if (!text.empty() && text[0] >= '<' && text[0] <= '?')
        parsed.marker = text[at++];
    int current = -1;
    bool any = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c >= '0' && c <= '9') {
            // The cap after each digit keeps the next step at 99999 * 10 + 9 at most, well inside
            // an int, and leaves room to add a count to a row.
            current = std::min((current < 0 ? 0 : current) * 10 + (c - '0'), 99999);
            any = true;
        } else if (c == ';' || c == ':') {
            parsed.values.push_back(current);
            current = -1;
            any = true;
        } else if (c >= 0x20 && c <= 0x2F) {
            parsed.intermediates = true;
        }
    }
    if (any)
        parsed.values.push_back(current);
    return parsed;
}

// A continuation byte that arrives without a lead (0x80 to 0xBF) falls through to 1, so feed
// prints it as a glyph of its own.
int utf8Length(unsigned char lead)
{
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

}  // namespace

bool CopyCell::looksLike(const CopyCell& other) const
{
    if (glyph != other.glyph || lineDrawing != other.lineDrawing)
        return false;
    // The glyphs are equal here, so asking one cell is enough. Reverse video on either side rules
    // the shortcut out, because the blank then shows the foreground colour.
    const bool plainBlank = isBlank() && !pen.reverse && !other.pen.reverse;
    if (!plainBlank)
        return pen == other.pen;
    return pen.bg == other.pen.bg && pen.underline == other.pen.underline;
}

// Both sizes must be at least 1: moveTo clamps to the range from 1 to the size, and std::clamp
// needs a low end that is not above the high one.
ScreenCopy::ScreenCopy(int rows, int columns)
    : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows * columns))
{
}

const CopyCell& ScreenCopy::cell(int row, int col) const
{
    return cells_[static_cast<std::size_t>((row - 1) * columns_ + col - 1)];
}

bool ScreenCopy::drawsLines() const
{
    return shiftedOut_ ? g1Lines_ : g0Lines_;
}

void ScreenCopy::feed(std::string_view bytes)
{
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (state_) {
        case State::ground:
            // A continuation byte counts only while a glyph is unfinished. After the lead 0xE2 two
            // are missing, and the glyph is printed as one string when the second arrives.
            if (utf8Missing_ > 0 && byte >= 0x80 && byte <= 0xBF) {
                utf8_ += c;
                if (--utf8Missing_ == 0)
                    print(utf8_);
            } else if (byte < 0x20 || byte == 0x7F) {
                utf8Missing_ = 0;
                control(byte);
            } else if (byte >= 0x80) {
                utf8_.assign(1, c);
                utf8Missing_ = utf8Length(byte) - 1;
                if (utf8Missing_ == 0)
                    print(utf8_);
            } else {
                utf8Missing_ = 0;
                print(std::string(1, c));
            }
            break;
        case State::escape:
            escape(byte);
            break;
        case State::charset:
            // The final byte of ESC ( 0, ESC ) B and the like.
            if (byte >= 0x20 && byte <= 0x2F)
                break;
            // Only '0' selects line drawing; another final byte puts the set back to plain
            // letters. With designating_ at 0 the byte is just swallowed.
            state_ = State::ground;
            if (designating_ == '(')
                g0Lines_ = byte == '0';
            else if (designating_ == ')')
                g1Lines_ = byte == '0';
            break;
        case State::csi:
            if (byte >= 0x40 && byte <= 0x7E) {
                state_ = State::ground;
                csi(static_cast<char>(byte));
            } else if (byte == 0x1B) {
                state_ = State::escape;
            } else if (byte == 0x18 || byte == 0x1A) {
                state_ = State::ground;
            } else if (byte < 0x20) {
                // Other control bytes act at once and the sequence goes on after them, so a line
                // feed between two parameters still moves the cursor.
                control(byte);
            } else if (collected_.size() < collectLimit) {
                collected_ += c;
            }
            break;
        case State::string:
            if (byte == 0x07 || byte == 0x18 || byte == 0x1A)
                state_ = State::ground;
            else if (byte == 0x1B)
                state_ = State::stringEscape;
            break;
        case State::stringEscape:
            if (byte == '\\')
                state_ = State::ground;
            else
                escape(byte);
            break;
        }
    }
}

void ScreenCopy::control(unsigned char byte)
{
    switch (byte) {
    case 0x1B:
        state_ = State::escape;
        collected_.clear();
        break;
    case '\r':
        moveTo(row_, 1);
        break;
    case '\n':
    case '\v':
    case '\f':
        lineFeed();
        break;
    case '\b':
        moveTo(row_, col_ - 1);
        break;
    case '\t':
        // Stops are every eight columns: from 1 to 8 the cursor goes to 9, and from 80 the sum 79
        // / 8 * 8 + 9 = 81 is cut to the last column.
        moveTo(row_, std::min(columns_, (col_ - 1) / 8 * 8 + 9));
        break;
    case 0x0E:
        shiftedOut_ = true;
        break;
    case 0x0F:
        shiftedOut_ = false;
        break;
    default:
        break;
    }
}

void ScreenCopy::print(const std::string& glyph)
{
    // A glyph in the last column leaves the cursor there and only marks the wrap; the line changes
    // when another glyph follows, so a full last row does not scroll by itself. With autowrap off
    // the last cell is overwritten instead.
    if (pendingWrap_ && autoWrap_) {
        pendingWrap_ = false;
        col_ = 1;
        lineFeed();
    }
    CopyCell& target = cells_[static_cast<std::size_t>((row_ - 1) * columns_ + col_ - 1)];
    // The drawing set replaces only 0x5F to 0x7E, so digits and capitals look the same in either
    // set. The glyph keeps its letter, and the flag tells a drawn q from a written one.
    const bool lines = drawsLines() && glyph.size() == 1 && glyph[0] >= 0x5F && glyph[0] <= 0x7E;
    target.glyph = glyph;
    target.lineDrawing = lines;
    target.pen = pen_;
    lastGlyph_ = glyph;
    if (col_ == columns_)
        pendingWrap_ = true;
    else
        ++col_;
}

void ScreenCopy::escape(unsigned char byte)
{
    collected_.clear();
    state_ = State::ground;
    switch (byte) {
    case '[':
        state_ = State::csi;
        break;
    case ']':
    case 'P':
    case 'X':
    case '^':
    case '_':
        state_ = State::string;
        break;
    case '(':
    case ')':
        designating_ = static_cast<char>(byte);
        state_ = State::charset;
        break;
    case '7':
        // One slot serves ESC 7, CSI s and mode 1049, so a later save overwrites an earlier one.
        saved_ = {row_, col_, pen_, g0Lines_, g1Lines_, shiftedOut_};
        break;
    case '8':
        moveTo(saved_.row, saved_.col);
        pen_ = saved_.pen;
        g0Lines_ = saved_.g0Lines;
        g1Lines_ = saved_.g1Lines;
        shiftedOut_ = saved_.shiftedOut;
        break;
    case 'c':
        reset();
        break;
    case 'D':
        lineFeed();
        break;
    case 'E':
        moveTo(row_, 1);
        lineFeed();
        break;
    case 'M':
        reverseIndex();
        break;
    default:
        // Other designations (ESC % G, ESC SP F) wait for their final byte;
        // keypad modes and the rest end here.
        if (byte >= 0x20 && byte <= 0x2F) {
            designating_ = 0;
            state_ = State::charset;
        }
        break;
    }
}

void ScreenCopy::csi(char final)
{
    const Parameters p = parse(collected_);
    if (p.intermediates)
        return;
    if (p.marker == '?' && (final == 'h' || final == 'l')) {
        setModes(p.values, final == 'h');
        return;
    }
    // Another marker gives the same final byte a different meaning: CSI > 4 ; 2 m must not reach
    // sgr as underline and dim.
    if (p.marker != 0)
        return;
    const int n = p.value(0, 1);
    const int bottom = bottom_ == 0 ? rows_ : bottom_;
    switch (final) {
    case 'H':
    case 'f':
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
    case 'J': {
        // The cursor's cell belongs to both partial erases: mode 0 starts with it and mode 1 ends
        // with it. The cursor itself does not move.
        const int mode = p.value(0, 0);
        if (mode == 0) {
            erase(row_, col_, columns_);
            for (int row = row_ + 1; row <= rows_; ++row)
                erase(row, 1, columns_);
        } else if (mode == 1) {
            for (int row = 1; row < row_; ++row)
                erase(row, 1, columns_);
            erase(row_, 1, col_);
        } else if (mode == 2) {
            for (int row = 1; row <= rows_; ++row)
                erase(row, 1, columns_);
        }
        break;
    }
    case 'K': {
        const int mode = p.value(0, 0);
        erase(row_, mode == 0 ? col_ : 1, mode == 1 || mode == 2 ? (mode == 1 ? col_ : columns_) : columns_);
        break;
    }
    case 'X':
        erase(row_, col_, std::min(columns_, col_ + n - 1));
        break;
    case 'b':
        if (!lastGlyph_.empty()) {
            const std::string glyph = lastGlyph_;
            for (int i = 0; i < n; ++i)
                print(glyph);
        }
        break;
    case 'm':
        sgr(p.values);
        break;
    case 'r':
        top_ = p.value(0, 1);
        // A missing or zero bottom is stored as 0, which the scrolling code reads as the last row.
        bottom_ = p.values.size() > 1 && p.values[1] > 0 ? p.values[1] : 0;
        moveTo(1, 1);
        break;
    case 's':
        saved_ = {row_, col_, pen_, g0Lines_, g1Lines_, shiftedOut_};
        break;
    case 'u':
        moveTo(saved_.row, saved_.col);
        break;
    case 'S':
        for (int i = 0; i < n; ++i)
            scrollUp(top_, bottom);
        break;
    case 'T':
        for (int i = 0; i < n; ++i)
            scrollDown(top_, bottom);
        break;
    default:
        break;
    }
}

void ScreenCopy::sgr(const std::vector<int>& values)
{
    if (values.empty()) {
        pen_ = CopyPen{};
        return;
    }
    // The index is taken by reference so that the loop below skips what the colour used up: in
    // 38;5;200;1 it moves from the 38 to the 200, and the loop goes on with 1. Otherwise the 5
    // would turn on blinking.
    const auto colourAt = [&](std::size_t& at, CopyColour& colour) {
        // 38;5;N or 38;2;R;G;B, after the 38 (or 48) at `at`.
        if (at + 1 >= values.size())
            return;
        if (values[at + 1] == 5 && at + 2 < values.size()) {
            colour = {CopyColour::Kind::index, static_cast<std::uint32_t>(std::max(values[at + 2], 0))};
            at += 2;
        } else if (values[at + 1] == 2 && at + 4 < values.size()) {
            const auto part = [&](std::size_t i) { return static_cast<std::uint32_t>(std::max(values[i], 0) & 0xFF); };
            colour = {CopyColour::Kind::rgb, part(at + 2) << 16 | part(at + 3) << 8 | part(at + 4)};
            at += 4;
        }
    };
    for (std::size_t at = 0; at < values.size(); ++at) {
        // A left-out number is a 0 and resets the pen, so CSI ;1 m gives plain bold. Bright
        // colours follow the basic eight: 91 becomes index 9.
        const int v = std::max(values[at], 0);
        if (v == 0)
            pen_ = CopyPen{};
        else if (v == 1)
            pen_.bold = true;
        else if (v == 2)
            pen_.dim = true;
        else if (v == 4)
            pen_.underline = true;
        else if (v == 5)
            pen_.blink = true;
        else if (v == 7)
            pen_.reverse = true;
        else if (v == 22)
            pen_.bold = pen_.dim = false;
        else if (v == 24)
            pen_.underline = false;
        else if (v == 25)
            pen_.blink = false;
        else if (v == 27)
            pen_.reverse = false;
        else if (v >= 30 && v <= 37)
            pen_.fg = {CopyColour::Kind::index, static_cast<std::uint32_t>(v - 30)};
        else if (v == 38)
            colourAt(at, pen_.fg);
        else if (v == 39)
            pen_.fg = {};
        else if (v >= 40 && v <= 47)
            pen_.bg = {CopyColour::Kind::index, static_cast<std::uint32_t>(v - 40)};
        else if (v == 48)
            colourAt(at, pen_.bg);
        else if (v == 49)
            pen_.bg = {};
        else if (v >= 90 && v <= 97)
            pen_.fg = {CopyColour::Kind::index, static_cast<std::uint32_t>(v - 90 + 8)};
        else if (v >= 100 && v <= 107)
            pen_.bg = {CopyColour::Kind::index, static_cast<std::uint32_t>(v - 100 + 8)};
    }
}

void ScreenCopy::setModes(const std::vector<int>& values, bool set)
{
    for (const int mode : values) {
        if (mode == 7) {
            autoWrap_ = set;
        } else if (mode == 47 || mode == 1047 || mode == 1049) {
            // The grid is blanked on entering and on leaving. Only 1049 also saves the cursor on
            // entry and puts its position back on leaving; the pen is left alone then.
            if (mode == 1049 && set)
                saved_ = {row_, col_, pen_, g0Lines_, g1Lines_, shiftedOut_};
            // The other screen: what it shows is not followed, and the
            // alternate one starts blank.
            std::fill(cells_.begin(), cells_.end(), CopyCell{});
            if (mode == 1049 && !set)
                moveTo(saved_.row, saved_.col);
        }
    }
}

// Callers pass unclamped sums such as row_ - n and rely on this to stop at the edge. A move also
// cancels a pending wrap, so the next glyph lands where the cursor was put.
void ScreenCopy::moveTo(int row, int col)
{
    row_ = std::clamp(row, 1, rows_);
    col_ = std::clamp(col, 1, columns_);
    pendingWrap_ = false;
}

// Only the bottom margin scrolls. Below the region the cursor goes down to the last row and stays
// there; the column is kept.
void ScreenCopy::lineFeed()
{
    pendingWrap_ = false;
    const int bottom = bottom_ == 0 ? rows_ : bottom_;
    if (row_ == bottom)
        scrollUp(top_, bottom);
    else
        row_ = std::min(row_ + 1, rows_);
}

void ScreenCopy::reverseIndex()
{
    pendingWrap_ = false;
    if (row_ == top_)
        scrollDown(top_, bottom_ == 0 ? rows_ : bottom_);
    else
        row_ = std::max(row_ - 1, 1);
}

// Needs 1 <= top <= bottom <= rows_. On 25 rows of 80 with the full region, cells 80 to 1999 move
// to 0 onwards and row 25 is erased. The target lies before the source, so a forward copy suits
// the overlap.
void ScreenCopy::scrollUp(int top, int bottom)
{
    const auto at = [&](int row) { return cells_.begin() + (row - 1) * columns_; };
    std::copy(at(top + 1), at(bottom + 1), at(top));
    erase(bottom, 1, columns_);
}

void ScreenCopy::scrollDown(int top, int bottom)
{
    const auto at = [&](int row) { return cells_.begin() + (row - 1) * columns_; };
    // The rows move down onto each other, so the copy runs from the end; a forward one would
    // repeat the top row through the whole region.
    std::copy_backward(at(top), at(bottom), at(bottom + 1));
    erase(top, 1, columns_);
}

// Erased cells take the pen's background, as xterm's do (bce).
void ScreenCopy::erase(int row, int first, int last)
{
    for (int col = first; col <= last; ++col)
        cells_[static_cast<std::size_t>((row - 1) * columns_ + col - 1)] = blank();
    pendingWrap_ = false;
}

CopyCell ScreenCopy::blank() const
{
    CopyCell cell;
    cell.pen.bg = pen_.bg;
    return cell;
}

// A whole new object takes over, so the modes, the scrolling region, the saved cursor and the
// parser state return to their defaults along with the cells; only the size is kept.
void ScreenCopy::reset()
{
    *this = ScreenCopy(rows_, columns_);
}
