#pragma once

// The built shell in a pseudo-terminal for end-to-end tests: started with
// the environment a test names (a colour depth, a PATH with a scripted or
// the bundled lcd first), driven, and checked for how it leaves the
// terminal and what it exits with.

#include "support/pty_session.h"
#include "support/scratch_directory.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// 24-bit colour, so colours compare exactly.
PtyOptions trueColour();
std::unique_ptr<PtySession> startShell(PtyOptions options = trueColour());
// The shell with command-line `arguments`.
std::unique_ptr<PtySession> startShellWith(const std::vector<std::string>& arguments,
                                           PtyOptions options = trueColour());

// 24-bit colour, with `directory` (a scripted lcd's, say) first on PATH.
PtyOptions withPathFirst(const std::string& directory);

// A scripted lcd in `directory`: "lcd display ..." announces itself
// ("lcd display simul: waiting") and waits until the file LCD_TEST_GO names
// exists; anything else returns at once.
void writeWaitingUtility(const std::string& directory);

// A shell with the waiting lcd of writeWaitingUtility() in `scratch` first on
// PATH; creating `scratch`/go lets that utility return.
std::unique_ptr<PtySession> startWithWaitingUtility(const ScratchDirectory& scratch);

#ifdef LCD_SIMULATOR_PATH
// 24-bit colour, with the bundled lcd simulator first on PATH and its state
// (LCD_STATE) and log of command lines (LCD_LOG) in `scratch`: "state" and
// "log".
PtyOptions withSimulator(const ScratchDirectory& scratch);
#endif

// Types `bytes` (less than the terminal's 4 KB of input) while the program
// is stopped, and continues it once all of them are waiting, so that it
// reads them in one go. Then waits, without reading its output, until it
// has read them.
bool typeInOneGo(PtySession& session, std::string_view bytes);

// Checks the terminal is as it was before the shell started: its settings,
// the normal screen, the cursor shown in its usual shape, normal cursor keys,
// no mouse reports and the default colours for whatever is printed next.
void expectTerminalRestored(PtySession& session);

// Checks that the program exited with `code`.
void expectExitStatus(const std::optional<int>& status, int code);
