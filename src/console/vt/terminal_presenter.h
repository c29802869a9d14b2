#pragma once

// Turns the virtual screen into the bytes that make a terminal show it, with
// what the terminal's entry says it has: its colours (exact VGA values down
// to none at all), its erases and moves, its line drawing, code page 437
// glyphs as Unicode where the locale has UTF-8; after the first frame only
// the cells that changed. It is the one place that knows escape sequences:
// besides frames it makes the text that takes the terminal over, hands it to
// a launched program and back, leaves the exit banner and puts the terminal
// back. Pure: it returns bytes and writes nothing.

#include "console/model/text_screen.h"
#include "console/vt/colour_encoding.h"
#include "console/vt/cursor_motion.h"
#include "console/vt/terminal_answers.h"
#include "console/vt/terminal_capabilities.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TerminalPresenter {
public:
    explicit TerminalPresenter(const TerminalCapabilities& capabilities);

    // The terminal's size; the next frame is a full repaint. 24 rows are
    // enough: nothing is ever drawn on the 25th.
    void resize(int rows, int columns);

    // Whether the terminal is too small for the picture, so that frames show
    // the notice instead.
    bool isTooSmall() const;

    // The question whether the terminal draws frames atomically
    // (synchronized output); its answer comes back as input.
    static constexpr std::string_view synchronizedOutputQuery = "\x1b[?2026$p";
    // The terminal said it has synchronized output: from now on each frame
    // goes out between its begin and end marks.
    void useSynchronizedOutput() { synchronized_ = true; }
    // The questions which terminal this is: XTVERSION, DA2, and last DA1,
    // which every terminal answers, so that waiting for it is short.
    static constexpr std::string_view identityQuery = "\x1b[>0q\x1b[>c\x1b[c";
    // What the terminal's answers mean (quirksOf()), before the first frame.
    // Until told, what the entry alone says (entryQuirks()).
    void useQuirks(const TerminalQuirks& quirks);

    // The texts of the session's life (terminal_presenter_session.cpp).

    // The question whether the terminal has mouse reports (DECRQM for
    // 1000), asked where the entry does not say.
    static constexpr std::string_view mouseQuery = "\x1b[?1000$p";
    // The terminal said it has them: the bytes that turn them on, which
    // from now on are on whenever the shell has the terminal. Empty if they
    // are on already or the shell was not to ask.
    std::string useMouse();

    // Takes the terminal over: the alternate screen where it has one, the
    // cursor hidden, the window title saved on xterm's stack where the
    // terminal is xterm-like, mouse reports on where the capabilities have
    // them and, with `ask`, the questions above.
    std::string start(bool ask);

    // Bytes that hand the terminal to a launched program: default colours,
    // mouse reports off, the normal character set, the cursor shown where
    // the screen has it (the last column when it is past the end).
    // Afterwards, takeBack().
    std::string handOver(const TextScreen& screen);
    // Takes the terminal back from a program: every mode it may have left
    // on that changes how frames are drawn or keys are read, or that would
    // outlast the shell (the title, the palette, margins, 8-bit controls), is
    // reset, the shell's mouse reports on again and the cursor hidden.
    // Origin mode and the scroll region, whose resets move the cursor, and
    // the alternate screen, which the program may have left for the normal
    // one, wait for the next frame, so that a bracket's next launch goes on
    // where this one stopped. The next frame is a full repaint, cell by cell
    // where the terminal does not draw it at once.
    std::string takeBack();
    // The terminal threw away output it had not taken in yet (the tty layer
    // flushes it for an interrupt key), so neither its picture nor its modes
    // are known: the bytes that set the shell's modes again, as takeBack()
    // sends them, and the cursor hidden whatever was lost had done with it.
    // The next frame is a full repaint.
    std::string resendLost();

    // The job stops while a launched program runs: the user's shell gets the
    // screen it had, and once the job is continued the program gets the
    // shell's screen again (the take-back repaints it afterwards).
    std::string launchStopped() const;
    std::string launchContinued() const;

    // The fixed text that puts the terminal back as it was before start(),
    // for a signal handler to write as it is. The shape form also puts
    // back the cursor shape, for once a frame or a launched program may
    // have changed it.
    std::string restoreText(bool shapeChanged) const;
    // Whether a frame has set the cursor's shape since start(), or a
    // program launched since may have.
    bool hasChangedCursorShape() const { return shapeChanged_; }

    // Leaves the terminal as restoreText() does, with the rows of `screen`
    // above its cursor (the exit banner) left on the normal screen in their
    // colours.
    std::string leave(const TextScreen& screen);

    // Frames (terminal_presenter.cpp).

    // What the terminal shows is no longer known (after a launched program or
    // a resume): the next frame is a full repaint.
    void invalidate();

    // Bytes that turn what the terminal shows now into what `screen` shows.
    // Empty when nothing changed. Each frame counts on the colours and the
    // cursor the last one left; after writing anything else to the terminal
    // (a bell aside), call invalidate().
    std::string frame(const TextScreen& screen);

    const TerminalCapabilities& capabilities() const { return capabilities_; }

private:
    // Changed cells of one row that can be sent with one pen; 1-based,
    // first to last inclusive. fg is anyFg when every cell is blank.
    struct Span {
        int row;
        int first;
        int last;
        std::uint32_t fg;
        std::uint32_t bg;
    };

    struct GlyphText {
        char bytes[3];
        std::uint8_t length;
        bool lineDrawing;  // one byte of the line-drawing set
    };

    static bool hasBlockGlyph(const TerminalCapabilities& capabilities);
    static std::array<GlyphText, 256> glyphTextOf(const TerminalCapabilities& capabilities);

    // The session's life.
    std::string userScreen() const;
    void resetModes(std::string& out) const;

    // Frames.
    void composeFrame(std::string& out, const TextScreen& screen);
    void buildTarget(const TextScreen& screen, bool full);
    void startRepaint(std::string& out, bool bulkErase);
    void eraseOutsidePicture(std::string& out);
    void writeNotice(std::string& out);
    void hideCursor(std::string& out);
    void resetMovingModes(std::string& out);
    void setLineDrawing(std::string& out, bool on);
    void collectSpans();
    void paint(std::string& out, const TextScreen& screen, bool full);
    std::size_t highlightSpan(const TextScreen& screen) const;
    void writeSpans(std::string& out, std::size_t last);
    void writePending(std::string& out);
    void prefill(std::string& out, std::uint32_t bg);
    std::uint32_t commonestBlankBackground() const;
    void writeSpan(std::string& out, const Span& span);
    CursorPosition restingPlace(const TextScreen& screen) const;
    void writeCursor(std::string& out, const TextScreen& screen, bool full);

    CursorMove planMove(int row, int col) const;
    void moveTo(std::string& out, int row, int col);
    int resendCost(int row, int from, int to) const;
    void setPen(std::string& out, std::uint32_t fg, std::uint32_t bg);
    void putCell(std::string& out, int row, int col);
    void putRun(std::string& out, int row, int first, int last);
    int runCost(int row, int first, int last) const;
    void markShown(int row, int first, int last);

    TerminalCapabilities capabilities_;
    CursorMotion motion_;
    bool synchronized_ = false;
    TerminalQuirks quirks_;
    // No frame yet since start() (or ever): the terminal shows the blank
    // alternate screen or what the user had there.
    bool firstFrame_ = true;
    bool shapeChanged_ = false;
    // No frame since the last launch: the next one's output follows on
    // from where the last one left the cursor.
    bool launchedLast_ = false;
    // A launched program may have left origin mode or a scroll region on.
    bool modesLeftOn_ = false;
    // Rows of the picture the terminal shows: 25, or 24 on a terminal of 24.
    int pictureRows_ = TextScreen::rows;
    int rows_ = 25;
    int columns_ = 80;
    // What the terminal shows is not known (no frame yet, a launch, a
    // resize, a resume): the next frame paints every cell.
    bool fullRepaintDue_ = true;
    ScreenMode shownMode_ = ScreenMode::text;

    // What the terminal shows in the picture's 25 x 80 cells, and what it
    // should show; both row by row.
    std::vector<TermCell> shown_;
    std::vector<TermCell> target_;
    // The screen's cells the target was last built from: a row that has not
    // changed is neither rebuilt nor compared.
    TextScreen::Page source_{};
    std::array<bool, TextScreen::rows> rowChanged_{};
    std::vector<Span> spans_;
    std::vector<char> spanDone_;

    // The colours and cursor the terminal was left with; kept from frame to
    // frame, so nothing else may write to the terminal between frames
    // without an invalidate(). Row or column 0: not known.
    struct TermState {
        Pen pen{0, 0, false};
        CursorPosition cursor;
        bool cursorShown = false;
        bool cursorKnown = false;  // whether cursorShown is what the terminal has
        int shapeSent = -1;
        bool lineDrawing = false;
    };
    TermState term_;

    // What each code page glyph is sent as.
    std::array<GlyphText, 256> glyphText_;
    // Built after glyphText_, whose full block it asks about.
    ColourEncoding colours_;
};
