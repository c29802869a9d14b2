#pragma once

// The files the key feeder (key_feeder.cpp, a DOS program) shares with the
// tests that start it in DOSBox: the script it reads and the records it
// writes. Both sides compile this header, one as 16-bit DOS code and one on
// the host, so every field has a fixed size and no padding.

#include <cstdint>

namespace feeder {

// One entry of the script, as the program is to meet it.
enum class StepKind : std::uint16_t {
    key = 1,      // `word` goes into the BIOS key buffer: scan code high, character low
    pause = 2,    // the next poll of the keyboard finds nothing
    press = 3,    // the left button goes down over cell `row`, `col` (1-based)
    wheelUp = 4,  // one notch of the wheel over that cell
    wheelDown = 5,
};

struct [[gnu::packed]] Step {
    StepKind kind;
    std::uint16_t word;
    std::uint16_t row;
    std::uint16_t col;
};

// The script file starts with this, then `steps` Steps.
struct [[gnu::packed]] ScriptHeader {
    char magic[4];  // "KEYS"
    std::uint16_t steps;
    // Keys to answer with Esc once the script has run out, before the
    // feeder gives up on the program and ends it.
    std::uint16_t trailingEscapes;
    // Whether a mouse driver (the feeder's own) answers INT 33h.
    std::uint16_t mouse;
    // Whether that driver reports a wheel (CuteMouse's interface).
    std::uint16_t wheel;
    // When not 0, the memory the program may have, in paragraphs of 16
    // bytes: the feeder takes the rest before it starts it.
    std::uint16_t freeParagraphs;
};

enum class RecordKind : std::uint16_t {
    font = 1,     // the BIOS's 8 x 8 font follows: 256 glyphs of 8 bytes, top row first
    request = 2,  // the program asked for a key and none was waiting
    exit = 3,     // the program has ended
};

// The video state as the BIOS data area and the CRT controller hold it.
struct [[gnu::packed]] VideoState {
    std::uint8_t mode;             // 0040:0049
    std::uint8_t activePage;       // 0040:0062
    std::uint16_t columns;         // 0040:004A
    std::uint16_t pageSize;        // 0040:004C
    std::uint16_t pageStart;       // 0040:004E
    std::uint16_t cursors[8];      // 0040:0050, each page's cursor: row high, column low, 0-based
    std::uint16_t cursorShape;     // 0040:0060: start line high, end line low
    std::uint16_t displayStart;    // CRTC 0Ch/0Dh: the first cell shown, in cells from B800:0000
    std::uint8_t cursorStart;      // CRTC 0Ah: bit 5 hides the cursor
    std::uint8_t cursorEnd;        // CRTC 0Bh
    std::uint16_t cursorLocation;  // CRTC 0Eh/0Fh, in cells from B800:0000
};

// What happened since the feeder started.
struct [[gnu::packed]] Counters {
    std::uint16_t bells;      // INT 10h teletype output of BEL
    std::uint16_t modeSets;   // INT 10h AH=00h
    std::uint16_t pageFlips;  // INT 10h AH=05h to another page than the one shown
    // Timer ticks (1,193,182 a second) from when the previous key was handed
    // to the program to this request, in the emulated machine's time.
    std::uint32_t busyTicks;
};

// The high-water marks a program of the DOS runtime leaves in its data
// segment (dos_process.h), read when it ends; all 0 when none were found.
struct [[gnu::packed]] Marks {
    std::uint16_t heapStart;
    std::uint16_t heapTop;
    std::uint16_t stackLow;
    std::uint16_t stackTop;
};

struct [[gnu::packed]] RecordHeader {
    char magic[4];  // "REC1"
    RecordKind kind;
    std::uint16_t index;  // requests are counted from 0
    VideoState video;
    Counters counters;
    std::uint16_t exitCode;  // for an exit: INT 21h AH=4Dh's AX (type high, errorlevel low)
    Marks marks;             // for an exit
    // Then, for a request and an exit: the video memory (textMemorySize
    // bytes from B800:0000 in a text mode, graphicsMemorySize from A000:0000
    // in mode 13h) and the 256 DAC entries, red, green, blue, 6 bits each.
    std::uint16_t memorySize;
};

inline constexpr std::uint16_t textMemorySize = 8192;  // pages 0 and 1
inline constexpr std::uint16_t graphicsMemorySize = 64000;
inline constexpr std::uint16_t dacSize = 768;
inline constexpr std::uint16_t fontSize = 2048;

}  // namespace feeder
