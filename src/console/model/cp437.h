#pragma once

// Code page 437, the PC's character set, and its Unicode look-alikes.

#include <optional>
#include <string>
#include <string_view>

namespace cp437 {

// The full block, all ink: wherever a cell can be painted in a colour, it
// can show as a blank on its foreground instead of as a glyph.
inline constexpr unsigned char fullBlock = 0xDB;

// The Unicode character a PC shows for `glyph` (0x01 smiley ... 0x18 up
// arrow, 0xDB full block, 0xCD double line, ...). 0x00 and 0xFF show as
// spaces.
char32_t toUnicode(unsigned char glyph);

// The code page byte for a Unicode character, if the code page has it.
std::optional<unsigned char> fromUnicode(char32_t ch);

// A printable ASCII stand-in for terminals without UTF-8 ('+' for corners,
// '-' and '|' for lines, '#' for blocks, ...); never a blank for a glyph that
// shows ink.
char toAscii(unsigned char glyph);

// The VT100 line-drawing letter (as terminfo's acsc names it: 'q' for a
// horizontal line, 'l' for the top left corner, 'a' for the checkerboard,
// '0' for a solid block, ...) that stands in for `glyph`, double lines as
// single ones; 0 when there is none.
char toLineDrawing(unsigned char glyph);

// Appends the UTF-8 form of `ch`.
void appendUtf8(std::string& out, char32_t ch);

// The character `byte` means in typed text, as opposed to how the screen
// shows it: a control character is itself (Tab, not the ○ of glyph 9) and
// 0xFF the no-break space; any other byte is its glyph.
char32_t textToUnicode(unsigned char byte);

// Typed code page 437 `text` as a program is handed it: UTF-8 in a UTF-8
// locale, else the code page's bytes as they are.
std::string toProgramText(std::string_view text, bool utf8);

}  // namespace cp437
