#pragma once

// Reads the terminal's replies to the questions the shell asks: DECRQM for
// synchronized output and for mouse reports, then DA1, DA2 and XTVERSION
// for who it is (TerminalPresenter::identityQuery). Each reply is a whole
// control sequence or string that the key decoder found to be no key.

#include "console/vt/terminal_answers.h"

#include <string_view>

// What the replies have said so far.
struct TerminalReplies {
    TerminalAnswers identity;         // DA1, DA2 and XTVERSION
    bool synchronizedOutput = false;  // it can draw frames atomically (?2026)
    bool mouseReports = false;        // it has mouse reports (?1000)
};

// Notes what `reply` says in `replies`; anything that answers none of the
// questions changes nothing.
void noteReply(std::string_view reply, TerminalReplies& replies);
