#pragma once

// Helpers for end-to-end tests of the built shell: the pictures the program
// composes, compared cell for cell and colour for colour with what a
// terminal emulator shows, and the small chores around a session.

#include "console/text_screen.h"
#include "console/vt/terminal_presenter.h"
#include "support/picture.h"
#include "support/pty_session.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Long enough for a frame still on its way to arrive, short enough to wait
// often; only used before reading figures, never before a check.
inline constexpr std::chrono::milliseconds settled{200};

TextScreen exitBanner();

// What differs between the emulator's screen and `expected` (empty when
// they look alike), naming at most eight cells.
std::string differences(const VtermScreen& terminal, const TextScreen& expected, ColourDepth depth, bool utf8);

// Waits until the emulator shows `expected`; on failure reports the cells
// that differ.
bool waitForPicture(PtySession& session, const TextScreen& expected, ColourDepth depth, std::string_view what,
                    bool utf8 = true);

bool showsText(const VtermScreen& terminal, std::string_view text);
std::size_t countOf(std::string_view haystack, std::string_view needle);

// Prints a measured figure and records it as a test property.
void report(const char* key, long long value, const char* unit);

// 24-bit colour, so colours compare exactly.
PtyOptions trueColour();
std::unique_ptr<PtySession> startShell(PtyOptions options = trueColour());

// Checks the terminal is as it was before the shell started: its settings,
// the normal screen, the cursor shown in its usual shape, normal cursor keys
// and the default colours for whatever is printed next.
void expectTerminalRestored(PtySession& session);

// A directory of its own for a test, removed afterwards.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string readFile(const std::string& path);

// Waits, without reading the program's output, until `holds` is true;
// false (and a test failure naming `what`) after the session's deadline.
bool waitUntil(const std::function<bool()>& holds, std::string_view what);

// Types `bytes` (less than the terminal's 4 KB of input) while the program
// is stopped, and continues it once all of them are waiting, so that it
// reads them in one go. Then waits, without reading its output, until it
// has read them.
bool typeInOneGo(PtySession& session, std::string_view bytes);

// Presses `key` `times` times.
void pressKeys(PtySession& session, int key, int times);
// From the freshly composed main screen, highlights `item` (1 to 12) and
// confirms it; false, with a test failure, if the highlight never showed.
bool openMenuItem(PtySession& session, int item);
// The same for item 6 or 7, until the value prompt shows.
bool openValuePrompt(PtySession& session, int item);
// The same for an item with a choice panel, until `label` (one of its
// values) shows.
bool openPanel(PtySession& session, int item, std::string_view label);
// From the freshly composed main screen, opens the cursor-size panel (item
// 1) and, with `secondValue`, highlights its second value.
bool openCursorPanel(PtySession& session, bool secondValue = false);
// From the freshly composed main screen, enters `value` at the colour-summing
// prompt until the colour preview shows.
bool openColourPreview(PtySession& session, std::string_view value);
// From the freshly composed main screen, opens the display panel and
// confirms its first value, which launches "lcd display simul" alone.
bool launchFromDisplayPanel(PtySession& session);
// Checks that the main screen still answers keys: Down, then Up.
void expectMenuAnswersKeys(PtySession& session);
// Checks that the program exited with `code`.
void expectExitStatus(const std::optional<int>& status, int code);

// A scripted lcd in `directory`: "lcd display ..." announces itself
// ("lcd display simul: waiting") and waits until the file LCD_TEST_GO names
// exists; anything else returns at once.
void writeWaitingUtility(const std::string& directory);

// Writes an executable /bin/sh script with `body` after its first line.
void writeScript(const std::string& path, std::string_view body);

// 24-bit colour, with `directory` (a scripted lcd's, say) first on PATH.
PtyOptions withPathFirst(const std::string& directory);

// A shell with the waiting lcd of writeWaitingUtility() in `scratch` first on
// PATH; creating `scratch`/go lets that utility return.
std::unique_ptr<PtySession> startWithWaitingUtility(const ScratchDirectory& scratch);

// How the emulator's screen looks to the eye, for comparing two sessions:
// each cell's glyph and colours (a full block as a blank in its colour, a
// blank without its foreground) and the cursor, where it shows.
struct Look {
    std::vector<std::string> rows;
    bool cursorVisible = false;
    int cursorRow = 0;
    int cursorColumn = 0;
    int cursorShape = 0;
};
Look lookOf(const VtermScreen& terminal);
// What differs between two looks (empty when none), naming at most eight
// cells.
std::string differences(const Look& shown, const Look& expected);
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
