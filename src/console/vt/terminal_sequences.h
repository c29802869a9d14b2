#pragma once

// Every sequence the presenter sends but colours and moves, each in one
// place: the frame writer and the session's texts share them.
//
// The entry decides which controls are sent (the booleans of
// TerminalCapabilities), but not their form: the presenter sends the fixed
// ECMA-48 forms below rather than the entry's own strings. Cursor motion and
// the choice of the next span price every candidate by its exact length in
// bytes before anything is sent, which a parameterised string would only
// tell once expanded. Only where terminals differ in the form itself (the
// alternate screen, the line-drawing set, the resets of autowrap, the
// palette and the cursor shape) is the entry's string sent.

#include <string_view>

namespace sequences {

inline constexpr std::string_view resetPen = "\x1b[0m";
inline constexpr std::string_view eraseDisplay = "\x1b[2J";
inline constexpr std::string_view eraseAbove = "\x1b[1J";
inline constexpr std::string_view eraseBelow = "\x1b[J";
inline constexpr std::string_view eraseToEnd = "\x1b[K";
inline constexpr std::string_view cursorHome = "\x1b[H";
inline constexpr std::string_view cursorOn = "\x1b[?25h";
inline constexpr std::string_view cursorOff = "\x1b[?25l";
// DECSCUSR: steady underline, steady block, the terminal's own.
inline constexpr std::string_view shapeUnderline = "\x1b[4 q";
inline constexpr std::string_view shapeBlock = "\x1b[2 q";
inline constexpr std::string_view synchronizedBegin = "\x1b[?2026h";
inline constexpr std::string_view synchronizedEnd = "\x1b[?2026l";
// The modes a program may leave on that change how frames are drawn or keys
// are read. Origin mode and the scroll region move the cursor home when
// reset, so they go only where the cursor moves anyway.
inline constexpr std::string_view originModeOff = "\x1b[?6l";
inline constexpr std::string_view wholeScrollRegion = "\x1b[r";
inline constexpr std::string_view insertModeOff = "\x1b[4l";
inline constexpr std::string_view normalCursorKeys = "\x1b[?1l";
inline constexpr std::string_view numericKeypad = "\x1b>";
inline constexpr std::string_view mouseReportingOff = "\x1b[?1000;1002;1003;1005;1006;1015l";
// Presses and releases (1000, not motion), reported in the SGR form (1006),
// which has no column limit; a terminal without 1006 sends the X10 form.
// Two sequences, since not every terminal takes several modes in one.
inline constexpr std::string_view mouseReportingOn = "\x1b[?1000h\x1b[?1006h";
inline constexpr std::string_view bracketedPasteOff = "\x1b[?2004l";
// Every level of the extended keyboard protocol, and modifyOtherKeys.
inline constexpr std::string_view extendedKeysOff = "\x1b[<99u\x1b[>4m";
// G0 back to ASCII, and shifted in to it.
inline constexpr std::string_view asciiCharacterSet = "\x1b(B\x0f";
// xterm's own: no left and right margins, the screen the right way round
// (DECSCNM), line feeds that keep their column (LNM); and in the ESC forms,
// which a terminal that does not know them may print ("FG" in urxvt), 7-bit
// controls (S7C1T) and UTF-8 again after ESC % @.
inline constexpr std::string_view xtermModesOff = "\x1b[?69l\x1b[?5l\x1b[20l";
inline constexpr std::string_view sevenBitControls = "\x1b F";
inline constexpr std::string_view utf8Again = "\x1b%G";
// The window title on xterm's stack: pushed at start, popped on the way
// out, and popped and pushed again after a launch, which may have set one.
inline constexpr std::string_view titlePush = "\x1b[22;0;0t";
inline constexpr std::string_view titlePop = "\x1b[23;0;0t";
// The way to the alternate screen that neither saves the cursor nor clears
// the screen, as xterm's ?1049h does.
inline constexpr std::string_view alternateQuietly = "\x1b[?1047h";

}  // namespace sequences
