#pragma once

// What a terminal can do, as the presenter uses it: its colour depth, which
// ECMA-48 controls it takes, its line drawing and the modes a program may
// leave on. Plain data; where it comes from is each backend's business.

#include <array>
#include <string>

enum class ColourDepth {
    direct,      // 24-bit SGR 38;2 / 48;2
    indexed256,  // the fixed 256-colour cube and grey ramp (never 0-15)
    indexed88,   // the 88-colour cube and its grey ramp (never 0-15)
    ansi16,      // SGR 30-37/90-97 and 40-47/100-107, the theme's shades
    ansi8,       // SGR 30-37 and 40-47; bright ink through bold where there is bold
    none,        // no colour at all: reverse video and glyphs carry the picture
};

struct TerminalCapabilities {
    ColourDepth depth = ColourDepth::indexed256;
    // With 16 colours, the SGR parameters that show each ANSI colour (0-15)
    // as ink and as paper, as the entry sends them ("31;1" for bright red
    // ink on the Linux console); empty for the usual 30-37/90-97 and
    // 40-47/100-107.
    std::array<std::string, 16> ink{};
    std::array<std::string, 16> paper{};
    bool utf8 = true;
    // Cursor addressing in the ANSI form (CUP), which every frame uses.
    bool cursorAddressing = true;
    // Whether erasing (ECH, EL, ED) fills with the current background, so a
    // run of blanks in one colour can be sent as one short sequence.
    bool backgroundErase = true;
    bool eraseCharacters = true;  // ECH
    bool eraseLine = true;        // EL
    bool eraseDisplay = true;     // ED
    bool repeat = true;           // REP
    bool columnAddress = true;    // CHA (HPA)
    bool rowAddress = true;       // VPA
    bool relativeMoves = true;    // CUU, CUD, CUF, CUB with a count
    bool bold = true;             // SGR 1
    bool reverse = true;          // SGR 7
    // At 8 colours, whether bold ink is known to show in the bright half;
    // many terminals draw it in the normal colours, where a highlight's
    // paper must be one that bright and dark ink both read on. No entry
    // says so: the presenter sets it from the terminal's answers
    // (TerminalQuirks), and its capabilities() are what it draws with.
    bool boldIsBright = false;
    bool hideCursor = true;   // DECTCEM
    bool cursorShape = true;  // DECSCUSR
    bool alternateScreen = true;
    // The entry's own strings where terminals differ in what they take.
    std::string enterAlternate = "\x1b[?1049h";
    std::string leaveAlternate = "\x1b[?1049l";
    // Line drawing: the set is readied once (enable), then switched on and
    // off around its characters. lineDrawing maps a VT100 line-drawing letter
    // (acsc's first of each pair) to what this terminal wants for it; 0 where
    // it has none.
    std::string lineDrawingEnable;
    std::string lineDrawingOn = "\x1b(0";
    std::string lineDrawingOff = "\x1b(B";
    std::array<char, 128> lineDrawing{};
    // Modes a program run from the shell may leave on, and whether the
    // entry says how to turn them off.
    bool scrollRegion = true;  // DECSTBM
    bool keypadModes = true;   // DECCKM and DECKPAM
    bool xtermModes = true;    // mouse reporting, bracketed paste
    bool extendedKeys = true;  // the kitty keyboard protocol, modifyOtherKeys
    // Whether the shell turns on mouse reports (presses and the wheel, in
    // xterm's SGR form) while it has the terminal; and where the entry does
    // not say, whether it asks the terminal and turns them on if it answers
    // that it has them.
    bool mouse = true;
    bool askMouse = false;
    // xterm or a terminal that follows it closely: left and right margins,
    // 8-bit controls, reverse screen, new-line mode, the palette and the
    // encoding (ESC % G) are put back in xterm's way, and the window title
    // is kept on its stack (XTWINOPS 22 and 23).
    bool xtermLike = true;
    // The entry's strings that put back autowrap (smam), the palette and
    // cursor colour (oc, Cr) and the cursor's shape (Se), or xterm's forms
    // where the terminal is xterm-like; empty where neither applies.
    std::string autoWrapOn = "\x1b[?7h";
    std::string paletteReset = "\x1b]104\x07\x1b]110\x07\x1b]111\x07\x1b]112\x07";
    std::string cursorShapeReset = "\x1b[2 q";
    // Not the entry's but the terminal driver's: whether a line feed written
    // comes out as CR LF (ONLCR), so that LF alone starts the next row.
    bool lineFeedReturns = false;
};
