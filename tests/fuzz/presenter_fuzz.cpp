// Shows one screen and then another through the presenter on libvterm, and
// checks that the emulator then shows exactly each screen: glyphs, colours as
// near as the depth can show them, the cursor, and nothing outside the
// picture. The first bytes pick the depth; UTF-8 or ASCII, whether erasing
// fills with the background, and whether the terminal is resized, shrunk
// below the picture's size or scribbled on between the two; the terminal's
// two sizes; and how many operations build the first screen. The rest build
// the second screen from the first, after the too-small size when shrunk.

#include "console/cp437.h"
#include "console/terminal/terminfo_facts.h"
#include "console/text_screen.h"
#include "console/vga_palette.h"
#include "console/vt/terminal_presenter.h"
#include "fuzz_input.h"
#include "screen_script.h"
#include "support/vterm_screen.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr unsigned char fullBlock = 0xDB;
// What a colour given as RGB or a theme colour reads as at 256 colours: no
// VGA colour.
constexpr std::uint32_t notXterm = 0xFE000000u;

// The terminals tried: xterm with 24-bit and with 256 colours, and the
// Linux console with its 8 colours and bold as bright.
TerminalCapabilities terminalOf(std::uint8_t choice)
{
    switch (choice % 3) {
    case 0: {
        TerminalCapabilities capabilities = xtermCapabilities();
        capabilities.depth = ColourDepth::direct;
        return capabilities;
    }
    case 1:
        return xtermCapabilities();
    default:
        return terminfoCapabilities("linux").value_or(vt100Capabilities());
    }
}

bool isConsole(const TerminalCapabilities& capabilities)
{
    return capabilities.depth == ColourDepth::ansi8;
}

// What one terminal cell must look like.
struct Look {
    enum class Kind { blank, solid, ink };
    Kind kind;
    std::string text;        // ink: the glyph
    std::uint32_t fg = 0;    // ink and a solid block sent as its glyph
    std::uint32_t bg = 0;    // blank and ink; a solid block sent as a blank
};

const char* const lookNames[] = {"blank", "solid", "ink"};

class Expectation {
public:
    explicit Expectation(const TerminalCapabilities& capabilities) : capabilities_(capabilities) {}

    // Without UTF-8, the entry's line drawing where it has the glyph.
    std::string glyph(unsigned char g) const
    {
        std::string text;
        const char letter = cp437::toLineDrawing(g);
        const char drawn = letter != 0 ? capabilities_.lineDrawing[static_cast<std::size_t>(letter)] : 0;
        if (capabilities_.utf8) {
            cp437::appendUtf8(text, cp437::toUnicode(g));
        } else if (drawn != 0 && !capabilities_.lineDrawingOn.empty()) {
            VtermScreen look(1, 2);
            look.feed(capabilities_.lineDrawingEnable + capabilities_.lineDrawingOn + drawn +
                      capabilities_.lineDrawingOff);
            text = look.text(1, 1);
        } else {
            text += cp437::toAscii(g);
        }
        return text;
    }

    // A text colour, 0-15; the console shows all 16 as foregrounds.
    std::uint32_t textColour(int index) const { return shown(vga::paletteColour(index)); }

    // The colour a full block of a text colour fills its cell with when it
    // goes out as a blank. The console has only the dark half as
    // backgrounds, and the PC shows a bright background as its dark half.
    std::uint32_t textSolidAsBlank(int index) const
    {
        return textColour(isConsole(capabilities_) ? index & 7 : index);
    }

    // Likewise for a palette colour, with the nearest dark colour.
    std::uint32_t paletteSolidAsBlank(int index) const
    {
        if (isConsole(capabilities_))
            return vga::paletteColour(vga::nearestTextColour(vga::paletteColour(index), 8));
        return paletteColour(index);
    }

    std::uint32_t paletteColour(int index) const { return shown(vga::paletteColour(index)); }

    Look blank(std::uint32_t bg) const { return {Look::Kind::blank, {}, 0, bg}; }

    ColourDepth depth() const { return capabilities_.depth; }

private:
    // Finding the nearest colour is a search, and a screen uses few colours:
    // each is looked up once.
    std::uint32_t shown(std::uint32_t rgb) const
    {
        if (capabilities_.depth == ColourDepth::direct)
            return rgb;
        for (const Known& known : known_)
            if (known.rgb == rgb)
                return known.shown;
        const std::uint32_t shown = capabilities_.depth == ColourDepth::indexed256
                                        ? vga::xtermColour(vga::nearestXtermIndex(rgb))
                                        : vga::paletteColour(vga::nearestTextColour(rgb));
        known_.push_back({rgb, shown});
        return shown;
    }

    struct Known {
        std::uint32_t rgb;
        std::uint32_t shown;
    };

    TerminalCapabilities capabilities_;
    mutable std::vector<Known> known_;
};

// libvterm's grey ramp is not xterm's, so at 256 colours the index sent is
// read back through xterm's palette.
std::uint32_t asShown(int index, std::uint32_t rgb, ColourDepth depth)
{
    if (depth != ColourDepth::indexed256)
        return rgb;
    return index >= 16 ? vga::xtermColour(index) : notXterm;
}

struct Shown {
    std::string text;
    std::uint32_t fg;
    std::uint32_t bg;
};

Shown shownAt(const VtermScreen& vt, int row, int col, ColourDepth depth)
{
    return {vt.text(row, col), asShown(vt.fgIndex(row, col), vt.fg(row, col), depth),
            asShown(vt.bgIndex(row, col), vt.bg(row, col), depth)};
}

bool matches(const Shown& shown, const Look& look, const Expectation& expect)
{
    switch (look.kind) {
    case Look::Kind::blank:
        return shown.text == " " && shown.bg == look.bg;
    case Look::Kind::solid:
        return (shown.text == expect.glyph(fullBlock) && shown.fg == look.fg) ||
               (shown.text == " " && shown.bg == look.bg);
    case Look::Kind::ink:
        return shown.text == look.text && shown.fg == look.fg && shown.bg == look.bg;
    }
    return false;
}

// `source` is the screen's cell that this terminal cell shows.
void checkCell(const VtermScreen& vt, int row, int col, const Cell& source, const Look& look,
               const Expectation& expect)
{
    const Shown shown = shownAt(vt, row, col, expect.depth());
    if (matches(shown, look, expect))
        return;
    std::fprintf(stderr, "cell %d,%d shows \"%s\" %06X on %06X; wanted %s \"%s\" %06X on %06X\n", row, col,
                 shown.text.c_str(), static_cast<unsigned>(shown.fg), static_cast<unsigned>(shown.bg),
                 lookNames[static_cast<std::size_t>(look.kind)], look.text.c_str(), static_cast<unsigned>(look.fg),
                 static_cast<unsigned>(look.bg));
    std::fprintf(stderr, "for the screen's glyph %02X in %d on %d\n", source.glyph, source.fg, source.bg);
    require(false, "the terminal shows each cell as the screen has it");
}

void checkText(const VtermScreen& vt, const TextScreen& screen, const Expectation& expect)
{
    for (int row = 1; row <= TextScreen::rows; ++row)
        for (int col = 1; col <= TextScreen::textColumns; ++col) {
            const Cell& cell = screen.shownCell(row, col);
            const std::uint32_t bg = expect.textColour(cell.bg);
            const std::uint32_t fg = expect.textColour(cell.fg);
            if (isBlankGlyph(cell.glyph))
                checkCell(vt, row, col, cell, expect.blank(bg), expect);
            else if (cell.glyph == fullBlock)
                checkCell(vt, row, col, cell,
                          {Look::Kind::solid, {}, fg, expect.textSolidAsBlank(cell.fg)}, expect);
            else
                checkCell(vt, row, col, cell, {Look::Kind::ink, expect.glyph(cell.glyph), fg, bg}, expect);
        }
}

// A graphics cell is two terminal cells wide; a glyph takes the left one.
void checkGraphics(const VtermScreen& vt, const TextScreen& screen, const Expectation& expect)
{
    const Look black = expect.blank(expect.textColour(0));
    for (int row = 1; row <= TextScreen::rows; ++row)
        for (int col = 1; col <= TextScreen::graphicsColumns; ++col) {
            const Cell& cell = screen.shownCell(row, col);
            const int left = 2 * col - 1;
            if (isBlankGlyph(cell.glyph)) {
                checkCell(vt, row, left, cell, black, expect);
                checkCell(vt, row, left + 1, cell, black, expect);
            } else if (cell.glyph == fullBlock) {
                const Look solid{Look::Kind::solid, {}, expect.paletteColour(cell.fg),
                                 expect.paletteSolidAsBlank(cell.fg)};
                checkCell(vt, row, left, cell, solid, expect);
                checkCell(vt, row, left + 1, cell, solid, expect);
            } else {
                checkCell(vt, row, left, cell,
                          {Look::Kind::ink, expect.glyph(cell.glyph), expect.paletteColour(cell.fg), black.bg}, expect);
                checkCell(vt, row, left + 1, cell, black, expect);
            }
        }
}

void checkShows(const VtermScreen& vt, const TextScreen& screen, const TerminalCapabilities& capabilities)
{
    const Expectation expect(capabilities);
    if (screen.mode() == ScreenMode::text)
        checkText(vt, screen, expect);
    else
        checkGraphics(vt, screen, expect);

    for (int row = 1; row <= vt.rows(); ++row)
        for (int col = 1; col <= vt.columns(); ++col)
            if (row > TextScreen::rows || col > TextScreen::textColumns)
                require(vt.text(row, col) == " " && vt.bg(row, col) == VtermScreen::defaultColour,
                        "nothing outside the picture");

    const bool cursorShown = screen.mode() == ScreenMode::text && screen.isCursorVisible();
    require(vt.isCursorVisible() == cursorShown, "the cursor shows exactly when the screen shows it");
    if (!cursorShown)
        return;
    require(vt.cursorRow() == screen.cursorRow() && vt.cursorColumn() == screen.cursorColumn(),
            "the cursor is where the screen has it");
    // The Linux console has no way to set the shape.
    if (capabilities.cursorShape) {
        const int shape = screen.cursorShape() == CursorShape::block ? VTERM_PROP_CURSORSHAPE_BLOCK
                                                                     : VTERM_PROP_CURSORSHAPE_UNDERLINE;
        require(vt.cursorShape() == shape, "the cursor has the screen's shape");
    }
}

// Shows `screen` and checks it arrived, and that showing it again sends
// nothing.
void show(VtermScreen& vt, TerminalPresenter& presenter, const TextScreen& screen)
{
    const int scrolled = vt.scrolledLines();
    const int bells = vt.bells();
    vt.feed(presenter.frame(screen));
    require(vt.scrolledLines() == scrolled, "a frame never scrolls the terminal");
    require(vt.bells() == bells, "a frame never rings the bell");
    checkShows(vt, screen, presenter.capabilities());
    require(presenter.frame(screen).empty(), "no bytes for a screen already shown");
}

// A terminal too small for the picture gets a line saying so at the top, and
// one on what keys do meanwhile.
void showTooSmall(VtermScreen& vt, TerminalPresenter& presenter, const TextScreen& screen, std::uint8_t size)
{
    vt.resize(1 + (size & 0x1F) % 30, 1 + (size >> 5) * 11);
    presenter.resize(vt.rows(), vt.columns());
    const int scrolled = vt.scrolledLines();
    vt.feed(presenter.frame(screen));
    require(vt.scrolledLines() == scrolled, "the notice never scrolls the terminal");
    require(vt.text(1, 1) != " ", "the notice starts at the top left");
    for (int row = 3; row <= vt.rows(); ++row)
        for (int col = 1; col <= vt.columns(); ++col)
            require(vt.text(row, col) == " ", "the notice takes two lines");
    require(!vt.isCursorVisible(), "no cursor with the notice");
    require(presenter.frame(screen).empty(), "no bytes for a notice already shown");
}

int rowsOf(std::uint8_t size)
{
    return TextScreen::rows + size % 4;
}

int columnsOf(std::uint8_t size)
{
    return TextScreen::textColumns + size / 4 % 8;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ByteReader in(data, size);
    TerminalCapabilities capabilities = terminalOf(in.next());
    const std::uint8_t flags = in.next();
    capabilities.utf8 = !(flags & 1);
    capabilities.backgroundErase = capabilities.backgroundErase && !(flags & 2);
    const bool invalidated = flags & 4;
    const bool resized = flags & 8;
    const bool shrunk = flags & 16;
    const std::uint8_t firstSize = in.next();
    const std::uint8_t secondSize = in.next();
    const int firstOps = in.next();

    VtermScreen vt(rowsOf(firstSize), columnsOf(firstSize));
    if (isConsole(capabilities)) {
        vt.useVgaTextColours(true);
    }
    TerminalPresenter presenter(capabilities);
    presenter.resize(vt.rows(), vt.columns());

    TextScreen screen;
    for (int i = 0; i < firstOps && !in.isDone(); ++i)
        applyNextOp(screen, in);
    show(vt, presenter, screen);

    // Whatever the terminal shows after a launched program or a resize, the
    // next frame paints it all.
    if (shrunk)
        showTooSmall(vt, presenter, screen, in.next());
    if (resized || shrunk) {
        vt.resize(rowsOf(secondSize), columnsOf(secondSize));
        presenter.resize(vt.rows(), vt.columns());
    }
    if (invalidated) {
        vt.feed("\x1b[0m\x1b[3;7HSomething else\x1b[41m\x1b[K");
        presenter.invalidate();
    }
    while (!in.isDone())
        applyNextOp(screen, in);
    show(vt, presenter, screen);
    return 0;
}
