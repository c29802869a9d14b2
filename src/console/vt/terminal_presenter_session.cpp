#include "console/vt/terminal_presenter.h"

#include "console/model/exit_banner.h"
#include "console/vt/terminal_sequences.h"

// The presenter's texts for the session's life: taking the terminal over,
// turning the mouse on, handing the terminal to a launched program and
// taking it back, the user's screen while a launch is stopped, the restore
// text and the way out with the banner. Frames are terminal_presenter.cpp's.

using namespace sequences;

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
        if (quirks_.xtermEscForms) {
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
    fullRepaintDue_ = true;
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
    fullRepaintDue_ = true;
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
    fullRepaintDue_ = true;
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
