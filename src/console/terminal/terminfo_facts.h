#pragma once

// What the terminal can do: read from its terminfo entry (through
// unibilium), with the conservative VT100 set where TERM has no entry, and
// whether the locale sends UTF-8. Only facts; the presenter decides what to
// send with them.

#include "console/vt/terminal_capabilities.h"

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

// What the shell uses for `term`: its entry, else the VT100's; COLORTERM
// "truecolor" or "24bit" asks for 24-bit colour whatever the entry says.
// `colourTerm` may be null.
TerminalCapabilities detectCapabilities(const std::string& term, const char* colourTerm, bool utf8);

// Whether the locale sends UTF-8: the codeset the C library names when the
// locale could be set, else the one named in the first set of LC_ALL,
// LC_CTYPE and LANG (a locale that is named but not installed). Any
// argument may be null.
bool localeIsUtf8(const char* setLocale, const char* codeset, const char* lcAll, const char* lcCtype,
                  const char* lang);
