#include "console/vt/terminal_presenter.h"

#include "console/model/cp437.h"
#include "console/model/exit_banner.h"
#include "console/model/small_screen_notice.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string_view>

// The entry decides which controls are sent (the booleans of
// TerminalCapabilities), but not their form: the presenter sends the fixed
// ECMA-48 forms below rather than the entry's own strings. Cursor motion and
// the choice of the next span price every candidate by its exact length in
// bytes before anything is sent, which a parameterised string would only
// tell once expanded. Only where terminals differ in the form itself (the
// alternate screen, the line-drawing set, the resets of autowrap, the
// palette and the cursor shape) is the entry's string sent.

namespace {

constexpr int pictureColumns = TextScreen::textColumns;
constexpr int pictureCells = TextScreen::rows * pictureColumns;
// Without colours, what a bright full block shows as: the medium shade.
constexpr unsigned char brightBlockShade = 0xB1;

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

// Every sequence the presenter sends but colours and moves, each in one place.
constexpr std::string_view resetPen = "\x1b[0m";
constexpr std::string_view eraseDisplay = "\x1b[2J";
constexpr std::string_view eraseAbove = "\x1b[1J";
constexpr std::string_view eraseBelow = "\x1b[J";
constexpr std::string_view eraseToEnd = "\x1b[K";
constexpr std::string_view cursorHome = "\x1b[H";
constexpr std::string_view cursorOn = "\x1b[?25h";
constexpr std::string_view cursorOff = "\x1b[?25l";
// DECSCUSR: steady underline, steady block, the terminal's own.
constexpr std::string_view shapeUnderline = "\x1b[4 q";
constexpr std::string_view shapeBlock = "\x1b[2 q";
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
// Presses and releases (1000, not motion), reported in the SGR form (1006),
// which has no column limit; a terminal without 1006 sends the X10 form.
// Two sequences, since not every terminal takes several modes in one.
constexpr std::string_view mouseReportingOn = "\x1b[?1000h\x1b[?1006h";
constexpr std::string_view bracketedPasteOff = "\x1b[?2004l";
// Every level of the extended keyboard protocol, and modifyOtherKeys.
constexpr std::string_view extendedKeysOff = "\x1b[<99u\x1b[>4m";
// G0 back to ASCII, and shifted in to it.
constexpr std::string_view asciiCharacterSet = "\x1b(B\x0f";
// xterm's own: no left and right margins, the screen the right way round
// (DECSCNM), line feeds that keep their column (LNM); and in the ESC forms,
// which a terminal that does not know them may print ("FG" in urxvt), 7-bit
// controls (S7C1T) and UTF-8 again after ESC % @.
constexpr std::string_view xtermModesOff = "\x1b[?69l\x1b[?5l\x1b[20l";
constexpr std::string_view sevenBitControls = "\x1b F";
constexpr std::string_view utf8Again = "\x1b%G";
// The window title on xterm's stack: pushed at start, popped on the way
// out, and popped and pushed again after a launch, which may have set one.
constexpr std::string_view titlePush = "\x1b[22;0;0t";
constexpr std::string_view titlePop = "\x1b[23;0;0t";
// xterm's way to the alternate screen, which saves the cursor and clears
// the screen, and the way that does neither.
constexpr std::string_view alternateWithSavedCursor = "\x1b[?1049h";
constexpr std::string_view alternateQuietly = "\x1b[?1047h";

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
    : capabilities_(capabilities), motion_(capabilities_), repeat_(capabilities.repeat),
      returnAlternate_(capabilities.enterAlternate), shown_(pictureCells), target_(pictureCells),
      glyphText_(glyphTextOf(capabilities_)),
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
    known_ = false;
}

void TerminalPresenter::useQuietReturn(bool on)
{
    returnAlternate_ = on && capabilities_.enterAlternate == alternateWithSavedCursor
                           ? std::string(alternateQuietly)
                           : capabilities_.enterAlternate;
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
    const bool modeChanged = known_ && screen.mode() != shownMode_;
    const bool full = !known_ || modeChanged;
    buildTarget(screen, full);
    known_ = true;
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
    const bool text = screen.mode() == ScreenMode::text;
    const bool monochrome = colours_.isMonochrome();
    const std::uint32_t black = colours_.textBg(0);
    // Without colours, and for a highlight's paper at 8 colours, a cell's
    // look depends on the rows around it too.
    const bool bands = monochrome || highlightsOnBlack();
    if (bands && text && !full)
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
                const std::uint32_t bg = colours_.textBg(from.bg & 7u);
                if (isBlankGlyph(from.glyph))
                    *cell++ = TermCell{' ', 0, bg};
                else if (from.glyph == fullBlock && monochrome && (from.fg & 8u) != 0)
                    // Without colours a bright block (a shadow) is a shade,
                    // apart from the light and the dark around it.
                    *cell++ = TermCell{brightBlockShade, 0, normalVideo};
                else if (from.glyph == fullBlock && !colours_.textBlockGlyph(from.fg & 15u))
                    *cell++ = TermCell{' ', 0, colours_.textBg(from.fg & 15u)};
                else if (from.glyph == fullBlock)
                    *cell++ = TermCell{fullBlock, colours_.textFg(from.fg & 15u), colours_.blockBg(bg)};
                else
                    *cell++ = TermCell{from.glyph, colours_.textFg(from.fg & 15u), bg};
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
                const Shade shade = ColourEncoding::shadeOf(from.fg);
                cell[0] = cell[1] = TermCell{shade.glyph, 0, shade.bg};
            } else if (from.glyph == fullBlock) {
                cell[0] = cell[1] = colours_.paletteBlockGlyph(from.fg)
                                        ? TermCell{fullBlock, colours_.paletteFg(from.fg), colours_.blockBg(black)}
                                        : TermCell{' ', 0, colours_.paletteBg(from.fg)};
            } else {
                cell[0] = TermCell{from.glyph, colours_.paletteFg(from.fg), black};
                cell[1] = TermCell{' ', 0, black};
            }
            cell += 2;
        }
    }
    if (monochrome && text && full)
        buildMonochrome();
    else if (bands && text && full)
        buildHighlights();
}

bool TerminalPresenter::highlightsOnBlack() const
{
    return capabilities_.depth == ColourDepth::ansi8 && !capabilities_.boldIsBright;
}

// A cell in a colour of its own between rows that share another: a band,
// such as a highlighted menu item or panel option. Its colour is what it
// shows to the eye, a full block its ink, else its background.
bool TerminalPresenter::isBand(int row, int col) const
{
    const auto shownColour = [&](int r) {
        const Cell& cell = source_[static_cast<std::size_t>(r)][static_cast<std::size_t>(col)];
        return cell.glyph == fullBlock ? cell.fg & 15 : cell.bg & 7;
    };
    const int above = shownColour(row - 1);
    return shownColour(row) != above && above == shownColour(row + 1);
}

// At 8 colours where bold may be drawn in the normal colours, yellow ink is
// dark yellow, and on the cyan or blue paper of a highlight hardly reads in
// many terminals' palettes: a band of glyphs and blanks takes black paper,
// on which every ink reads, bright or not.
void TerminalPresenter::buildHighlights()
{
    const std::uint32_t black = colours_.textBg(0);
    for (int row = 1; row + 1 < TextScreen::rows; ++row) {
        for (int col = 0; col < pictureColumns; ++col) {
            if (source_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)].glyph != fullBlock &&
                isBand(row, col))
                target_[static_cast<std::size_t>(row * pictureColumns + col)].bg = black;
        }
    }
}

// Without colours the picture keeps its structure through reverse video:
// light colours show reversed, and a band of cells in a colour of its own
// between rows that share another (a highlighted menu item or panel option)
// shows in the other video than those rows. Whether a cell stands out so
// depends on its neighbours, so every row is looked at again.
void TerminalPresenter::buildMonochrome()
{
    for (int row = 1; row + 1 < pictureRows_; ++row) {
        for (int col = 0; col < pictureColumns; ++col) {
            if (isBand(row, col))
                target_[static_cast<std::size_t>(row * pictureColumns + col)].bg =
                    target_[static_cast<std::size_t>((row - 1) * pictureColumns + col)].bg == reverseVideo
                        ? normalVideo
                        : reverseVideo;
        }
    }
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
        out += returnAlternate_;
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
    if (repeat_ && repeats > 0 && csiCost(repeats) < repeats * length) {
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
    if (repeat_ && repeats > 0 && csiCost(repeats) < repeats * length)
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
    } else if (capabilities_.mouse || capabilities_.askMouse) {
        out += mouseReportingOff;
    }
    if (capabilities_.extendedKeys)
        out += extendedKeysOff;
    if (capabilities_.xtermLike) {
        out += xtermModesOff;
        if (xtermControls_) {
            out += sevenBitControls;
            if (capabilities_.utf8)
                out += utf8Again;
        }
    }
    out += capabilities_.autoWrapOn;
    out += capabilities_.paletteReset;
    out += capabilities_.lineDrawingEnable;
}

std::string TerminalPresenter::start(bool ask)
{
    std::string out;
    if (capabilities_.alternateScreen)
        out += capabilities_.enterAlternate;
    if (capabilities_.xtermLike)
        out += titlePush;
    term_.cursorKnown = false;
    hideCursor(out);
    term_.lineDrawing = false;
    if (capabilities_.mouse)
        out += mouseReportingOn;
    if (ask) {
        out += synchronizedOutputQuery;
        out += identityQuery;
    }
    if (ask && capabilities_.askMouse)
        out += mouseQuery;
    known_ = false;
    firstFrame_ = true;
    return out;
}

std::string TerminalPresenter::useMouse()
{
    if (capabilities_.mouse || !capabilities_.askMouse)
        return {};
    capabilities_.mouse = true;
    return std::string(mouseReportingOn);
}

std::string TerminalPresenter::handOver(const TextScreen& screen)
{
    std::string out(resetPen);
    // The utility gets the terminal's mouse as the user had it.
    if (capabilities_.mouse)
        out += mouseReportingOff;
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
    if (capabilities_.xtermLike) {
        out += titlePop;
        out += titlePush;
    }
    if (capabilities_.mouse)
        out += mouseReportingOn;
    term_.lineDrawing = false;
    hideCursor(out);
    modesLeftOn_ = true;
    // The program may have set a cursor shape of its own.
    shapeChanged_ = true;
    known_ = false;
    return out;
}

std::string TerminalPresenter::resendLost()
{
    term_.cursorKnown = false;
    return takeBack();
}

std::string TerminalPresenter::restoreText(bool shapeChanged) const
{
    // A signal may have cut a synchronized frame short; the terminal would
    // hold back everything after it. A private mode the terminal lacks is
    // ignored, as its question at start is.
    std::string out(synchronizedEnd);
    out += resetPen;
    resetModes(out);
    out += originModeOff;
    if (capabilities_.scrollRegion)
        out += wholeScrollRegion;
    // The user's screen first, then the cursor: some terminals (libvterm)
    // put back on leaving the alternate screen what it was on entering, and
    // the shell enters it again after each launch, with the cursor hidden.
    out += userScreen();
    if (capabilities_.hideCursor)
        out += cursorOn;
    if (shapeChanged)
        out += capabilities_.cursorShapeReset;
    if (capabilities_.xtermLike)
        out += titlePop;
    return out;
}

// The user's shell gets the screen it had: the normal one, or on a terminal
// without an alternate screen a cleared one, so that its prompt does not
// land on the picture; without a way to clear, the cursor goes below it
// (the picture never reaches row 25).
std::string TerminalPresenter::userScreen() const
{
    if (capabilities_.alternateScreen)
        return capabilities_.leaveAlternate;
    if (capabilities_.eraseDisplay)
        return std::string(cursorHome) + std::string(eraseDisplay);
    std::string out;
    appendCup(out, TextScreen::rows, 1);
    out += "\r\n";
    return out;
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
    // The banner stays on the normal screen once the shell has gone.
    for (int row = 1; row <= bannerRowCount(screen); ++row) {
        const int last = bannerRowLength(screen, row);
        term_.pen = Pen{};
        for (int col = 1; col <= last; ++col) {
            const Cell& cell = screen.shownCell(row, col);
            setPen(out, colours_.textFg(cell.fg & 15u), colours_.textBg(cell.bg & 7u));
            const GlyphText& text = glyphText_[isBlankGlyph(cell.glyph) ? ' ' : cell.glyph];
            setLineDrawing(out, text.lineDrawing);
            out.append(text.bytes, text.length);
        }
        setLineDrawing(out, false);
        out += resetPen;
        out += "\r\n";
    }
    if (shapeChanged_)
        out += capabilities_.cursorShapeReset;
    return out;
}
