#pragma once

// What the presenter's tests run over and check with: the capability sets of
// real entries, libvterm made to look like the terminal each depth is meant
// for, the check that it shows a screen in the forms its depth sends, the
// capabilities a frame's bytes use, and a few screens to show.

#include "console/model/text_screen.h"
#include "console/vt/terminal_answers.h"
#include "console/vt/terminal_capabilities.h"
#include "support/vterm_screen.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The capability sets a test runs over: real entries from the terminfo
// database, their forms in a locale without UTF-8, and a few sets with
// single capabilities taken away.
struct CapabilitySet {
    std::string name;
    TerminalCapabilities caps;
};
const std::vector<CapabilitySet>& capabilitySets();

// The entry for `term` (a test failure where there is none), and the same
// at another depth.
TerminalCapabilities entry(const std::string& term, bool utf8 = true);
TerminalCapabilities withDepth(TerminalCapabilities caps, ColourDepth depth);

// libvterm made to look like the terminal each depth is meant for: the xterm
// 256- or 88-colour palette (libvterm's own cube differs), or the VGA colours
// as the theme's 16, with bold as bright where 8 colours lean on it.
std::unique_ptr<VtermScreen> terminalFor(const TerminalCapabilities& caps, int rows = 25, int columns = 80);

// Every cell of the terminal: the picture as `screen` shows it, in colours
// the depth sends the way it must, and beyond it the terminal's defaults;
// then the cursor.
void expectShows(const VtermScreen& vt, const TextScreen& screen, const TerminalCapabilities& caps);

// Where the control sequence whose parameters start at `from` ends: its
// final byte, or the end of `bytes` where it is cut short.
std::size_t csiFinal(std::string_view bytes, std::size_t from);

// The capabilities the bytes use that `caps` does not have, by name. The
// resets around a launch and on the way out (`resets`) may also put the
// VT100's character sets back.
std::vector<std::string> lackingCapabilities(std::string_view bytes, const TerminalCapabilities& caps,
                                             bool resets = false);

// The parameters of each SGR in `bytes`, e.g. {"38", "5", "227"}.
std::vector<std::vector<std::string>> sgrParameters(const std::string& bytes);

// `text` at `row`, `col` in the colours `fg` on `bg`; a screen cleared in
// them; and one in graphics mode with blocks, a blank and text about it.
void putText(TextScreen& screen, int row, int col, int fg, int bg, std::string_view text);
TextScreen filled(int fg, int bg);
TextScreen graphicsScreen();

// What the entry alone says, with one quirk as a test sets it.
TerminalQuirks told(const TerminalCapabilities& caps, bool TerminalQuirks::*quirk, bool on);
