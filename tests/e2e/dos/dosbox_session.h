#pragma once

// Runs a program of the DOS build in DOSBox without a window, through the
// key feeder (tests/dos/key_feeder.cpp): the script's keys are typed each
// time the program asks for one, and every screen it showed then comes back
// as the PC held it (video memory, the BIOS's and the CRT controller's
// state, the DAC), with its exit code and what lcd logged. DOSBox runs a
// fixed number of instructions per emulated millisecond, so a run does not
// depend on how busy the machine is.

#include "console/model/text_screen.h"
#include "dos/feeder_files.h"
#include "support/key_script.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One screen as the feeder recorded it.
struct DosScreen {
    feeder::RecordHeader header{};
    std::vector<std::uint8_t> memory;
    std::array<std::uint8_t, feeder::dacSize> dac{};

    bool isGraphics() const { return header.video.mode == 0x13; }
    // The character and attribute of the text cell shown at `row`, `col`
    // (1-based), from where the CRT controller starts the picture.
    std::pair<std::uint8_t, std::uint8_t> textCell(int row, int col) const;
    // The palette index of pixel `x`, `y` in mode 13h (0-based).
    std::uint8_t pixel(int x, int y) const;
    // Where the CRT controller shows the text cursor, 1-based, and whether
    // it does.
    bool isCursorShown() const;
    int cursorRow() const;
    int cursorColumn() const;
    // The text rows `firstRow` to `lastRow` as the screen shows them, CP437
    // as Unicode, trailing blanks trimmed, joined by '\n' (as picture()).
    std::string picture(int firstRow, int lastRow) const;
    // Every text row in full, one after the other, so that a line that
    // wrapped reads as one.
    std::string flatText() const;
};

struct DosRun {
    // The screens at each request for a key, in order.
    std::vector<DosScreen> requests;
    // The screen after the program ended; none when DOSBox did not get so far.
    std::optional<DosScreen> ended;
    // The BIOS's 8 x 8 font: 8 rows of each glyph, the top first, bit 7 left.
    std::array<std::uint8_t, feeder::fontSize> font{};
    // What LCD_LOG collected, and what the programs wrote to standard output
    // (which the session sends to a file), CR LF as DOS wrote it.
    std::string lcdLog;
    std::string output;
    // Every other file on the drives after the run, by its DOS path
    // (C:\LCD.STA), but the programs.
    std::map<std::string, std::string> files;
    // What went wrong with the run itself (DOSBox, the records), for a test
    // failure; empty when the run went as planned.
    std::string problem;

    // The program's errorlevel, or -1 when it did not end.
    int exitCode() const { return ended ? ended->header.exitCode & 0xFF : -1; }
};

struct DosSetup {
    KeyScript script{};
    // The program on drive C: and what follows its name on the command line.
    std::string program = "LCDSHELL.EXE";
    std::string arguments{};
    // Extended keys typed with the grey keys' E0 prefix instead of 00.
    bool greyKeys = false;
    bool mouse = true;
    bool wheel = false;
    // Esc for every key asked for once the script has run out, this many
    // times; then the program is ended.
    int trailingEscapes = 4;
    // Where LCD.EXE goes, on C:; PATH names C:\BIN. Empty for nowhere.
    std::string lcdAt = "BIN\\LCD.EXE";
    // When not 0, how much memory the program may have, in paragraphs: the
    // feeder takes the rest.
    int freeParagraphs = 0;
    // More drives, each a folder of its own, and how they are mounted
    // ("-t cdrom" for one that cannot be written, "-freesize 0" for a full
    // one).
    std::vector<std::pair<char, std::string>> drives{};
    // Files to make before the run, by DOS path (C:\BIN\LCD.BAT; drive C:
    // when it names none), as text: a line end becomes CR LF.
    std::vector<std::pair<std::string, std::string>> files{};
    // SET lines before the program runs, after PATH=C:\BIN,
    // LCD_LOG=C:\LCD.LOG and LCD_STATE=C:\LCD.STA, which a line here of
    // the same name replaces; an empty value unsets the variable.
    std::vector<std::pair<std::string, std::string>> environment{};
    int cycles = 100000;
};

// Needs the DOS build's programs (LCDSHELL_DOS_PROGRAMS) and dosbox.
DosRun runInDosBox(const DosSetup& setup);

// The BIOS key word (scan code high, character low) DOS programs read for
// `key`; `grey` gives extended keys the E0 prefix of the grey keys.
std::uint16_t biosKeyWord(const KeyString& key, bool grey = false);
