#pragma once

// Waiting until the terminal emulator of a session shows what a test
// expects: the picture the program composes, cell for cell as
// support/cell_look.h has it, a look, or a piece of text.

#include "console/model/text_screen.h"
#include "console/vt/terminal_capabilities.h"
#include "support/cell_look.h"
#include "support/pty_session.h"

#include <chrono>
#include <cstddef>
#include <string_view>

// Long enough for a frame still on its way to arrive, short enough to wait
// often: waited for before counting bytes, before reading a figure, and
// before taking a look that a later check compares with, so that each
// sees the whole frame. A check itself waits for its own condition.
inline constexpr std::chrono::milliseconds settled{200};

// The terminal a session has unless a test names another, xterm-256color,
// at `depth`.
TerminalCapabilities sessionTerminal(ColourDepth depth, bool utf8 = true);

// Waits until the emulator shows `expected`; on failure reports the cells
// that differ.
bool waitForPicture(PtySession& session, const TextScreen& expected, const TerminalCapabilities& capabilities,
                    std::string_view what);
// The same on the session's usual terminal at `depth`.
bool waitForPicture(PtySession& session, const TextScreen& expected, ColourDepth depth, std::string_view what,
                    bool utf8 = true);

// Waits until the emulator looks like `expected`; on failure reports what
// differs.
bool waitForLook(PtySession& session, const Look& expected, std::string_view what);

bool showsText(const VtermScreen& terminal, std::string_view text);
std::size_t countOf(std::string_view haystack, std::string_view needle);
