#pragma once

// What a session of the DOS shell must show, from the same session run
// here over the headless backend, and how a screen the key feeder recorded
// differs from it: each text cell through the oracle every terminal test
// asks (support/cell_look.h), the cursor, and in mode 13h every pixel (in
// the BIOS's own font) and the DAC (the VGA's default palette).

#include "console/console_backend.h"
#include "console/model/text_screen.h"
#include "e2e/dos/dosbox_session.h"
#include "support/key_script.h"

#include <string>
#include <vector>

struct HeadlessSession {
    // What the display showed at each key read, and at the end.
    std::vector<TextScreen> screens;
    TextScreen last;
    int status = -1;
    int bells = 0;
    // What lcd logs on DOS for each launch: the line's words as the command
    // tail splits them, in LCD_LOG's format, CR LF ended.
    std::string dosLog;
    // What the shell prints after the banner, below it (the launches that
    // did not run); a test sets it.
    std::string afterBanner;
};

// `launches` is what every launch reports (a program that ran, or one that
// could not be started).
HeadlessSession runHeadless(const KeyScript& script, LaunchResult launches = LaunchResult::finished);

// Empty when `shown` looks as `expected`; else what differs, one cell or
// pixel a line.
std::string screenDifferences(const DosScreen& shown, const TextScreen& expected, const DosRun& run);

// Empty when the DAC holds the VGA's default palette (the fixture
// vga-default-palette.txt, as the BIOS loads it).
std::string paletteDifferences(const DosScreen& shown);

// Every screen of `run` against the headless session of the same script,
// its end, its exit code and what lcd received; empty when all agree.
std::string sessionDifferences(const DosRun& run, const HeadlessSession& expected);
