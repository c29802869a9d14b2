// Shows one screen and then another through the presenter on libvterm, and
// checks that the emulator then shows exactly each screen: glyphs, colours as
// near as the depth can show them, the cursor, and nothing outside the
// picture. The first bytes pick the depth; UTF-8 or ASCII, whether erasing
// fills with the background, and whether the terminal is resized, shrunk
// below the picture's size or scribbled on between the two; the terminal's
// two sizes; and how many operations build the first screen. The rest build
// the second screen from the first, after the too-small size when shrunk.

#include "console/model/text_screen.h"
#include "console/vt/terminal_presenter.h"
#include "fuzz_input.h"
#include "screen_script.h"
#include "support/cell_look.h"
#include "support/vterm_screen.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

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

void checkShows(const VtermScreen& vt, const TextScreen& screen, const TerminalCapabilities& capabilities)
{
    const std::string cells = differences(vt, screen, capabilities);
    if (!cells.empty())
        std::fprintf(stderr, "%s", cells.c_str());
    require(cells.empty(), "the terminal shows each cell as the screen has it, and nothing outside the picture");

    const bool cursorShown = screen.mode() == ScreenMode::text && screen.isCursorVisible();
    require(vt.isCursorVisible() == cursorShown, "the cursor shows exactly when the screen shows it");
    // Hidden, it still rests where the screen says, for screen readers; a
    // graphics cell is two terminal cells wide.
    const int restColumn = screen.mode() == ScreenMode::graphics ? 2 * screen.restColumn() - 1 : screen.restColumn();
    require(vt.cursorRow() == screen.restRow() && vt.cursorColumn() == restColumn,
            "the cursor rests where the screen has it, shown or hidden");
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
