#include "console/vt/terminal_presenter.h"

#include "console/model/cp437.h"
#include "console/model/small_screen_notice.h"
#include "console/vt/terminal_sequences.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string_view>

using namespace sequences;

namespace {

constexpr int pictureColumns = TextScreen::textColumns;
constexpr int pictureCells = TextScreen::rows * pictureColumns;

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

using cp437::fullBlock;

}  // namespace

// Whether the full block can be sent as a glyph: in UTF-8, or through the
// entry's line drawing.
bool TerminalPresenter::hasBlockGlyph(const TerminalCapabilities& capabilities)
{
    const char letter = cp437::toLineDrawing(fullBlock);
    return capabilities.utf8 || (!capabilities.lineDrawingOn.empty() && letter != 0 &&
                                 capabilities.lineDrawing[static_cast<std::size_t>(letter)] != 0);
}

std::array<TerminalPresenter::GlyphText, 256> TerminalPresenter::glyphTextOf(const TerminalCapabilities& capabilities)
{
    std::array<GlyphText, 256> glyphText{};
    const bool lineDrawingSet = !capabilities.utf8 && !capabilities.lineDrawingOn.empty();
    for (int glyph = 0; glyph < 256; ++glyph) {
        std::string text;
        const auto byte = static_cast<unsigned char>(glyph);
        const char letter = cp437::toLineDrawing(byte);
        // A block that goes in reverse video is a blank, its ink as paper,
        // and outside the line-drawing set.
        const bool blankBlock = byte == fullBlock && ColourEncoding::blocksInReverse(capabilities);
        const char drawn = lineDrawingSet && letter != 0 && !blankBlock
                               ? capabilities.lineDrawing[static_cast<std::size_t>(letter)]
                               : 0;
        if (blankBlock)
            text += ' ';
        else if (capabilities.utf8)
            cp437::appendUtf8(text, cp437::toUnicode(byte));
        else if (drawn != 0)
            text += drawn;
        else
            text += cp437::toAscii(byte);
        assert(text.size() <= 3 && text[0] != 0 && text[0] != '\x1b');
        GlyphText& entry = glyphText[static_cast<std::size_t>(glyph)];
        std::copy(text.begin(), text.end(), entry.bytes);
        entry.length = static_cast<std::uint8_t>(text.size());
        entry.lineDrawing = drawn != 0;
    }
    return glyphText;
}

TerminalPresenter::TerminalPresenter(const TerminalCapabilities& capabilities)
    : capabilities_(capabilities), motion_(capabilities_), quirks_(entryQuirks(capabilities)), shown_(pictureCells),
      target_(pictureCells), glyphText_(glyphTextOf(capabilities_)),
      colours_(capabilities_, hasBlockGlyph(capabilities_))
{
    spans_.reserve(pictureCells);
    spanDone_.reserve(pictureCells);
}

void TerminalPresenter::resize(int rows, int columns)
{
    rows_ = rows;
    columns_ = columns;
    pictureRows_ = rows >= TextScreen::rows ? TextScreen::rows : fewestRows;
    fullRepaintDue_ = true;
}

void TerminalPresenter::useQuirks(const TerminalQuirks& quirks)
{
    quirks_ = quirks;
    capabilities_.boldIsBright = quirks.boldIsBright;
    // Which cells take black paper depends on it.
    colours_ = ColourEncoding(capabilities_, hasBlockGlyph(capabilities_));
}

bool TerminalPresenter::isTooSmall() const
{
    return isTooSmallFor(rows_, columns_);
}

void TerminalPresenter::invalidate()
{
    fullRepaintDue_ = true;
}

std::string TerminalPresenter::frame(const TextScreen& screen)
{
    std::string out;
    if (synchronized_)
        out += synchronizedBegin;
    const std::size_t begin = out.size();
    if (isTooSmall()) {
        if (fullRepaintDue_)
            writeNotice(out);
        fullRepaintDue_ = false;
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
    const bool modeChanged = !fullRepaintDue_ && screen.mode() != shownMode_;
    const bool full = fullRepaintDue_ || modeChanged;
    buildTarget(screen, full);
    fullRepaintDue_ = false;
    shownMode_ = screen.mode();
    const bool firstFrame = firstFrame_;
    firstFrame_ = false;
    // Where the terminal does not draw a frame at once, a change of mode over
    // a picture it still shows goes cell by cell from the one to the other:
    // an erase first would show the whole screen in the erase's colour.
    if (!full || (modeChanged && !synchronized_)) {
        out.reserve(full ? 4096 : 256);
        paint(out, screen, full);
        return;
    }

    out.reserve(4096);
    // An erase is a look of neither the old picture nor the new for every
    // cell of another colour: only where the frame is drawn at once, or as
    // the first after start(), over the blank alternate screen or the
    // user's own, as any full-screen program begins. Otherwise (after a
    // launch or a resize) each cell goes straight from what it shows to
    // the picture. Without colours an erase leaves the desktop's own look,
    // normal video, and those entries have neither ECH nor bce: painting
    // every blank instead would cost a third more on their slow lines.
    const bool bulkErase = synchronized_ || firstFrame || colours_.isMonochrome();
    startRepaint(out, bulkErase);
    if (!capabilities_.backgroundErase || !capabilities_.eraseDisplay || colours_.isMonochrome() || !bulkErase) {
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
    const std::size_t highlight = highlightSpan(screen);
    if (highlight == spans_.size()) {
        writeSpans(out, highlight);
        writeCursor(out, screen, full);
        return;
    }
    // Drawn last, the highlight leaves the cursor a short move from its
    // first cell, where the frame ends; whether that beats the cheapest
    // order and a move back to it can only be told by trying both.
    const TermState before = term_;
    std::vector<TermCell> shownOther = shown_;
    std::string cheapest;
    writeSpans(cheapest, spans_.size());
    writeCursor(cheapest, screen, full);
    const TermState afterCheapest = term_;
    std::swap(shown_, shownOther);
    term_ = before;
    spanDone_.assign(spans_.size(), 0);
    std::string highlightLast;
    writeSpans(highlightLast, highlight);
    writeCursor(highlightLast, screen, full);
    if (cheapest.size() <= highlightLast.size()) {
        term_ = afterCheapest;
        std::swap(shown_, shownOther);
        out += cheapest;
    } else {
        out += highlightLast;
    }
}

// The span that holds the cell the hidden cursor rests on, or none
// (spans_.size()) when the frame does not end on a focus or leaves its
// cell as it was.
std::size_t TerminalPresenter::highlightSpan(const TextScreen& screen) const
{
    if (!screen.hasFocus() || screen.isCursorShown())
        return spans_.size();
    const CursorPosition focus = restingPlace(screen);
    for (std::size_t i = 0; i < spans_.size(); ++i) {
        const Span& span = spans_[i];
        if (span.row == focus.row && span.first <= focus.col && focus.col <= span.last)
            return i;
    }
    return spans_.size();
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
            if (cells[col].glyph != ' ' ||
                (col > 0 && cells[col - 1].glyph == ' ' && cells[col - 1].bg == cells[col].bg))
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
    return used == 0 ? colours_.textBg(0) : commonest->bg;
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
                term_.cursor.col = pictureColumns + 1;
            }
        }
    }
    std::fill(shown_.begin(), shown_.end(), TermCell{' ', 0, bg});
}

void TerminalPresenter::buildTarget(const TextScreen& screen, bool full)
{
    const TextScreen::Page& page = screen.shownCells();
    // Where a cell's look depends on the rows around it too, a change
    // anywhere looks at every row again.
    const bool bands = screen.mode() == ScreenMode::text && colours_.hasBands();
    if (bands && !full)
        full = std::memcmp(page.data(), source_.data(), sizeof page) != 0;
    for (std::size_t row = 0; row < page.size(); ++row) {
        const TextScreen::Row& source = page[row];
        rowChanged_[row] = full || std::memcmp(source.data(), source_[row].data(), sizeof source) != 0;
        if (!rowChanged_[row])
            continue;
        source_[row] = source;
        colours_.encodeRow(source, screen.mode(), &target_[row * pictureColumns]);
    }
    if (bands && full)
        colours_.encodeBands(source_, pictureRows_, target_.data());
}

void TerminalPresenter::startRepaint(std::string& out, bool bulkErase)
{
    resetMovingModes(out);
    out += resetPen;
    // The line-drawing set is readied with every repaint: what ran before
    // may have changed which set the switch picks.
    if (!capabilities_.utf8)
        out += capabilities_.lineDrawingEnable;
    term_.lineDrawing = false;
    term_.pen = colours_.resetPen();
    term_.cursor = CursorPosition{};
    term_.shapeSent = -1;
    // Without colours SGR 0 is a pen the frames use, normal video, and what
    // an erase leaves is a blank in it.
    const bool erase = bulkErase && capabilities_.eraseDisplay;
    const std::uint32_t erased = colours_.isMonochrome() && erase ? normalVideo : unknownColour;
    if (erase)
        out += eraseDisplay;
    else
        eraseOutsidePicture(out);
    std::fill(shown_.begin(), shown_.end(), TermCell{' ', 0, erased});
}

// What a larger terminal shows right of and below the picture goes to
// blanks in the default colours, which is all it ever shows there.
void TerminalPresenter::eraseOutsidePicture(std::string& out)
{
    if (columns_ > pictureColumns && capabilities_.eraseLine) {
        for (int row = 1; row <= pictureRows_; ++row) {
            moveTo(out, row, pictureColumns + 1);
            out += eraseToEnd;
        }
    }
    if (rows_ > pictureRows_ && capabilities_.eraseDisplay) {
        moveTo(out, pictureRows_ + 1, 1);
        out += eraseBelow;
    }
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
    // A curses program leaves the alternate screen: back to it, where the
    // terminal allows without clearing it, which would show a blank screen
    // first; the frame that follows paints every cell.
    if (capabilities_.alternateScreen)
        out += quirks_.quietReturn ? alternateQuietly : std::string_view(capabilities_.enterAlternate);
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
    term_.cursor = CursorPosition{};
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
// The span `last` (none when it is spans_.size()) waits until the end.
void TerminalPresenter::writeSpans(std::string& out, std::size_t last)
{
    if (last < spans_.size())
        spanDone_[last] = 1;
    writePending(out);
    if (last < spans_.size())
        writeSpan(out, spans_[last]);
}

void TerminalPresenter::writePending(std::string& out)
{
    std::size_t firstPending = 0;
    char sgr[ColourEncoding::sgrLength];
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
            const int colourCost = colours_.sgrText(term_.pen, span.fg, span.bg, sgr);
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
        if (colours_.erasesIn(span.bg)) {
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
            if (capabilities_.eraseCharacters && eraseCost + skipCost < runCost(span.row, col, runEnd)) {
                appendCsi(out, count, 'X');
                markShown(span.row, col, runEnd);
                if (!ending) {
                    appendCsi(out, count, 'C');
                    term_.cursor.col = runEnd + 1;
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
    const int length =
        glyphText_[target_[static_cast<std::size_t>((row - 1) * pictureColumns + first - 1)].glyph].length;
    if (quirks_.repeat && repeats > 0 && csiCost(repeats) < repeats * length) {
        appendCsi(out, repeats, 'b');
        markShown(row, first + 1, repeatedLast);
        term_.cursor.col = repeatedLast == columns_ ? 0 : repeatedLast + 1;
        for (int col = repeatedLast + 1; col <= last; ++col)
            putCell(out, row, col);
        return;
    }
    for (int col = first + 1; col <= last; ++col)
        putCell(out, row, col);
}

// What putRun() sends for the run, without its line-drawing switches.
int TerminalPresenter::runCost(int row, int first, int last) const
{
    const int count = last - first + 1;
    const int length =
        glyphText_[target_[static_cast<std::size_t>((row - 1) * pictureColumns + first - 1)].glyph].length;
    const int repeatedLast = last + 1 == columns_ ? last - 1 : last;
    const int repeats = repeatedLast - first;
    if (quirks_.repeat && repeats > 0 && csiCost(repeats) < repeats * length)
        return length + csiCost(repeats) + (last - repeatedLast) * length;
    return count * length;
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
    term_.cursor.col = col == columns_ ? 0 : col + 1;
}

int TerminalPresenter::resendCost(int row, int from, int to) const
{
    if (to - from > longestResend || from < 1)
        return costNever;
    int cost = 0;
    for (int col = from; col < to; ++col) {
        const TermCell& cell = target_[static_cast<std::size_t>((row - 1) * pictureColumns + col - 1)];
        if (cell.bg != term_.pen.bg || (cell.glyph != ' ' && cell.fg != term_.pen.fg))
            return costNever;
        cost += glyphText_[cell.glyph].length;
    }
    return cost;
}

CursorMove TerminalPresenter::planMove(int row, int col) const
{
    const ResendCosts resend{resendCost(row, term_.cursor.col, col), resendCost(row, 1, col)};
    return motion_.plan(term_.cursor, row, col, resend);
}

void TerminalPresenter::moveTo(std::string& out, int row, int col)
{
    const int resendFrom = motion_.write(out, planMove(row, col), term_.cursor, row, col);
    for (int c = resendFrom; c < col; ++c)
        putCell(out, row, c);
    term_.cursor = CursorPosition{row, col};
}

void TerminalPresenter::setPen(std::string& out, std::uint32_t fg, std::uint32_t bg)
{
    colours_.setPen(out, term_.pen, fg, bg);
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

// The terminal's cell for the screen's resting place, where every frame
// leaves the cursor, hidden or not: screen readers and braille displays go
// by it, and a terminal that cannot hide its cursor shows it on the
// highlight rather than after the last cell sent.
CursorPosition TerminalPresenter::restingPlace(const TextScreen& screen) const
{
    int col = screen.restColumn();
    // A graphics cell is two terminal cells wide.
    if (screen.mode() == ScreenMode::graphics)
        col = 2 * col - 1;
    return CursorPosition{std::clamp(screen.restRow(), 1, pictureRows_), std::clamp(col, 1, pictureColumns)};
}

void TerminalPresenter::writeCursor(std::string& out, const TextScreen& screen, bool full)
{
    const bool shown = screen.isCursorShown();
    if (!shown)
        hideCursor(out);
    const CursorPosition place = restingPlace(screen);
    if (term_.cursor.row != place.row || term_.cursor.col != place.col)
        moveTo(out, place.row, place.col);
    if (!shown)
        return;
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
