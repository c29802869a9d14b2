#pragma once

// What the terminal can do: read from its terminfo entry (through
// unibilium), with the conservative VT100 set where TERM has no entry, and
// whether the locale sends UTF-8. Only facts; the presenter decides what to
// send with them.

#include "console/vt/terminal_capabilities.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The capabilities of xterm-256color as this program uses them (what the
// defaults of TerminalCapabilities say, with xterm's line-drawing set).
TerminalCapabilities xtermCapabilities();

// The VT100's: CUP, EL, ED, SGR 0/1/4/5/7, its line drawing; no colour, no
// ECH or REP, no CHA/VPA, no alternate screen, a cursor that cannot be
// hidden.
TerminalCapabilities vt100Capabilities();

// The entry for `term` in the terminfo database, or nothing when there is
// none (or it cannot be read).
std::optional<TerminalCapabilities> terminfoCapabilities(const std::string& term);

// The longest string the shell takes from an entry; an entry with a longer
// one it uses is refused, so that the restore text has a bound.
inline constexpr std::size_t longestEntryString = 64;

// The environment's say in the colours; each may be null (unset).
struct ColourEnvironment {
    const char* colourTerm = nullptr;     // COLORTERM
    const char* noColour = nullptr;       // NO_COLOR
    const char* screenSession = nullptr;  // STY, set inside GNU screen
};

// What the shell uses for `term`: its entry, else the VT100's. COLORTERM
// "truecolor" or "24bit" raises a colour terminal to 24-bit colour, but
// gives none to an entry without colours and is not believed inside GNU
// screen (TERM screen*, or STY set), which inherits it from the terminal it
// runs in and does not take 38;2/48;2. NO_COLOR set and not empty draws
// without colours whatever the entry says. An entry that is there but
// unusable (not a regular file of an entry's size, strings too long) gives
// the VT100's too, and one line on why in `complaint` where it is not null.
TerminalCapabilities detectCapabilities(const std::string& term, const ColourEnvironment& environment, bool utf8,
                                        std::string* complaint = nullptr);

// Whether the locale's name says that it sends UTF-8, with no need to ask
// the C library: the name setlocale(LC_CTYPE, "") takes (the first set of
// LC_ALL, LC_CTYPE and LANG, else C) names its codeset ("en_US.UTF-8") or
// is C or POSIX, which are ASCII. Empty for a name only the installed
// locale can tell ("en_US", "de_DE@euro"). Any argument may be null.
std::optional<bool> localeNamesUtf8(const char* lcAll, const char* lcCtype, const char* lang);

// Whether the locale sends UTF-8: the codeset the C library names when the
// locale could be set, else the one named in the first set of LC_ALL,
// LC_CTYPE and LANG (a locale that is named but not installed). Any
// argument may be null.
bool localeIsUtf8(const char* setLocale, const char* codeset, const char* lcAll, const char* lcCtype, const char* lang);
