#include "console/terminal/terminal_presenter.h"

#include "console/cp437.h"
#include "console/vga_palette.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstring>
#include <string_view>

namespace {

constexpr int pictureRows = TextScreen::rows;
constexpr int pictureColumns = TextScreen::textColumns;
constexpr int pictureCells = pictureRows * pictureColumns;

// A pen colour after SGR 0, and the colour of a cell after a clear: matches
// nothing a frame sends.
constexpr std::uint32_t unknownColour = 0xFFFFFFFFu;
// The foreground of a span of blanks: whatever the pen has.
constexpr std::uint32_t anyFg = 0xFFFFFFFEu;
constexpr int costNever = 1 << 20;
// Re-sending a few unchanged cells can be the shortest way right; more than
// this never is.
constexpr int longestResend = 8;
// How many pending spans each step looks at for the cheapest next one: enough
// to gather cells of one colour across a few rows, while a screen of
// thousands of colour changes still repaints in milliseconds.
constexpr int spanWindow = 64;

constexpr unsigned char fullBlock = 0xDB;

// The xterm colours standing in for the 16 text colours (0-15 would follow
// the user's theme).
constexpr std::array<std::uint32_t, 16> xtermTextColours = {
    16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231,
};

// ANSI numbers its colours red-green-blue, the VGA blue-green-red.
constexpr std::array<std::uint32_t, 8> ansiOfVga = {0, 4, 2, 6, 1, 5, 3, 7};

// What a terminal too small for the picture shows, longest first; the first
// that fits is used, else the last one cut.
constexpr std::string_view noticeForms[] = {
    "lcdshell needs a terminal of 80 x 25; this one is %c x %r.",
    "lcdshell needs 80 x 25; this is %c x %r.",
    "lcdshell needs 80 x 25.",
    "Needs 80 x 25.",
};

constexpr std::string_view repaintStart = "\x1b[0m\x1b[2J";
constexpr std::string_view cursorOn = "\x1b[?25h";
constexpr std::string_view cursorOff = "\x1b[?25l";
constexpr std::string_view eraseToEnd = "\x1b[K";
// DECSCUSR: steady underline, steady block.
constexpr std::string_view shapeUnderline = "\x1b[4 q";
constexpr std::string_view shapeBlock = "\x1b[2 q";

bool isBlank(unsigned char glyph)
{
    return glyph == 0 || glyph == ' ' || glyph == 0xFF;
}

int digits(int n)
{
    int count = 1;
    for (; n >= 10; n /= 10)
        ++count;
    return count;
}

void appendNumber(std::string& out, int n)
{
    char text[12];
    const auto result = std::to_chars(text, text + sizeof text, n);
    out.append(text, result.ptr);
}

// CSI n <final>, with n left out when it is 1.
void appendCsi(std::string& out, int n, char final)
{
    out += "\x1b[";
    if (n != 1)
        appendNumber(out, n);
    out += final;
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

// Column `col` on the cursor's row: CR for the first, else CHA.
int columnCost(int col)
{
    return col == 1 ? 1 : csiCost(col);
}

std::string noticeText(int rows, int columns)
{
    std::string text;
    for (std::string_view form : noticeForms) {
        text.clear();
        for (std::size_t i = 0; i < form.size(); ++i) {
            if (form[i] == '%' && i + 1 < form.size()) {
                appendNumber(text, form[++i] == 'c' ? columns : rows);
                continue;
            }
            text += form[i];
        }
        if (static_cast<int>(text.size()) <= columns)
            return text;
    }
    text.resize(static_cast<std::size_t>(std::max(columns, 0)));
    return text;
}

}  // namespace

struct TerminalPresenter::Move {
    enum class Vertical { none, cup, crlf, down, up, row };
    enum class Horizontal { none, cr, column, forward, back, backspace, resend, crResend };
    Vertical vertical = Vertical::cup;
    Horizontal horizontal = Horizontal::none;
    int cost = costNever;
};

TerminalPresenter::TerminalPresenter(TerminalCapabilities capabilities)
    : capabilities_(capabilities), shown_(pictureCells), target_(pictureCells)
{
    spans_.reserve(pictureCells);
    spanDone_.reserve(pictureCells);

    const ColourDepth depth = capabilities_.depth;
    for (int i = 0; i < 16; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const std::uint32_t rgb = vga::paletteColour(i);
        switch (depth) {
        case ColourDepth::direct:
            textFg_[index] = textBg_[index] = rgb;
            break;
        case ColourDepth::indexed256:
            textFg_[index] = textBg_[index] = xtermTextColours[index];
            break;
        case ColourDepth::linux16:
            textFg_[index] = ansiOfVga[index & 7] + (index & 8);
            // The console has no bright backgrounds; the dark half is what
            // the PC itself shows for one.
            textBg_[index] = ansiOfVga[index & 7];
            break;
        }
    }
    for (int i = 0; i < vga::paletteSize; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const std::uint32_t rgb = vga::paletteColour(i);
        switch (depth) {
        case ColourDepth::direct:
            paletteFg_[index] = paletteBg_[index] = rgb;
            break;
        case ColourDepth::indexed256:
            paletteFg_[index] = paletteBg_[index] = static_cast<std::uint32_t>(vga::nearestXtermIndex(rgb));
            break;
        case ColourDepth::linux16:
            paletteFg_[index] = textFg_[static_cast<std::size_t>(vga::nearestTextColour(rgb))];
            paletteBg_[index] = textBg_[static_cast<std::size_t>(vga::nearestTextColour(rgb, 8))];
            break;
        }
    }
    for (int glyph = 0; glyph < 256; ++glyph) {
        std::string text;
        const auto byte = static_cast<unsigned char>(glyph);
        if (capabilities_.utf8)
            cp437::appendUtf8(text, cp437::toUnicode(byte));
        else
            text += cp437::toAscii(byte);
        assert(text.size() <= 3 && static_cast<unsigned char>(text[0]) >= ' ');
        GlyphText& entry = glyphText_[static_cast<std::size_t>(glyph)];
        std::copy(text.begin(), text.end(), entry.bytes);
        entry.length = static_cast<std::uint8_t>(text.size());
    }
    // The console has only 8 backgrounds, but its font has no seams between
    // rows: a block in a bright colour keeps its glyph and foreground there.
    if (depth == ColourDepth::linux16 && capabilities_.utf8) {
        for (std::size_t i = 8; i < 16; ++i)
            textBlockGlyph_[i] = true;
        for (int i = 0; i < vga::paletteSize; ++i)
            paletteBlockGlyph_[static_cast<std::size_t>(i)] = vga::nearestTextColour(vga::paletteColour(i)) >= 8;
    }
}

void TerminalPresenter::resize(int rows, int columns)
{
    rows_ = rows;
    columns_ = columns;
    known_ = false;
}

void TerminalPresenter::invalidate()
{
    known_ = false;
}

std::string TerminalPresenter::frame(const TextScreen& screen)
{
    std::string out;
    if (rows_ < pictureRows || columns_ < pictureColumns) {
        if (!known_)
            writeNotice(out);
        known_ = true;
        return out;
    }
    const bool full = !known_ || screen.mode() != shownMode_;
    buildTarget(screen, full);
    known_ = true;
    shownMode_ = screen.mode();
    if (!full) {
        out.reserve(256);
        paint(out, screen, false);
        return out;
    }

    out.reserve(4096);
    startRepaint(out);
    if (!capabilities_.backgroundErase) {
        paint(out, screen, true);
        return out;
    }
    // Painting over one background erased in bulk first is often shorter,
    // and which way is can only be told by trying: a full repaint is rare.
    const TermState cleared = term_;
    std::string plain;
    plain.reserve(4096);
    paint(plain, screen, true);
    const TermState afterPlain = term_;
    const std::vector<TermCell> shownPlain = shown_;

    term_ = cleared;
    std::fill(shown_.begin(), shown_.end(), TermCell{' ', 0, unknownColour});
    std::string filled;
    filled.reserve(4096);
    prefill(filled, commonestBlankBackground());
    paint(filled, screen, true);
    if (plain.size() <= filled.size()) {
        term_ = afterPlain;
        shown_ = shownPlain;
        out += plain;
    } else {
        out += filled;
    }
    return out;
}

void TerminalPresenter::paint(std::string& out, const TextScreen& screen, bool full)
{
    collectSpans();
    writeSpans(out);
    writeCursor(out, screen, full);
}

// The background with the most runs of blanks: each run would cost a move
// and an erase of its own.
std::uint32_t TerminalPresenter::commonestBlankBackground() const
{
    struct Count {
        std::uint32_t bg;
        int runs;
    };
    std::array<Count, 16> counts{};
    std::size_t used = 0;
    for (int row = 0; row < pictureRows; ++row) {
        const TermCell* cells = &target_[static_cast<std::size_t>(row * pictureColumns)];
        for (int col = 0; col < pictureColumns; ++col) {
            if (cells[col].glyph != ' ' || (col > 0 && cells[col - 1].glyph == ' ' && cells[col - 1].bg == cells[col].bg))
                continue;
            std::size_t i = 0;
            while (i < used && counts[i].bg != cells[col].bg)
                ++i;
            if (i == used) {
                if (used == counts.size())
                    continue;
                counts[used++] = Count{cells[col].bg, 0};
            }
            ++counts[i].runs;
        }
    }
    const auto commonest = std::max_element(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(used),
                                            [](const Count& a, const Count& b) { return a.runs < b.runs; });
    return used == 0 ? textBg_[0] : commonest->bg;
}

// Erases the picture, and only the picture, in `bg`.
void TerminalPresenter::prefill(std::string& out, std::uint32_t bg)
{
    setPen(out, anyFg, bg);
    if (rows_ == pictureRows && columns_ == pictureColumns) {
        out += "\x1b[2J";
    } else if (columns_ == pictureColumns) {
        moveTo(out, pictureRows, pictureColumns);
        out += "\x1b[1J";
    } else {
        for (int row = 1; row <= pictureRows; ++row) {
            moveTo(out, row, 1);
            appendCsi(out, pictureColumns, 'X');
        }
    }
    std::fill(shown_.begin(), shown_.end(), TermCell{' ', 0, bg});
}

void TerminalPresenter::buildTarget(const TextScreen& screen, bool full)
{
    const TextScreen::Page& page = screen.shownCells();
    const bool text = screen.mode() == ScreenMode::text;
    const std::uint32_t black = textBg_[0];
    for (std::size_t row = 0; row < page.size(); ++row) {
        const TextScreen::Row& source = page[row];
        rowChanged_[row] = full || std::memcmp(source.data(), source_[row].data(), sizeof source) != 0;
        if (!rowChanged_[row])
            continue;
        source_[row] = source;
        TermCell* cell = &target_[row * pictureColumns];
        if (text) {
            for (const Cell& from : source) {
                const std::uint32_t bg = textBg_[from.bg & 7u];
                if (isBlank(from.glyph))
                    *cell++ = TermCell{' ', 0, bg};
                else if (from.glyph == fullBlock && !textBlockGlyph_[from.fg & 15u])
                    *cell++ = TermCell{' ', 0, textBg_[from.fg & 15u]};
                else
                    *cell++ = TermCell{from.glyph, textFg_[from.fg & 15u], bg};
            }
            continue;
        }
        // A graphics cell is two terminal cells wide, so the 40 columns fill 80.
        for (int k = 0; k < TextScreen::graphicsColumns; ++k) {
            const Cell& from = source[static_cast<std::size_t>(k)];
            if (isBlank(from.glyph)) {
                cell[0] = cell[1] = TermCell{' ', 0, black};
            } else if (from.glyph == fullBlock) {
                cell[0] = cell[1] = paletteBlockGlyph_[from.fg] ? TermCell{fullBlock, paletteFg_[from.fg], black}
                                                                : TermCell{' ', 0, paletteBg_[from.fg]};
            } else {
                cell[0] = TermCell{from.glyph, paletteFg_[from.fg], black};
                cell[1] = TermCell{' ', 0, black};
            }
            cell += 2;
        }
    }
}

void TerminalPresenter::startRepaint(std::string& out)
{
    out += repaintStart;
    std::fill(shown_.begin(), shown_.end(), TermCell{' ', 0, unknownColour});
    term_.penFg = term_.penBg = unknownColour;
    term_.penBold = false;
    term_.cursorRow = term_.cursorCol = 0;
    term_.shapeSent = -1;
}

void TerminalPresenter::writeNotice(std::string& out)
{
    out += repaintStart;
    if (rows_ >= 1 && columns_ >= 1) {
        out += "\x1b[H";
        out += noticeText(rows_, columns_);
    }
    out += cursorOff;
    term_.cursorShown = false;
}

// A span takes in a few unchanged cells between changed ones when its pen can
// re-send them, and any number of unchanged blanks inside a run of blanks:
// cheaper than moving past them.
void TerminalPresenter::collectSpans()
{
    spans_.clear();
    for (int row = 1; row <= pictureRows; ++row) {
        // Every frame leaves the terminal showing its whole target.
        if (!rowChanged_[static_cast<std::size_t>(row - 1)])
            continue;
        const TermCell* want = &target_[static_cast<std::size_t>((row - 1) * pictureColumns)];
        const TermCell* have = &shown_[static_cast<std::size_t>((row - 1) * pictureColumns)];
        const auto fits = [&](std::uint32_t fg, std::uint32_t bg, int c) {
            return want[c].bg == bg && (want[c].glyph == ' ' || fg == anyFg || want[c].fg == fg);
        };
        const auto take = [&](std::uint32_t& fg, int c) {
            if (want[c].glyph != ' ')
                fg = want[c].fg;
        };
        int c = 0;
        while (c < pictureColumns) {
            if (want[c] == have[c]) {
                ++c;
                continue;
            }
            Span span{row, c + 1, c + 1, anyFg, want[c].bg};
            take(span.fg, c);
            int end = c + 1;
            while (end < pictureColumns && fits(span.fg, span.bg, end)) {
                if (!(want[end] == have[end])) {
                    take(span.fg, end++);
                    continue;
                }
                std::uint32_t fg = span.fg;
                bool blanks = true;
                int gapEnd = end;
                while (gapEnd < pictureColumns && want[gapEnd] == have[gapEnd] && fits(fg, span.bg, gapEnd)) {
                    take(fg, gapEnd);
                    blanks = blanks && want[gapEnd].glyph == ' ';
                    ++gapEnd;
                }
                if (gapEnd == pictureColumns || want[gapEnd] == have[gapEnd] || !fits(fg, span.bg, gapEnd))
                    break;
                const bool insideBlankRun = blanks && want[end - 1].glyph == ' ' && want[gapEnd].glyph == ' ';
                if (gapEnd - end > 4 && !insideBlankRun)
                    break;
                take(fg, gapEnd);
                span.fg = fg;
                end = gapEnd + 1;
            }
            span.last = end;
            spans_.push_back(span);
            c = end;
        }
    }
    spanDone_.assign(spans_.size(), 0);
}

// Greedy: from where the last span left the cursor and pen, the cheapest of
// the next few pending spans. It keeps runs of one colour together even when
// they lie apart, which is what a grey desktop behind a blue window needs.
void TerminalPresenter::writeSpans(std::string& out)
{
    std::size_t firstPending = 0;
    char sgr[64];
    for (;;) {
        while (firstPending < spans_.size() && spanDone_[firstPending])
            ++firstPending;
        if (firstPending == spans_.size())
            return;
        std::size_t best = firstPending;
        int bestCost = costNever;
        int looked = 0;
        for (std::size_t i = firstPending; i < spans_.size() && looked < spanWindow; ++i) {
            if (spanDone_[i])
                continue;
            ++looked;
            const Span& span = spans_[i];
            const int colourCost = sgrText(span.fg, span.bg, sgr);
            if (colourCost >= bestCost)
                continue;
            const int cost = colourCost + planMove(span.row, span.first).cost;
            if (cost < bestCost) {
                best = i;
                bestCost = cost;
                if (cost == 0)
                    break;
            }
        }
        spanDone_[best] = 1;
        writeSpan(out, spans_[best]);
    }
}

void TerminalPresenter::writeSpan(std::string& out, const Span& span)
{
    const auto index = [&](int col) { return static_cast<std::size_t>((span.row - 1) * pictureColumns + col - 1); };
    // Cells re-sent on the way to another span may already show.
    int first = span.first;
    int last = span.last;
    while (first <= last && shown_[index(first)] == target_[index(first)])
        ++first;
    while (last >= first && shown_[index(last)] == target_[index(last)])
        --last;
    if (first > last)
        return;

    moveTo(out, span.row, first);
    setPen(out, span.fg, span.bg);
    int col = first;
    while (col <= last) {
        if (target_[index(col)].glyph != ' ') {
            putCell(out, span.row, col++);
            continue;
        }
        int runEnd = col;
        while (runEnd < last && target_[index(runEnd + 1)].glyph == ' ')
            ++runEnd;
        const int count = runEnd - col + 1;
        if (capabilities_.backgroundErase) {
            // EL clears to the terminal's edge, so only where that is the
            // picture's edge too.
            if (runEnd == last && last == pictureColumns && columns_ == pictureColumns && count > 3) {
                out += eraseToEnd;
                markErased(span.row, col, runEnd);
                col = runEnd + 1;
                continue;
            }
            const int eraseCost = csiCost(count);
            const bool ending = runEnd == last;
            if (eraseCost + (ending ? 0 : csiCost(count)) < count) {
                appendCsi(out, count, 'X');
                markErased(span.row, col, runEnd);
                if (!ending) {
                    appendCsi(out, count, 'C');
                    term_.cursorCol = runEnd + 1;
                }
                col = runEnd + 1;
                continue;
            }
        }
        while (col <= runEnd)
            putCell(out, span.row, col++);
    }
}

void TerminalPresenter::markErased(int row, int first, int last)
{
    const auto begin = static_cast<std::size_t>((row - 1) * pictureColumns + first - 1);
    const auto end = static_cast<std::size_t>((row - 1) * pictureColumns + last);
    std::copy(target_.begin() + static_cast<std::ptrdiff_t>(begin), target_.begin() + static_cast<std::ptrdiff_t>(end),
              shown_.begin() + static_cast<std::ptrdiff_t>(begin));
}

void TerminalPresenter::putCell(std::string& out, int row, int col)
{
    const auto index = static_cast<std::size_t>((row - 1) * pictureColumns + col - 1);
    const TermCell cell = target_[index];
    const GlyphText& text = glyphText_[cell.glyph];
    out.append(text.bytes, text.length);
    shown_[index] = cell;
    // In the terminal's last column the cursor waits for a wrap, and where
    // it then is depends on the terminal: only an absolute move is safe.
    term_.cursorCol = col == columns_ ? 0 : col + 1;
}

int TerminalPresenter::resendCost(int row, int from, int to) const
{
    if (to - from > longestResend || from < 1)
        return costNever;
    int cost = 0;
    for (int col = from; col < to; ++col) {
        const TermCell& cell = target_[static_cast<std::size_t>((row - 1) * pictureColumns + col - 1)];
        if (cell.bg != term_.penBg || (cell.glyph != ' ' && cell.fg != term_.penFg))
            return costNever;
        cost += glyphText_[cell.glyph].length;
    }
    return cost;
}

TerminalPresenter::Move TerminalPresenter::planMove(int row, int col) const
{
    Move best;
    best.cost = cupCost(row, col);
    if (term_.cursorRow == 0)
        return best;

    const auto consider = [&](Move::Vertical vertical, int verticalCost, int fromCol) {
        const auto offer = [&](Move::Horizontal horizontal, int cost) {
            if (verticalCost + cost < best.cost)
                best = Move{vertical, horizontal, verticalCost + cost};
        };
        if (fromCol == col) {
            offer(Move::Horizontal::none, 0);
            return;
        }
        offer(col == 1 ? Move::Horizontal::cr : Move::Horizontal::column, columnCost(col));
        if (fromCol != 0 && col > fromCol) {
            offer(Move::Horizontal::forward, csiCost(col - fromCol));
            offer(Move::Horizontal::resend, resendCost(row, fromCol, col));
        }
        if (fromCol != 0 && col < fromCol) {
            offer(Move::Horizontal::back, csiCost(fromCol - col));
            offer(Move::Horizontal::backspace, fromCol - col);
        }
        if (col > 1)
            offer(Move::Horizontal::crResend, 1 + resendCost(row, 1, col));
    };

    if (row == term_.cursorRow) {
        consider(Move::Vertical::none, 0, term_.cursorCol);
        return best;
    }
    const int distance = row > term_.cursorRow ? row - term_.cursorRow : term_.cursorRow - row;
    // A line feed only ever moves down here, never from the bottom row, so
    // it cannot scroll; CR LF rather than LF alone, in case the terminal
    // still adds a CR to each LF.
    if (row > term_.cursorRow)
        consider(Move::Vertical::crlf, 2 * distance, 1);
    consider(row > term_.cursorRow ? Move::Vertical::down : Move::Vertical::up, csiCost(distance), term_.cursorCol);
    consider(Move::Vertical::row, 3 + digits(row), term_.cursorCol);
    return best;
}

void TerminalPresenter::moveTo(std::string& out, int row, int col)
{
    const Move move = planMove(row, col);
    switch (move.vertical) {
    case Move::Vertical::none:
        break;
    case Move::Vertical::cup:
        out += "\x1b[";
        if (row != 1 || col != 1)
            appendNumber(out, row);
        if (col != 1) {
            out += ';';
            appendNumber(out, col);
        }
        out += 'H';
        term_.cursorRow = row;
        term_.cursorCol = col;
        return;
    case Move::Vertical::crlf:
        for (int n = term_.cursorRow; n < row; ++n)
            out += "\r\n";
        term_.cursorCol = 1;
        break;
    case Move::Vertical::down:
        appendCsi(out, row - term_.cursorRow, 'B');
        break;
    case Move::Vertical::up:
        appendCsi(out, term_.cursorRow - row, 'A');
        break;
    case Move::Vertical::row:
        out += "\x1b[";
        appendNumber(out, row);
        out += 'd';
        break;
    }
    term_.cursorRow = row;

    switch (move.horizontal) {
    case Move::Horizontal::none:
        break;
    case Move::Horizontal::cr:
        out += '\r';
        break;
    case Move::Horizontal::column:
        out += "\x1b[";
        appendNumber(out, col);
        out += 'G';
        break;
    case Move::Horizontal::forward:
        appendCsi(out, col - term_.cursorCol, 'C');
        break;
    case Move::Horizontal::back:
        appendCsi(out, term_.cursorCol - col, 'D');
        break;
    case Move::Horizontal::backspace:
        out.append(static_cast<std::size_t>(term_.cursorCol - col), '\b');
        break;
    case Move::Horizontal::resend:
        for (int c = term_.cursorCol; c < col; ++c)
            putCell(out, row, c);
        break;
    case Move::Horizontal::crResend:
        out += '\r';
        for (int c = 1; c < col; ++c)
            putCell(out, row, c);
        break;
    }
    term_.cursorCol = col;
}

// The SGR that turns the pen into fg/bg, written to `text` (64 bytes); its
// length, 0 when the pen already matches.
int TerminalPresenter::sgrText(std::uint32_t fg, std::uint32_t bg, char* text) const
{
    const bool setFg = fg != anyFg && fg != term_.penFg;
    const bool setBg = bg != term_.penBg;
    if (!setFg && !setBg)
        return 0;
    char* end = text;
    const auto put = [&](std::string_view part) { end = std::copy(part.begin(), part.end(), end); };
    const auto number = [&](std::uint32_t n) { end = std::to_chars(end, text + 64, n).ptr; };
    const auto rgb = [&](std::uint32_t colour) {
        number(colour >> 16);
        put(";");
        number((colour >> 8) & 0xFF);
        put(";");
        number(colour & 0xFF);
    };
    put("\x1b[");
    switch (capabilities_.depth) {
    case ColourDepth::direct:
        if (setFg) {
            put("38;2;");
            rgb(fg);
        }
        if (setFg && setBg)
            put(";");
        if (setBg) {
            put("48;2;");
            rgb(bg);
        }
        break;
    case ColourDepth::indexed256:
        if (setFg) {
            put("38;5;");
            number(fg);
        }
        if (setFg && setBg)
            put(";");
        if (setBg) {
            put("48;5;");
            number(bg);
        }
        break;
    case ColourDepth::linux16:
        // Only here is brightness sent as bold: the console shows bold as
        // the bright half of its colours.
        if (setFg) {
            const bool bright = fg >= 8;
            if (bright != term_.penBold)
                put(bright ? "1;" : "22;");
            put("3");
            number(fg & 7);
        }
        if (setFg && setBg)
            put(";");
        if (setBg) {
            put("4");
            number(bg);
        }
        break;
    }
    put("m");
    return static_cast<int>(end - text);
}

void TerminalPresenter::setPen(std::string& out, std::uint32_t fg, std::uint32_t bg)
{
    char text[64];
    const int length = sgrText(fg, bg, text);
    if (length == 0)
        return;
    out.append(text, static_cast<std::size_t>(length));
    if (fg != anyFg) {
        term_.penFg = fg;
        if (capabilities_.depth == ColourDepth::linux16)
            term_.penBold = fg >= 8;
    }
    term_.penBg = bg;
}

void TerminalPresenter::writeCursor(std::string& out, const TextScreen& screen, bool full)
{
    const bool visible = screen.mode() == ScreenMode::text && screen.isCursorVisible();
    if (!visible) {
        if (full || term_.cursorShown)
            out += cursorOff;
        term_.cursorShown = false;
        return;
    }
    // Past the end of the row the PC's cursor stays on the last column.
    const int row = std::clamp(screen.cursorRow(), 1, pictureRows);
    const int col = std::clamp(screen.cursorColumn(), 1, pictureColumns);
    if (term_.cursorRow != row || term_.cursorCol != col)
        moveTo(out, row, col);
    if (full || !term_.cursorShown)
        out += cursorOn;
    const int shape = static_cast<int>(screen.cursorShape());
    if (capabilities_.depth != ColourDepth::linux16 && shape != term_.shapeSent) {
        out += screen.cursorShape() == CursorShape::block ? shapeBlock : shapeUnderline;
        term_.shapeSent = shape;
    }
    term_.cursorShown = true;
}
