#pragma once

// What a terminal says of itself when asked at start, and what the shell
// knows of the terminals that say it: which take REP for any character,
// which go back to the alternate screen quietly, which print xterm's ESC
// forms. The key decoder fills it in; the backend tells the presenter.

#include <string>

// What the terminal has said of itself in answer to the questions asked at
// start (TerminalPresenter::identityQuery). Answers are input, never keys.
struct TerminalAnswers {
    bool primary = false;     // DA1 came; it is asked last, so the rest are in
    int secondaryKind = -1;   // DA2's first parameter (41 for xterm), -1 if none
    std::string version;      // XTVERSION's text, such as "XTerm(354)"

    // Whether the terminal is one known to repeat any character with REP,
    // not only ASCII (tmux) or nothing (rxvt-unicode) whatever its entry
    // says: xterm, by its XTVERSION or, before it had one, its DA2.
    bool repeatsAnyCharacter() const;
    // Whether the terminal is one known to clear the alternate screen on a
    // second ?1049h while it is already there, and to go to it without
    // clearing with ?1047h: xterm (by XTVERSION or DA2), VTE and
    // rxvt-unicode (by DA2).
    bool switchesQuietlyWith1047() const;
    // Whether the terminal is one known to print the ESC-with-intermediate
    // resets it does not know (ESC SP F, ESC % G) as text: rxvt-unicode, by
    // DA2, run under an xterm entry.
    bool printsXtermEscForms() const;
};
