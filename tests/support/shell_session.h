#pragma once

// Helpers for end-to-end tests of the built shell: waiting until a terminal
// emulator shows the picture the program composes, cell for cell as
// support/cell_look.h has it, and the small chores around a session.

#include "console/posix/terminfo_facts.h"
#include "console/model/text_screen.h"
#include "support/cell_look.h"
#include "support/picture.h"
#include "support/pty_session.h"
#include "support/scratch_directory.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

bool showsText(const VtermScreen& terminal, std::string_view text);
std::size_t countOf(std::string_view haystack, std::string_view needle);

// Prints a measured figure and records it as a test property.
void report(const char* key, long long value, const char* unit);

// 24-bit colour, so colours compare exactly.
PtyOptions trueColour();
std::unique_ptr<PtySession> startShell(PtyOptions options = trueColour());
// The shell with command-line `arguments`.
std::unique_ptr<PtySession> startShellWith(const std::vector<std::string>& arguments,
                                           PtyOptions options = trueColour());

// Checks the terminal is as it was before the shell started: its settings,
// the normal screen, the cursor shown in its usual shape, normal cursor keys,
// no mouse reports and the default colours for whatever is printed next.
void expectTerminalRestored(PtySession& session);

// Waits, without reading the program's output, until `holds` is true;
// false (and a test failure naming `what`) after the session's deadline.
bool waitUntil(const std::function<bool()>& holds, std::string_view what);

// Types `bytes` (less than the terminal's 4 KB of input) while the program
// is stopped, and continues it once all of them are waiting, so that it
// reads them in one go. Then waits, without reading its output, until it
// has read them.
bool typeInOneGo(PtySession& session, std::string_view bytes);

// Checks that the program exited with `code`.
void expectExitStatus(const std::optional<int>& status, int code);

// A scripted lcd in `directory`: "lcd display ..." announces itself
// ("lcd display simul: waiting") and waits until the file LCD_TEST_GO names
// exists; anything else returns at once.
void writeWaitingUtility(const std::string& directory);

// 24-bit colour, with `directory` (a scripted lcd's, say) first on PATH.
PtyOptions withPathFirst(const std::string& directory);

// A shell with the waiting lcd of writeWaitingUtility() in `scratch` first on
// PATH; creating `scratch`/go lets that utility return.
std::unique_ptr<PtySession> startWithWaitingUtility(const ScratchDirectory& scratch);

#ifdef LCD_SIMULATOR_PATH
// 24-bit colour, with the bundled lcd simulator first on PATH and its state
// (LCD_STATE) and log of command lines (LCD_LOG) in `scratch`: "state" and
// "log".
PtyOptions withSimulator(const ScratchDirectory& scratch);
#endif

// Waits until the emulator looks like `expected`; on failure reports what
// differs.
bool waitForLook(PtySession& session, const Look& expected, std::string_view what);

// Interactive shells with job control, to run the built shell as a job:
// sh and bash without start-up files, line editing or mail checks.
struct JobShell {
    const char* name;
    std::vector<std::string> argv;
};
const std::vector<JobShell>& jobShells();
// The prompt they show.
inline constexpr std::string_view jobShellPrompt = "jobs$ ";
// Starts `shell` and waits for its first prompt; null, with a test failure,
// if it never shows.
std::unique_ptr<PtySession> startJobShell(const JobShell& shell, PtyOptions options = trueColour());
// Waits until the shell has shown its prompt `count` times in all.
bool waitForPrompts(PtySession& shell, std::size_t count, std::string_view what);
// Types the built shell's name at `shell`'s prompt (with `suffix`, such as
// " &") and returns its pid once it runs; -1, with a test failure, if not.
pid_t runFromJobShell(PtySession& shell, std::string_view suffix = "");
// Asks `shell` for the last status ($?) and checks it is `code`.
void expectJobStatus(PtySession& shell, int code);
