#pragma once

// What a terminal says of itself when asked at start, and what that means
// for the shell: which terminals take REP for any character, draw bold
// bright, go back to the alternate screen quietly or print xterm's ESC
// forms. The key decoder notes the answers (terminal_replies.h); quirksOf()
// says what they mean, and the backend hands that to the presenter whole.

#include "console/vt/terminal_capabilities.h"

#include <string>

// What the terminal has said of itself in answer to the questions asked at
// start (TerminalPresenter::identityQuery). Answers are input, never keys.
struct TerminalAnswers {
    bool primary = false;    // DA1 came; it is asked last, so the rest are in
    int secondaryKind = -1;  // DA2's first parameter (41 for xterm), -1 if none
    std::string version;     // XTVERSION's text, such as "XTerm(354)"
};

// What the presenter does for the terminal it runs in beyond what the entry
// says, each decided on its own from what the terminal said and the entry.
struct TerminalQuirks {
    // REP goes out where a run is shorter so: the entry has it, and the
    // terminal repeats any character with it, not only ASCII (tmux) or
    // nothing (rxvt-unicode) as many do under an entry that has it.
    bool repeat = false;
    // At 8 colours bold ink shows in the bright half, so that a highlight
    // keeps its own paper; many terminals draw it in the normal colours.
    bool boldIsBright = false;
    // The way back to the alternate screen after a launch is ?1047h, which
    // leaves it as it is, rather than a second ?1049h, which clears it
    // first where the terminal is still on it and shows a blank screen
    // before the repaint.
    bool quietReturn = false;
    // The resets of 8-bit controls and of UTF-8 go out in their ESC forms
    // with an intermediate (ESC SP F, ESC % G); a terminal that does not
    // know them may print them ("FG" in rxvt-unicode under xterm's entry).
    bool xtermEscForms = true;
};

// What `answers` mean on a terminal with the entry `entry`. Terminals go by
// their XTVERSION text where they sent one, else by DA2's kind; one that
// said neither is taken for none of those known.
TerminalQuirks quirksOf(const TerminalAnswers& answers, const TerminalCapabilities& entry);

// What the presenter goes by until it is told, and where nobody asks (a
// Windows console): REP wherever the entry has it, bold as bright where the
// capabilities say so, and the entry's own way back and resets.
TerminalQuirks entryQuirks(const TerminalCapabilities& entry);
