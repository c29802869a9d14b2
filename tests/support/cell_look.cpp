#include "support/cell_look.h"

#include "console/model/cp437.h"
#include "console/model/vga_palette.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <unordered_map>

namespace {

constexpr unsigned char fullBlock = 0xDB;

// Not a colour: a theme colour (0-15, the low byte) read at 256 or 88
// colours. Its look is the user's theme, which the program never relies on.
constexpr std::uint32_t themeColour = 0xFE000000u;

// How the emulator shows `letter` of the entry's line-drawing set. Feeding
// an emulator for every cell would be slow, and an entry has few letters:
// each is asked once.
std::string lineDrawingLook(const TerminalCapabilities& caps, char letter)
{
    static std::map<std::string, std::string> known;
    const std::string bytes = caps.lineDrawingEnable + caps.lineDrawingOn + letter + caps.lineDrawingOff;
    const auto found = known.find(bytes);
    if (found != known.end())
        return found->second;
    VtermScreen vt(1, 4);
    vt.feed(bytes);
    return known[bytes] = vt.text(1, 1);
}

// The text a glyph shows: its Unicode look-alike, or without UTF-8 the
// entry's line drawing where it has the glyph, else the ASCII stand-in.
std::string glyphText(unsigned char glyph, const TerminalCapabilities& caps)
{
    std::string text;
    const char letter = cp437::toLineDrawing(glyph);
    const char drawn = letter != 0 ? caps.lineDrawing[static_cast<std::size_t>(letter)] : 0;
    if (caps.utf8)
        cp437::appendUtf8(text, cp437::toUnicode(glyph));
    else if (drawn != 0 && !caps.lineDrawingOn.empty())
        text = lineDrawingLook(caps, drawn);
    else
        text += cp437::toAscii(glyph);
    return text;
}

bool hasBlockGlyph(const TerminalCapabilities& caps)
{
    return caps.utf8 || (!caps.lineDrawingOn.empty() && caps.lineDrawing['0'] != 0);
}

// What a full block may show as besides a blank in its colour: the block
// glyph, where the terminal has one (an ASCII stand-in fills no cell).
std::string blockText(const TerminalCapabilities& caps)
{
    return hasBlockGlyph(caps) ? glyphText(fullBlock, caps) : std::string();
}

// Whether a bright full block keeps its colour in bold ink, since the
// backgrounds have only the dark half: as the block glyph, or where there is
// none as a blank in reverse video, the bold ink its paper.
bool brightBlocksAsGlyphs(const TerminalCapabilities& caps)
{
    return caps.depth == ColourDepth::ansi8 && caps.bold && (hasBlockGlyph(caps) || caps.reverse);
}

std::uint32_t nearestShown(std::uint32_t rgb, const TerminalCapabilities& caps, bool background)
{
    switch (caps.depth) {
    case ColourDepth::direct:
        return rgb;
    case ColourDepth::indexed256:
        return vga::xtermColour(vga::nearestXtermIndex(rgb));
    case ColourDepth::indexed88:
        return vga::xterm88Colour(vga::nearestXterm88Index(rgb));
    case ColourDepth::ansi16:
        return vga::paletteColour(vga::nearestTextColour(rgb));
    case ColourDepth::ansi8: {
        const int colour = vga::nearestTextColour(rgb, background ? 8 : 16);
        return vga::paletteColour(caps.bold ? colour : colour & 7);
    }
    case ColourDepth::none:
        break;
    }
    return VtermScreen::defaultColour;
}

// Palette colour `index` as the depth shows it: ink, or a background (the
// 8-colour terminals have only the dark half for those). Finding the
// nearest colour is a search, and every cell asks: each is looked up once.
std::uint32_t shownColour(int index, const TerminalCapabilities& caps, bool background)
{
    const std::uint32_t rgb = vga::paletteColour(index);
    if (caps.depth == ColourDepth::direct)
        return rgb;
    static std::unordered_map<std::uint32_t, std::uint32_t> known;
    const std::uint32_t key = static_cast<std::uint32_t>(index) | static_cast<std::uint32_t>(caps.depth) << 8 |
                              (background ? 1u << 16 : 0u) | (caps.bold ? 1u << 17 : 0u);
    const auto found = known.find(key);
    if (found != known.end())
        return found->second;
    return known[key] = nearestShown(rgb, caps, background);
}

// A text colour, 0-15. At 8 colours bright ink takes bold, where there is
// bold, and a background only its dark half.
std::uint32_t textColour(int colour, const TerminalCapabilities& caps, bool background)
{
    if (caps.depth == ColourDepth::ansi8)
        colour = background || !caps.bold ? colour & 7 : colour;
    return shownColour(colour, caps, background);
}

// At 8 colours where bold is not known to be bright, a glyph or blank in a
// colour of its own between rows that share another (a highlight) is on
// black, on which its ink reads whether bold brightens it or not.
bool highlightOnBlack(const TextScreen& screen, int row, int col, const TerminalCapabilities& caps)
{
    if (caps.depth != ColourDepth::ansi8 || caps.boldIsBright || row <= 1 || row >= TextScreen::rows)
        return false;
    const auto shown = [&](int r) {
        const Cell& cell = screen.shownCell(r, col);
        return cell.glyph == fullBlock ? cell.fg & 15 : cell.bg & 7;
    };
    return screen.shownCell(row, col).glyph != fullBlock && shown(row) != shown(row - 1) &&
           shown(row - 1) == shown(row + 1);
}

// The look of `glyph` given the colours it can take: `ink` for a glyph,
// `solid` for a full block sent as a blank.
CellLook lookOfGlyph(unsigned char glyph, std::uint32_t ink, std::uint32_t solid, std::uint32_t bg,
                     const TerminalCapabilities& caps)
{
    const bool blockOrBlank = glyph == fullBlock || isBlankGlyph(glyph);
    if (caps.depth == ColourDepth::none)
        return blockOrBlank ? CellLook{CellLook::Kind::shade, {}}
                            : CellLook{CellLook::Kind::ink, glyphText(glyph, caps)};
    if (isBlankGlyph(glyph))
        return {CellLook::Kind::blank, {}, VtermScreen::defaultColour, bg};
    // At 8 colours with bold a bright block keeps its glyph in bold ink; a
    // dark one has the same colour as ink and as background.
    if (glyph == fullBlock)
        return {CellLook::Kind::solid, {}, brightBlocksAsGlyphs(caps) ? ink : solid, bg};
    std::string text = glyphText(glyph, caps);
    if (text == " ")
        return {CellLook::Kind::blank, {}, VtermScreen::defaultColour, bg};
    return {CellLook::Kind::ink, std::move(text), ink, bg};
}

// A cell as the emulator shows it. At 256 and 88 colours the index sent is
// read through xterm's palette: libvterm's own cube and grey ramp differ.
struct Seen {
    std::string text;
    std::uint32_t fg;
    std::uint32_t bg;
    bool reversed;
};

std::uint32_t seenColour(int index, std::uint32_t rgb, ColourDepth depth)
{
    const bool indexed = depth == ColourDepth::indexed256 || depth == ColourDepth::indexed88;
    if (!indexed || index < 0)
        return rgb;
    if (index < 16)
        return themeColour | static_cast<std::uint32_t>(index);
    return depth == ColourDepth::indexed256 ? vga::xtermColour(index) : vga::xterm88Colour(index);
}

Seen seenAt(const VtermScreen& terminal, int row, int col, ColourDepth depth)
{
    return {terminal.text(row, col), seenColour(terminal.fgIndex(row, col), terminal.fg(row, col), depth),
            seenColour(terminal.bgIndex(row, col), terminal.bg(row, col), depth), terminal.isReverse(row, col)};
}

bool looksAs(Seen seen, const CellLook& want, const std::string& block)
{
    if (seen.reversed)
        std::swap(seen.fg, seen.bg);
    switch (want.kind) {
    case CellLook::Kind::blank:
        return seen.text == " " && seen.bg == want.bg;
    case CellLook::Kind::solid:
        return (seen.text == " " && seen.bg == want.fg) || (!block.empty() && seen.text == block && seen.fg == want.fg);
    case CellLook::Kind::ink:
        return seen.text == want.text && seen.fg == want.fg && seen.bg == want.bg;
    case CellLook::Kind::shade:
        return seen.fg == VtermScreen::defaultColour && seen.bg == VtermScreen::defaultColour;
    }
    return false;
}

std::string describe(std::uint32_t colour)
{
    if (colour == VtermScreen::defaultColour)
        return "default";
    if ((colour & 0xFF000000u) == themeColour)
        return "theme colour " + std::to_string(colour & 0xFFu);
    char text[16];
    std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(colour));
    return text;
}

// The one wording of a cell, expected or shown.
std::string describe(const std::string& text, std::uint32_t fg, std::uint32_t bg, bool reversed)
{
    // A blank in reverse video shows its ink alone; in the default colours
    // it is the terminal's own reverse look.
    if (reversed && text == " " && fg != VtermScreen::defaultColour)
        return "blank on " + describe(fg);
    if (reversed)
        return "reversed '" + text + "' in " + describe(fg) + " on " + describe(bg);
    if (text == " ")
        return "blank on " + describe(bg);
    if (text == "\u2588")
        return "blank on " + describe(fg);
    return "'" + text + "' in " + describe(fg) + " on " + describe(bg);
}

std::string describe(const CellLook& look)
{
    switch (look.kind) {
    case CellLook::Kind::blank:
        return "blank on " + describe(look.bg);
    case CellLook::Kind::solid:
        return "blank on " + describe(look.fg);
    case CellLook::Kind::ink:
        return describe(look.text, look.fg, look.bg, false);
    case CellLook::Kind::shade:
        return "a shade in the default colours";
    }
    return {};
}

std::string cellReport(int row, int col, const std::string& expected, const std::string& shown)
{
    return "row " + std::to_string(row) + " col " + std::to_string(col) + ": " + expected + " expected, " + shown +
           " shown\n";
}

std::string moreCells(int count)
{
    return count > 8 ? "... " + std::to_string(count - 8) + " more cells differ\n" : std::string();
}

}  // namespace

CellLook expectedLook(const TextScreen& screen, int row, int col, const TerminalCapabilities& caps)
{
    if (row > TextScreen::rows || col > TextScreen::textColumns)
        return {};
    if (screen.mode() == ScreenMode::text) {
        const Cell& cell = screen.shownCell(row, col);
        const int bg = highlightOnBlack(screen, row, col, caps) ? 0 : cell.bg;
        return lookOfGlyph(cell.glyph, textColour(cell.fg, caps, false), textColour(cell.fg, caps, true),
                           textColour(bg, caps, true), caps);
    }
    const Cell& cell = screen.shownCell(row, (col + 1) / 2);
    const bool left = col % 2 == 1;
    const unsigned char glyph = left || cell.glyph == fullBlock ? cell.glyph : ' ';
    return lookOfGlyph(glyph, shownColour(cell.fg, caps, false), shownColour(cell.fg, caps, true),
                       shownColour(0, caps, true), caps);
}

namespace {

// Every cell of a display of `rows` x `columns` whose look (`seenAt`) is
// not what `expected` shows.
template <typename SeenAt>
std::string differencesOf(int rows, int columns, SeenAt seenAt, const TextScreen& expected,
                          const TerminalCapabilities& caps)
{
    const std::string block = blockText(caps);
    std::string report;
    int count = 0;
    for (int row = 1; row <= rows; ++row) {
        for (int col = 1; col <= columns; ++col) {
            const CellLook want = expectedLook(expected, row, col, caps);
            const Seen seen = seenAt(row, col);
            if (!looksAs(seen, want, block) && ++count <= 8)
                report += cellReport(row, col, describe(want), describe(seen.text, seen.fg, seen.bg, seen.reversed));
        }
    }
    return report + moreCells(count);
}

}  // namespace

std::string differences(const VtermScreen& terminal, const TextScreen& expected, const TerminalCapabilities& caps)
{
    const auto seen = [&](int row, int col) { return seenAt(terminal, row, col, caps.depth); };
    return differencesOf(terminal.rows(), terminal.columns(), seen, expected, caps);
}

std::string differences(const std::vector<std::vector<ShownCell>>& shown, const TextScreen& expected,
                        const TerminalCapabilities& caps)
{
    const int rows = static_cast<int>(shown.size());
    const int columns = shown.empty() ? 0 : static_cast<int>(shown.front().size());
    const auto seen = [&](int row, int col) {
        const ShownCell& cell = shown[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)];
        return Seen{cell.text, cell.fg, cell.bg, false};
    };
    return differencesOf(rows, columns, seen, expected, caps);
}

std::string mergedRegions(const VtermScreen& terminal, const TextScreen& screen)
{
    if (screen.mode() != ScreenMode::text)
        return {};
    const auto filled = [&](int row, int col) {
        const unsigned char glyph = screen.shownCell(row, col).glyph;
        return glyph == fullBlock ? 2 : isBlankGlyph(glyph) ? 1 : 0;
    };
    const auto colour = [&](int row, int col) {
        const Cell& cell = screen.shownCell(row, col);
        return cell.glyph == fullBlock ? cell.fg & 15 : cell.bg & 7;
    };
    // A glyph's video is its reverse alone; a blank's or a block's also
    // the shade it shows as.
    const auto video = [&](int row, int col) {
        const std::string reversed = terminal.isReverse(row, col) ? "reverse" : "normal";
        return filled(row, col) != 0 ? reversed + " '" + terminal.text(row, col) + "'" : reversed;
    };
    std::string report;
    int count = 0;
    const auto compare = [&](int row, int col, int otherRow, int otherCol) {
        const int a = filled(row, col);
        const int b = filled(otherRow, otherCol);
        if (colour(row, col) == colour(otherRow, otherCol) || !(a == 2 || b == 2 || (a == 1 && b == 1)))
            return;
        const bool apart = terminal.isReverse(row, col) != terminal.isReverse(otherRow, otherCol) ||
                           (a != 0 && b != 0 && terminal.text(row, col) != terminal.text(otherRow, otherCol));
        if (!apart && ++count <= 8)
            report += "rows " + std::to_string(row) + ", " + std::to_string(otherRow) + " cols " + std::to_string(col) +
                      ", " + std::to_string(otherCol) + ": colours " + std::to_string(colour(row, col)) + " and " +
                      std::to_string(colour(otherRow, otherCol)) + " both " + video(row, col) + "\n";
    };
    const int rows = std::min(terminal.rows(), TextScreen::rows);
    for (int row = 1; row <= rows; ++row) {
        for (int col = 1; col <= TextScreen::textColumns; ++col) {
            if (col < TextScreen::textColumns)
                compare(row, col, row, col + 1);
            if (row < rows)
                compare(row, col, row + 1, col);
        }
    }
    return report + moreCells(count);
}

namespace {

const char cellSeparator = '\x1F';

std::vector<std::string> cellsOf(const std::string& row)
{
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (std::size_t end = row.find(cellSeparator); end != std::string::npos; end = row.find(cellSeparator, start)) {
        cells.push_back(row.substr(start, end - start));
        start = end + 1;
    }
    return cells;
}

}  // namespace

Look lookOf(const VtermScreen& terminal)
{
    Look look;
    for (int row = 1; row <= terminal.rows(); ++row) {
        std::string cells;
        for (int col = 1; col <= terminal.columns(); ++col)
            cells += describe(terminal.text(row, col), terminal.fg(row, col), terminal.bg(row, col),
                              terminal.isReverse(row, col)) +
                     cellSeparator;
        look.rows.push_back(std::move(cells));
    }
    look.cursorVisible = terminal.isCursorVisible();
    if (look.cursorVisible) {
        look.cursorRow = terminal.cursorRow();
        look.cursorColumn = terminal.cursorColumn();
        look.cursorShape = terminal.cursorShape();
    }
    return look;
}

std::string differences(const Look& shown, const Look& expected)
{
    if (shown.rows.size() != expected.rows.size())
        return std::to_string(shown.rows.size()) + " rows shown, " + std::to_string(expected.rows.size()) +
               " expected\n";
    std::string report;
    int count = 0;
    for (std::size_t row = 0; row < shown.rows.size(); ++row) {
        if (shown.rows[row] == expected.rows[row])
            continue;
        const std::vector<std::string> have = cellsOf(shown.rows[row]);
        const std::vector<std::string> want = cellsOf(expected.rows[row]);
        for (std::size_t col = 0; col < std::max(have.size(), want.size()); ++col) {
            const std::string haveCell = col < have.size() ? have[col] : "nothing";
            const std::string wantCell = col < want.size() ? want[col] : "nothing";
            if (haveCell != wantCell && ++count <= 8)
                report += cellReport(static_cast<int>(row) + 1, static_cast<int>(col) + 1, wantCell, haveCell);
        }
    }
    report += moreCells(count);
    if (shown.cursorVisible != expected.cursorVisible || shown.cursorRow != expected.cursorRow ||
        shown.cursorColumn != expected.cursorColumn || shown.cursorShape != expected.cursorShape)
        report += "cursor " + std::string(expected.cursorVisible ? "shown" : "hidden") + " at " +
                  std::to_string(expected.cursorRow) + "," + std::to_string(expected.cursorColumn) + " shape " +
                  std::to_string(expected.cursorShape) + " expected; " + (shown.cursorVisible ? "shown" : "hidden") +
                  " at " + std::to_string(shown.cursorRow) + "," + std::to_string(shown.cursorColumn) + " shape " +
                  std::to_string(shown.cursorShape) + " seen\n";
    return report;
}

std::string cellsInNeither(const Look& shown, const Look& before, const Look& after)
{
    std::string report;
    int count = 0;
    for (std::size_t row = 0; row < shown.rows.size(); ++row) {
        const std::vector<std::string> have = cellsOf(shown.rows[row]);
        const std::vector<std::string> old =
            row < before.rows.size() ? cellsOf(before.rows[row]) : std::vector<std::string>{};
        const std::vector<std::string> next =
            row < after.rows.size() ? cellsOf(after.rows[row]) : std::vector<std::string>{};
        for (std::size_t col = 0; col < have.size(); ++col) {
            const bool wasSo = col < old.size() && old[col] == have[col];
            const bool willBe = col < next.size() && next[col] == have[col];
            if (!wasSo && !willBe && ++count <= 8)
                report += cellReport(static_cast<int>(row) + 1, static_cast<int>(col) + 1,
                                     (col < old.size() ? old[col] : "nothing") + " or " +
                                         (col < next.size() ? next[col] : "nothing"),
                                     have[col]);
        }
    }
    return report + moreCells(count);
}
