#include "console/terminal/terminal_presenter.h"

#include "console/cp437.h"
#include "console/small_screen_notice.h"
#include "console/vga_palette.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstring>
#include <string_view>

namespace {

constexpr int pictureColumns = TextScreen::textColumns;
constexpr int pictureCells = TextScreen::rows * pictureColumns;

// A pen colour after SGR 0, and the colour of a cell after a clear: matches
// nothing a frame sends.
constexpr std::uint32_t unknownColour = 0xFFFFFFFFu;
// The foreground of a span of blanks: whatever the pen has.
constexpr std::uint32_t anyFg = 0xFFFFFFFEu;
// Without colours: a cell's background is 1 where it shows in reverse video.
constexpr std::uint32_t normalVideo = 0;
constexpr std::uint32_t reverseVideo = 1;
constexpr int costNever = 1 << 20;
// Re-sending a few unchanged cells can be the shortest way right; more than
// this never is.
constexpr int longestResend = 8;
// How many pending spans each step looks at for the cheapest next one: enough
// to gather cells of one colour across a few rows, while a screen of
// thousands of colour changes still repaints in milliseconds.
constexpr int spanWindow = 64;
// A span takes in at most this many unchanged cells between changed ones
// (any number of blanks inside a run of blanks).
constexpr int longestGap = 4;

constexpr unsigned char fullBlock = 0xDB;
// Shades for a picture without colours, from dark to light; a light cell
// past the last is a blank in reverse video.
constexpr unsigned char shades[] = {' ', 0xB0, 0xB1, 0xB2};

// ANSI numbers its colours red-green-blue, the VGA blue-green-red.
constexpr std::array<int, 8> ansiOfVga = {0, 4, 2, 6, 1, 5, 3, 7};

// Every sequence the shell sends, each in one place.
constexpr std::string_view resetPen = "\x1b[0m";
constexpr std::string_view eraseDisplay = "\x1b[2J";
constexpr std::string_view eraseAbove = "\x1b[1J";
constexpr std::string_view eraseToEnd = "\x1b[K";
constexpr std::string_view cursorHome = "\x1b[H";
constexpr std::string_view cursorOn = "\x1b[?25h";
constexpr std::string_view cursorOff = "\x1b[?25l";
// DECSCUSR: steady underline, steady block, the terminal's own.
constexpr std::string_view shapeUnderline = "\x1b[4 q";
constexpr std::string_view shapeBlock = "\x1b[2 q";
constexpr std::string_view shapeDefault = "\x1b[0 q";
constexpr std::string_view boldOn = "1";
constexpr std::string_view boldOff = "22";
constexpr std::string_view reverseOn = "\x1b[7m";
constexpr std::string_view reverseOff = "\x1b[m";
constexpr std::string_view synchronizedBegin = "\x1b[?2026h";
constexpr std::string_view synchronizedEnd = "\x1b[?2026l";
// The modes a program may leave on that change how frames are drawn or keys
// are read. Origin mode and the scroll region move the cursor home when
// reset, so they go only where the cursor moves anyway.
constexpr std::string_view originModeOff = "\x1b[?6l";
constexpr std::string_view wholeScrollRegion = "\x1b[r";
constexpr std::string_view insertModeOff = "\x1b[4l";
constexpr std::string_view normalCursorKeys = "\x1b[?1l";
constexpr std::string_view numericKeypad = "\x1b>";
constexpr std::string_view mouseReportingOff = "\x1b[?1000;1002;1003;1005;1006;1015l";
constexpr std::string_view bracketedPasteOff = "\x1b[?2004l";
// Every level of the extended keyboard protocol, and modifyOtherKeys.
constexpr std::string_view extendedKeysOff = "\x1b[<99u\x1b[>4m";
// G0 back to ASCII, and shifted in to it.
constexpr std::string_view asciiCharacterSet = "\x1b(B\x0f";

// How light a colour looks, 0-255.
int lightness(std::uint32_t rgb)
{
    const int red = static_cast<int>((rgb >> 16) & 0xFF);
    const int green = static_cast<int>((rgb >> 8) & 0xFF);
    const int blue = static_cast<int>(rgb & 0xFF);
    return (299 * red + 587 * green + 114 * blue) / 1000;
}

bool isLight(std::uint32_t rgb)
{
    return lightness(rgb) >= 128;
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

// CUP, with what the terminal takes as 1 left out.
void appendCup(std::string& out, int row, int col)
{
    out += "\x1b[";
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

}  // namespace

struct TerminalPresenter::Move {
    enum class Vertical { none, cup, crlf, down, up, row };
    enum class Horizontal { none, cr, column, forward, back, backspace, resend, crResend };
    Vertical vertical = Vertical::cup;
    Horizontal horizontal = Horizontal::none;
    int cost = costNever;
};

int ansiColourOf(int colour)
{
    return ansiOfVga[static_cast<std::size_t>(colour & 7)] + (colour & 8);
}

TerminalPresenter::TerminalPresenter(const TerminalCapabilities& capabilities)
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
            textFg_[index] = textBg_[index] = static_cast<std::uint32_t>(vga::nearestXtermIndex(rgb));
            break;
        case ColourDepth::indexed88:
            textFg_[index] = textBg_[index] = static_cast<std::uint32_t>(vga::nearestXterm88Index(rgb));
            break;
        case ColourDepth::ansi16:
            textFg_[index] = textBg_[index] = static_cast<std::uint32_t>(ansiColourOf(i));
            break;
        case ColourDepth::ansi8:
            // The bright half through bold where there is bold; the
            // backgrounds are the dark half, which is what the PC itself
            // shows for a bright one.
            textFg_[index] = static_cast<std::uint32_t>(ansiColourOf(capabilities_.bold ? i : i & 7));
            textBg_[index] = static_cast<std::uint32_t>(ansiColourOf(i & 7));
            break;
        case ColourDepth::none:
            textFg_[index] = 0;
            textBg_[index] = isLight(rgb) ? reverseVideo : normalVideo;
            break;
        }
    }
    for (int i = 0; i < vga::paletteSize; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const std::uint32_t rgb = vga::paletteColour(i);
        const auto nearest = [&](int count) { return static_cast<std::size_t>(vga::nearestTextColour(rgb, count)); };
        switch (depth) {
        case ColourDepth::direct:
            paletteFg_[index] = paletteBg_[index] = rgb;
            break;
        case ColourDepth::indexed256:
            paletteFg_[index] = paletteBg_[index] = static_cast<std::uint32_t>(vga::nearestXtermIndex(rgb));
            break;
        case ColourDepth::indexed88:
            paletteFg_[index] = paletteBg_[index] = static_cast<std::uint32_t>(vga::nearestXterm88Index(rgb));
            break;
        case ColourDepth::ansi16:
            paletteFg_[index] = paletteBg_[index] = textFg_[nearest(16)];
            break;
        case ColourDepth::ansi8:
            paletteFg_[index] = textFg_[nearest(16)];
            paletteBg_[index] = textBg_[nearest(8)];
            break;
        case ColourDepth::none:
            // Shades instead, chosen as the target is built.
            break;
        }
    }
    const bool lineDrawingSet = !capabilities_.utf8 && !capabilities_.lineDrawingOn.empty();
    for (int glyph = 0; glyph < 256; ++glyph) {
        std::string text;
        const auto byte = static_cast<unsigned char>(glyph);
        const char letter = cp437::toLineDrawing(byte);
        const char drawn = lineDrawingSet && letter != 0 ? capabilities_.lineDrawing[static_cast<std::size_t>(letter)] : 0;
        if (capabilities_.utf8)
            cp437::appendUtf8(text, cp437::toUnicode(byte));
        else if (drawn != 0)
            text += drawn;
        else
            text += cp437::toAscii(byte);
        assert(text.size() <= 3 && text[0] != 0 && text[0] != '\x1b');
        GlyphText& entry = glyphText_[static_cast<std::size_t>(glyph)];
        std::copy(text.begin(), text.end(), entry.bytes);
        entry.length = static_cast<std::uint8_t>(text.size());
        entry.lineDrawing = drawn != 0;
    }
    // With 8 backgrounds a bright block can still show in its colour as the
    // block glyph in bold, where the terminal has that glyph.
    const bool blockGlyph = capabilities_.utf8 || glyphText_[fullBlock].lineDrawing;
    if (depth == ColourDepth::ansi8 && capabilities_.bold && blockGlyph) {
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
    pictureRows_ = rows >= TextScreen::rows ? TextScreen::rows : fewestRows;
    known_ = false;
}

bool TerminalPresenter::isTooSmall() const
{
    return isTooSmallFor(rows_, columns_);
}

void TerminalPresenter::invalidate()
{
    known_ = false;
}

std::string TerminalPresenter::frame(const TextScreen& screen)
{
    std::string out;
    if (synchronized_)
        out += synchronizedBegin;
    const std::size_t begin = out.size();
    if (isTooSmall()) {
        if (!known_)
            writeNotice(out);
        known_ = true;
    } else {
        composeFrame(out, screen);
    }
    if (out.size() == begin)
        return {};
    setLineDrawing(out, false);
    if (synchronized_)
        out += synchronizedEnd;
    launchedLast_ = false;
    return out;
}

void TerminalPresenter::composeFrame(std::string& out, const TextScreen& screen)
{
    const bool full = !known_ || screen.mode() != shownMode_;
    buildTarget(screen, full);
    known_ = true;
    shownMode_ = screen.mode();
    if (!full) {
        out.reserve(256);
        paint(out, screen, false);
        return;
    }

    out.reserve(4096);
    startRepaint(out);
    if (!capabilities_.backgroundErase || !capabilities_.eraseDisplay || capabilities_.depth == ColourDepth::none) {
        paint(out, screen, true);
        return;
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
    for (int row = 0; row < pictureRows_; ++row) {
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
    if (rows_ == pictureRows_ && columns_ == pictureColumns) {
        out += eraseDisplay;
    } else if (columns_ == pictureColumns) {
        moveTo(out, pictureRows_, pictureColumns);
        out += eraseAbove;
    } else {
        for (int row = 1; row <= pictureRows_; ++row) {
            moveTo(out, row, 1);
            if (capabilities_.eraseCharacters) {
                appendCsi(out, pictureColumns, 'X');
            } else {
                for (int col = 1; col <= pictureColumns; ++col)
                    out += ' ';
                term_.cursorCol = pictureColumns + 1;
            }
        }
    }
    std::fill(shown_.begin(), shown_.end(), TermCell{' ', 0, bg});
}

void TerminalPresenter::buildTarget(const TextScreen& screen, bool full)
{
    const TextScreen::Page& page = screen.shownCells();
    const bool text = screen.mode() == ScreenMode::text;
    const bool monochrome = capabilities_.depth == ColourDepth::none;
    const std::uint32_t black = textBg_[0];
    // Without colours a cell's look depends on the rows around it too.
    if (monochrome && text && !full)
        full = std::memcmp(page.data(), source_.data(), sizeof page) != 0;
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
                if (isBlankGlyph(from.glyph))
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
            if (isBlankGlyph(from.glyph)) {
                cell[0] = cell[1] = TermCell{' ', 0, black};
            } else if (from.glyph == fullBlock && monochrome) {
                // The palette by lightness, so that its layout still shows.
                const int level = lightness(vga::paletteColour(from.fg)) * 5 / 256;
                cell[0] = cell[1] = level < 4 ? TermCell{shades[level], 0, normalVideo} : TermCell{' ', 0, reverseVideo};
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
    if (monochrome && text && full)
        buildMonochrome();
}

// Without colours the picture keeps its structure through reverse video:
// light colours show reversed, and so does a band of cells in a colour of
// its own between rows that share another (a highlighted menu item or panel
// option). Whether a cell stands out so depends on its neighbours, so every
// row is looked at again.
void TerminalPresenter::buildMonochrome()
{
    // The colour a cell shows to the eye: a full block its ink, else its
    // background.
    const auto shownColour = [&](int row, int col) {
        const Cell& cell = source_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
        return cell.glyph == fullBlock ? cell.fg & 15 : cell.bg & 7;
    };
    for (int row = 1; row + 1 < pictureRows_; ++row) {
        for (int col = 0; col < pictureColumns; ++col) {
            const int above = shownColour(row - 1, col);
            if (shownColour(row, col) != above && above == shownColour(row + 1, col))
                target_[static_cast<std::size_t>(row * pictureColumns + col)].bg = reverseVideo;
        }
    }
}

void TerminalPresenter::startRepaint(std::string& out)
{
    resetMovingModes(out);
    out += resetPen;
    // The line-drawing set is readied with every repaint: what ran before
    // may have changed which set the switch picks.
    if (!capabilities_.utf8)
        out += capabilities_.lineDrawingEnable;
    term_.lineDrawing = false;
    // Without colours SGR 0 is a pen the frames use, normal video, and what
    // an erase leaves is a blank in it.
    const bool monochrome = capabilities_.depth == ColourDepth::none;
    const std::uint32_t erased = monochrome && capabilities_.eraseDisplay ? normalVideo : unknownColour;
    if (capabilities_.eraseDisplay)
        out += eraseDisplay;
    std::fill(shown_.begin(), shown_.end(), TermCell{' ', 0, erased});
    term_.penFg = term_.penBg = monochrome ? normalVideo : unknownColour;
    term_.penBold = false;
    term_.cursorRow = term_.cursorCol = 0;
    term_.shapeSent = -1;
}

// Not in takeBack(): resetting these moves the cursor, and the output of a
// bracket's launches follows on.
void TerminalPresenter::resetMovingModes(std::string& out)
{
    if (!modesLeftOn_)
        return;
    out += originModeOff;
    if (capabilities_.scrollRegion)
        out += wholeScrollRegion;
    modesLeftOn_ = false;
}

void TerminalPresenter::writeNotice(std::string& out)
{
    resetMovingModes(out);
    out += resetPen;
    if (capabilities_.eraseDisplay)
        out += eraseDisplay;
    if (rows_ >= 1 && columns_ >= 1) {
        out += cursorHome;
        out += sizeNotice(rows_, columns_);
    }
    const std::string keys = rows_ >= 2 ? keysNotice(columns_) : std::string();
    if (!keys.empty()) {
        appendCup(out, 2, 1);
        out += keys;
    }
    hideCursor(out);
    term_.cursorRow = term_.cursorCol = 0;
}

// A span takes in a few unchanged cells between changed ones when its pen can
// re-send them, and any number of unchanged blanks inside a run of blanks:
// cheaper than moving past them.
void TerminalPresenter::collectSpans()
{
    spans_.clear();
    for (int row = 1; row <= pictureRows_; ++row) {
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
                if (gapEnd - end > longestGap && !insideBlankRun)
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
            int runEnd = col;
            while (runEnd < last && target_[index(runEnd + 1)] == target_[index(col)])
                ++runEnd;
            putRun(out, span.row, col, runEnd);
            col = runEnd + 1;
            continue;
        }
        int runEnd = col;
        while (runEnd < last && target_[index(runEnd + 1)].glyph == ' ')
            ++runEnd;
        const int count = runEnd - col + 1;
        // Erases fill with the pen's background only where the terminal says
        // so; without colours a blank's look is the pen's video too.
        const bool erases = capabilities_.depth == ColourDepth::none ? span.bg == normalVideo
                                                                       : capabilities_.backgroundErase;
        if (erases) {
            // EL clears to the terminal's edge, so only where that is the
            // picture's edge too.
            if (capabilities_.eraseLine && runEnd == last && last == pictureColumns && columns_ == pictureColumns &&
                count > 3) {
                out += eraseToEnd;
                markShown(span.row, col, runEnd);
                col = runEnd + 1;
                continue;
            }
            const int eraseCost = csiCost(count);
            const bool ending = runEnd == last;
            const int skipCost = ending ? 0 : (capabilities_.relativeMoves ? csiCost(count) : costNever);
            if (capabilities_.eraseCharacters && eraseCost + skipCost < count) {
                appendCsi(out, count, 'X');
                markShown(span.row, col, runEnd);
                if (!ending) {
                    appendCsi(out, count, 'C');
                    term_.cursorCol = runEnd + 1;
                }
                col = runEnd + 1;
                continue;
            }
        }
        putRun(out, span.row, col, runEnd);
        col = runEnd + 1;
    }
}

// Cells first to last of `row`, all alike: the first one sent, the rest
// repeated (REP) where that is shorter.
void TerminalPresenter::putRun(std::string& out, int row, int first, int last)
{
    putCell(out, row, first);
    // libvterm takes a REP that stops one short of the terminal's last
    // column for one that filled it, and wraps the next character; the last
    // cell of such a run goes on its own.
    const int repeatedLast = last + 1 == columns_ ? last - 1 : last;
    const int repeats = repeatedLast - first;
    const int length = glyphText_[target_[static_cast<std::size_t>((row - 1) * pictureColumns + first - 1)].glyph].length;
    if (capabilities_.repeat && repeats > 0 && csiCost(repeats) < repeats * length) {
        appendCsi(out, repeats, 'b');
        markShown(row, first + 1, repeatedLast);
        term_.cursorCol = repeatedLast == columns_ ? 0 : repeatedLast + 1;
        for (int col = repeatedLast + 1; col <= last; ++col)
            putCell(out, row, col);
        return;
    }
    for (int col = first + 1; col <= last; ++col)
        putCell(out, row, col);
}

void TerminalPresenter::markShown(int row, int first, int last)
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
    setLineDrawing(out, text.lineDrawing);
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
        if (col == 1)
            offer(Move::Horizontal::cr, 1);
        else if (capabilities_.columnAddress)
            offer(Move::Horizontal::column, csiCost(col));
        if (fromCol != 0 && col > fromCol) {
            if (capabilities_.relativeMoves)
                offer(Move::Horizontal::forward, csiCost(col - fromCol));
            offer(Move::Horizontal::resend, resendCost(row, fromCol, col));
        }
        if (fromCol != 0 && col < fromCol) {
            if (capabilities_.relativeMoves)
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
    // it cannot scroll. Either way a row down costs two bytes on the wire:
    // LF where the driver makes it CR LF, else CR LF.
    if (row > term_.cursorRow)
        consider(Move::Vertical::crlf, 2 * distance, 1);
    if (capabilities_.relativeMoves)
        consider(row > term_.cursorRow ? Move::Vertical::down : Move::Vertical::up, csiCost(distance),
                 term_.cursorCol);
    if (capabilities_.rowAddress)
        consider(Move::Vertical::row, csiCost(row), term_.cursorCol);
    return best;
}

void TerminalPresenter::moveTo(std::string& out, int row, int col)
{
    const Move move = planMove(row, col);
    switch (move.vertical) {
    case Move::Vertical::none:
        break;
    case Move::Vertical::cup:
        appendCup(out, row, col);
        term_.cursorRow = row;
        term_.cursorCol = col;
        return;
    case Move::Vertical::crlf:
        for (int n = term_.cursorRow; n < row; ++n)
            out += capabilities_.lineFeedReturns ? "\n" : "\r\n";
        term_.cursorCol = 1;
        break;
    case Move::Vertical::down:
        appendCsi(out, row - term_.cursorRow, 'B');
        break;
    case Move::Vertical::up:
        appendCsi(out, term_.cursorRow - row, 'A');
        break;
    case Move::Vertical::row:
        appendCsi(out, row, 'd');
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
        appendCsi(out, col, 'G');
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
    const auto both = [&](auto&& foreground, auto&& background) {
        if (setFg)
            foreground();
        if (setFg && setBg)
            put(";");
        if (setBg)
            background();
    };
    if (capabilities_.depth == ColourDepth::none) {
        put(bg == reverseVideo ? reverseOn : reverseOff);
        return static_cast<int>(end - text);
    }
    put("\x1b[");
    switch (capabilities_.depth) {
    case ColourDepth::direct:
        both(
            [&] {
                put("38;2;");
                rgb(fg);
            },
            [&] {
                put("48;2;");
                rgb(bg);
            });
        break;
    case ColourDepth::indexed256:
    case ColourDepth::indexed88:
        both(
            [&] {
                put("38;5;");
                number(fg);
            },
            [&] {
                put("48;5;");
                number(bg);
            });
        break;
    case ColourDepth::ansi16:
        both([&] { number(fg < 8 ? 30 + fg : 90 + fg - 8); }, [&] { number(bg < 8 ? 40 + bg : 100 + bg - 8); });
        break;
    case ColourDepth::ansi8:
        // Brightness goes as bold: such terminals show bold as the bright
        // half of their colours.
        both(
            [&] {
                const bool bright = fg >= 8;
                if (bright != term_.penBold) {
                    put(bright ? boldOn : boldOff);
                    put(";");
                }
                put("3");
                number(fg & 7);
            },
            [&] {
                put("4");
                number(bg);
            });
        break;
    case ColourDepth::none:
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
        if (capabilities_.depth == ColourDepth::ansi8)
            term_.penBold = fg >= 8;
    }
    term_.penBg = bg;
}

void TerminalPresenter::setLineDrawing(std::string& out, bool on)
{
    if (on == term_.lineDrawing)
        return;
    out += on ? capabilities_.lineDrawingOn : capabilities_.lineDrawingOff;
    term_.lineDrawing = on;
}

void TerminalPresenter::hideCursor(std::string& out)
{
    if (capabilities_.hideCursor && (term_.cursorShown || !term_.cursorKnown))
        out += cursorOff;
    term_.cursorShown = false;
    term_.cursorKnown = true;
}

void TerminalPresenter::writeCursor(std::string& out, const TextScreen& screen, bool full)
{
    const bool visible = screen.mode() == ScreenMode::text && screen.isCursorVisible();
    if (!visible) {
        hideCursor(out);
        return;
    }
    // Past the end of the row the PC's cursor stays on the last column.
    const int row = std::clamp(screen.cursorRow(), 1, pictureRows_);
    const int col = std::clamp(screen.cursorColumn(), 1, pictureColumns);
    if (term_.cursorRow != row || term_.cursorCol != col)
        moveTo(out, row, col);
    if (capabilities_.hideCursor && (!term_.cursorShown || !term_.cursorKnown))
        out += cursorOn;
    term_.cursorShown = true;
    term_.cursorKnown = true;
    const int shape = static_cast<int>(screen.cursorShape());
    if (capabilities_.cursorShape && (full || shape != term_.shapeSent)) {
        out += screen.cursorShape() == CursorShape::block ? shapeBlock : shapeUnderline;
        term_.shapeSent = shape;
        shapeChanged_ = true;
    }
}

// Every mode reset that does not move the cursor. Insert mode and the
// character sets are the VT100 family's own, and a terminal ignores the
// reset of a mode it does not have; the entry's own strings say how to
// ready its line drawing again.
void TerminalPresenter::resetModes(std::string& out) const
{
    out += insertModeOff;
    out += asciiCharacterSet;
    if (capabilities_.keypadModes) {
        out += normalCursorKeys;
        out += numericKeypad;
    }
    if (capabilities_.xtermModes) {
        out += mouseReportingOff;
        out += bracketedPasteOff;
    }
    if (capabilities_.extendedKeys)
        out += extendedKeysOff;
    out += capabilities_.lineDrawingEnable;
}

std::string TerminalPresenter::start(bool ask)
{
    std::string out;
    if (capabilities_.alternateScreen)
        out += capabilities_.enterAlternate;
    term_.cursorKnown = false;
    hideCursor(out);
    term_.lineDrawing = false;
    if (ask)
        out += synchronizedOutputQuery;
    known_ = false;
    return out;
}

std::string TerminalPresenter::handOver(const TextScreen& screen)
{
    std::string out(resetPen);
    setLineDrawing(out, false);
    // The first launch after a frame writes where the shell's cursor is, as
    // on the PC; the next ones of a bracket where the last one stopped.
    if (!launchedLast_) {
        appendCup(out, screen.cursorRow(), screen.isPastEnd() ? screen.columns() : screen.cursorColumn());
    }
    if (capabilities_.hideCursor)
        out += cursorOn;
    term_.cursorShown = true;
    term_.cursorKnown = true;
    launchedLast_ = true;
    known_ = false;
    return out;
}

std::string TerminalPresenter::takeBack()
{
    std::string out;
    resetModes(out);
    term_.lineDrawing = false;
    hideCursor(out);
    modesLeftOn_ = true;
    known_ = false;
    return out;
}

std::string TerminalPresenter::restoreText(bool shapeChanged) const
{
    std::string out(resetPen);
    resetModes(out);
    out += originModeOff;
    if (capabilities_.scrollRegion)
        out += wholeScrollRegion;
    if (capabilities_.hideCursor)
        out += cursorOn;
    if (shapeChanged && capabilities_.cursorShape)
        out += shapeDefault;
    out += userScreen();
    return out;
}

// The user's shell gets the screen it had: the normal one, or on a terminal
// without an alternate screen a cleared one, so that its prompt does not
// land on the picture.
std::string TerminalPresenter::userScreen() const
{
    if (capabilities_.alternateScreen)
        return capabilities_.leaveAlternate;
    if (capabilities_.eraseDisplay)
        return std::string(cursorHome) + std::string(eraseDisplay);
    return {};
}

std::string TerminalPresenter::launchStopped() const
{
    std::string out(resetPen);
    out += userScreen();
    return out;
}

std::string TerminalPresenter::launchContinued() const
{
    return capabilities_.alternateScreen ? capabilities_.enterAlternate : std::string();
}

std::string TerminalPresenter::leave(const TextScreen& screen)
{
    std::string out = restoreText(false);
    // Without an alternate screen the restore text has cleared it already.
    if (capabilities_.alternateScreen || !capabilities_.eraseDisplay) {
        out += cursorHome;
        if (capabilities_.eraseDisplay)
            out += eraseDisplay;
    }
    // The rows above the cursor stay on the normal screen once the shell has
    // gone; a row the cursor is past the end of is complete, so it counts.
    const int lastRow = screen.isPastEnd() ? screen.cursorRow() : screen.cursorRow() - 1;
    for (int row = 1; row <= lastRow; ++row) {
        int last = screen.columns();
        const auto isEmpty = [](const Cell& cell) { return isBlankGlyph(cell.glyph) && cell.bg == 0; };
        while (last > 0 && isEmpty(screen.shownCell(row, last)))
            --last;
        term_.penFg = term_.penBg = unknownColour;
        term_.penBold = false;
        for (int col = 1; col <= last; ++col) {
            const Cell& cell = screen.shownCell(row, col);
            setPen(out, textFg_[cell.fg & 15u], textBg_[cell.bg & 7u]);
            const GlyphText& text = glyphText_[isBlankGlyph(cell.glyph) ? ' ' : cell.glyph];
            setLineDrawing(out, text.lineDrawing);
            out.append(text.bytes, text.length);
        }
        setLineDrawing(out, false);
        out += resetPen;
        out += "\r\n";
    }
    if (shapeChanged_ && capabilities_.cursorShape)
        out += shapeDefault;
    return out;
}
