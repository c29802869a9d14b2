#pragma once

// A terminal emulator for tests: libvterm fed with the bytes a program sends,
// read back as cells with their text and RGB colours, the cursor and the
// terminal's modes. Rows and columns are 1-based, as on the virtual screen.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <vterm.h>

class VtermScreen {
public:
    // Not a 0xRRGGBB value: what fg() and bg() answer for a cell in the
    // terminal's default colour, so a test can tell it from explicit black.
    static constexpr std::uint32_t defaultColour = 0xFF000000u;

    VtermScreen(int rows, int columns);
    ~VtermScreen();

    VtermScreen(const VtermScreen&) = delete;
    VtermScreen& operator=(const VtermScreen&) = delete;

    void feed(std::string_view bytes);
    void resize(int rows, int columns);

    int rows() const { return rows_; }
    int columns() const { return columns_; }

    // The UTF-8 text of a cell; an erased cell reads as one space.
    std::string text(int row, int col) const;
    // 0xRRGGBB, indexed colours resolved through the terminal's palette, or
    // defaultColour.
    std::uint32_t fg(int row, int col) const;
    std::uint32_t bg(int row, int col) const;
    // The palette index the cell's colour was set by, or -1 when it was given
    // as RGB or is the default.
    int fgIndex(int row, int col) const;
    int bgIndex(int row, int col) const;
    bool isBold(int row, int col) const;
    bool isReverse(int row, int col) const;

    // Rows firstRow..lastRow joined by '\n', trailing blanks trimmed.
    std::string picture(int firstRow, int lastRow) const;

    int cursorRow() const;
    int cursorColumn() const;
    bool isCursorVisible() const { return cursorVisible_; }
    // VTERM_PROP_CURSORSHAPE_BLOCK, _UNDERLINE or _BAR_LEFT.
    int cursorShape() const { return cursorShape_; }
    bool isAltScreen() const { return altScreen_; }
    // Whether the cursor keys send SS3 (ESC O A) rather than CSI (ESC [ A).
    // Asked by pressing Up in the emulator; the answer is not forwarded.
    bool isApplicationCursorKeys();
    // Whether keys come as 8-bit controls (CSI as the one byte 0x9B), asked
    // the same way.
    bool sendsEightBitControls();
    // Whether the keypad sends SS3 forms (ESC O q for 1), asked the same way.
    bool isApplicationKeypad();
    // Whether any kind of mouse reporting is on.
    bool isMouseReporting() const { return mouseMode_ != 0; }
    // Which: VTERM_PROP_MOUSE_NONE, _CLICK (presses and releases), _DRAG or
    // _MOVE.
    int mouseMode() const { return mouseMode_; }
    // What a left click on `row`, `col` (1-based) sends in the current
    // mouse modes, press and release; not forwarded. Empty with reports off.
    std::string sentForClick(int row, int col);
    // Whether the whole screen shows in reverse video (DECSCNM).
    bool isReverseScreen() const { return reverseScreen_; }

    // Lines pushed off the top of the primary screen so far.
    int scrolledLines() const { return scrolledLines_; }
    int bells() const { return bells_; }

    // What the terminal answers (device status reports and the like) and the
    // keys pressed in it. Without a sink the bytes collect in output().
    void setOutputSink(std::function<void(std::string_view)> sink);
    std::string& output() { return output_; }

    // Answers XTVERSION (CSI > 0 q), which libvterm does not, with `text`
    // ("XTerm(354)" for a terminal that says it is xterm), in its place
    // among libvterm's own answers; empty, as libvterm, no answer.
    void answerVersion(std::string text) { version_ = std::move(text); }

    // Palette entries as a test needs them, e.g. the VGA colours in ANSI
    // order for the Linux console's, or xterm's 256 colours (libvterm's own
    // cube and grey ramp differ from xterm's, and it keeps only 0-15
    // settable, so 16-255 are resolved here).
    void setPaletteColour(int index, std::uint32_t rgb);
    std::uint32_t paletteColour(int index) const;
    // What fg() and bg() answer for the terminal's default colours, where a
    // test knows what they show (defaultColour until then).
    void setDefaultColours(std::uint32_t fg, std::uint32_t bg);
    // Whether bold turns colours 0-7 into 8-15, as the Linux console does.
    void setBoldIsBright(bool bright);
    // The VGA's 16 text colours as the terminal's 16, in ANSI order: the
    // Linux console's own colours, or a theme a user set up so. With
    // `boldIsBright`, bold ink shows 8-15 as on the console.
    void useVgaTextColours(bool boldIsBright);

    // Presses a key in the emulator (VTERM_KEY_* from <vterm_keycodes.h>);
    // what it sends goes to the output sink.
    void pressKey(int vtermKey);
    // A left click (press and release) on `row`, `col`, and one notch of the
    // wheel there, sent as the terminal's mouse modes say; 1-based.
    void click(int row, int col);
    void turnWheel(int row, int col, bool up);

private:
    static int onSetTermProp(VTermProp prop, VTermValue* value, void* user);
    static int onBell(void* user);
    static int onPushLine(int columns, const VTermScreenCell* cells, void* user);
    static void onOutput(const char* bytes, std::size_t length, void* user);

    void write(std::string_view bytes);
    VTermScreenCell cellAt(int row, int col) const;
    std::string sentFor(int vtermKey);
    std::uint32_t resolve(VTermColor colour, bool isDefault, std::uint32_t shownDefault) const;

    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermState* state_ = nullptr;
    int rows_;
    int columns_;
    bool cursorVisible_ = true;
    int cursorShape_ = 1;
    bool altScreen_ = false;
    int mouseMode_ = 0;
    bool reverseScreen_ = false;
    int scrolledLines_ = 0;
    int bells_ = 0;
    std::uint32_t defaultFg_ = defaultColour;
    std::uint32_t defaultBg_ = defaultColour;
    std::array<std::uint32_t, 256> highPalette_{};
    std::array<bool, 256> highPaletteSet_{};
    std::string version_;
    // The end of the output fed so far that may begin the version question.
    std::string heldQuestion_;
    std::function<void(std::string_view)> sink_;
    std::string output_;
    bool capturing_ = false;
    std::string captured_;
};
