#include "support/shell_session.h"

#include "support/lcd_free_path.h"
#include "support/processes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include <sys/wait.h>
#include <vterm_keycodes.h>

TerminalCapabilities sessionTerminal(ColourDepth depth, bool utf8)
{
    TerminalCapabilities capabilities = terminfoCapabilities("xterm-256color").value_or(xtermCapabilities());
    capabilities.depth = depth;
    capabilities.utf8 = utf8;
    return capabilities;
}

bool waitForPicture(PtySession& session, const TextScreen& expected, const TerminalCapabilities& capabilities,
                    std::string_view what)
{
    const bool shown = session.waitFor(
        [&](const VtermScreen& terminal) { return differences(terminal, expected, capabilities).empty(); }, what);
    if (!shown)
        ADD_FAILURE() << differences(session.screen(), expected, capabilities);
    return shown;
}

bool waitForPicture(PtySession& session, const TextScreen& expected, ColourDepth depth, std::string_view what,
                    bool utf8)
{
    return waitForPicture(session, expected, sessionTerminal(depth, utf8), what);
}

bool showsText(const VtermScreen& terminal, std::string_view text)
{
    return terminal.picture(1, terminal.rows()).find(text) != std::string::npos;
}

std::size_t countOf(std::string_view haystack, std::string_view needle)
{
    std::size_t count = 0;
    for (std::size_t at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1))
        ++count;
    return count;
}

void report(const char* key, long long value, const char* unit)
{
    testing::Test::RecordProperty(key, std::to_string(value));
    std::cout << "[ figure   ] " << key << ": " << value << ' ' << unit << std::endl;
}

// 24-bit colour unless a test asks otherwise, so colours compare exactly.
PtyOptions trueColour()
{
    PtyOptions options;
    options.environment["COLORTERM"] = "truecolor";
    return options;
}

std::unique_ptr<PtySession> startShell(PtyOptions options)
{
    return startShellWith({}, std::move(options));
}

std::unique_ptr<PtySession> startShellWith(const std::vector<std::string>& arguments, PtyOptions options)
{
    std::vector<std::string> argv{LCDSHELL_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return std::make_unique<PtySession>(std::move(argv), std::move(options));
}

namespace {

std::string replaced(std::string text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

void expectTerminalRestored(PtySession& session)
{
    VtermScreen& terminal = session.screen();
    EXPECT_FALSE(terminal.isAltScreen());
    EXPECT_TRUE(terminal.isCursorVisible());
    EXPECT_FALSE(terminal.isApplicationCursorKeys());
    EXPECT_FALSE(terminal.isMouseReporting());
    EXPECT_TRUE(sameModes(session.terminalModes(), session.initialModes()))
        << "now:    " << describeModes(session.terminalModes()) << '\n'
        << "before: " << describeModes(session.initialModes());

    // libvterm saves the cursor's visibility, shape and pen on entering the
    // alternate screen and puts them back on leaving it, which xterm does not
    // do for the first two: replayed with a switch that saves nothing, the
    // program has to have put each back itself. The next program's text
    // shows the pen.
    VtermScreen replay(terminal.rows(), terminal.columns());
    replay.feed(replaced(replaced(session.transcript(), "\x1B[?1049h", "\x1B[?47h"), "\x1B[?1049l", "\x1B[?47l"));
    EXPECT_FALSE(replay.isAltScreen());
    EXPECT_TRUE(replay.isCursorVisible());
    EXPECT_EQ(replay.cursorShape(), VTERM_PROP_CURSORSHAPE_BLOCK);
    const int row = replay.cursorRow();
    const int col = replay.cursorColumn();
    replay.feed("X");
    EXPECT_EQ(replay.fg(row, col), VtermScreen::defaultColour);
    EXPECT_EQ(replay.bg(row, col), VtermScreen::defaultColour);
    EXPECT_FALSE(replay.isBold(row, col));
}

bool waitUntil(const std::function<bool()>& holds, std::string_view what)
{
    const auto end = std::chrono::steady_clock::now() + PtySession::deadline;
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= end) {
            ADD_FAILURE() << "timed out waiting for " << what;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool typeInOneGo(PtySession& session, std::string_view bytes)
{
    session.sendSignal(SIGSTOP);
    const std::optional<int> stopped = session.waitStatus();
    if (!stopped || !WIFSTOPPED(*stopped)) {
        ADD_FAILURE() << "the program did not stop";
        return false;
    }
    session.write(bytes);
    // At least: the terminal's own answers (to the shell's question at
    // start) may land in the same input meanwhile.
    if (!waitUntil([&] { return session.unreadInput() >= bytes.size(); }, "the bytes typed ahead"))
        return false;
    session.sendSignal(SIGCONT);
    return waitUntil([&] { return session.unreadInput() == 0; }, "the program to read what was typed");
}

void expectExitStatus(const std::optional<int>& status, int code)
{
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == code) << "wait status " << *status;
}

void writeWaitingUtility(const std::string& directory)
{
    writeScript(directory + "/lcd",
                "case \"$1\" in\n"
                "display)\n"
                "    printf 'lcd %s: waiting\\n' \"$*\"\n"
                "    while [ ! -e \"$LCD_TEST_GO\" ]; do sleep 0.01; done ;;\n"
                "esac\n");
}

PtyOptions withPathFirst(const std::string& directory)
{
    PtyOptions options = trueColour();
    options.environment["PATH"] = directory + ":" + lcdFreePath();
    return options;
}

std::unique_ptr<PtySession> startWithWaitingUtility(const ScratchDirectory& scratch)
{
    writeWaitingUtility(scratch.path());
    PtyOptions options = withPathFirst(scratch.path());
    options.environment["LCD_TEST_GO"] = scratch.path() + "/go";
    return startShell(options);
}

#ifdef LCD_SIMULATOR_PATH
PtyOptions withSimulator(const ScratchDirectory& scratch)
{
    PtyOptions options = withPathFirst(std::filesystem::path(LCD_SIMULATOR_PATH).parent_path());
    options.environment["LCD_STATE"] = scratch.path() + "/state";
    options.environment["LCD_LOG"] = scratch.path() + "/log";
    return options;
}
#endif

bool waitForLook(PtySession& session, const Look& expected, std::string_view what)
{
    const bool shown = session.waitFor(
        [&](const VtermScreen& terminal) { return differences(lookOf(terminal), expected).empty(); }, what);
    if (!shown)
        ADD_FAILURE() << differences(lookOf(session.screen()), expected);
    return shown;
}

const std::vector<JobShell>& jobShells()
{
    static const std::vector<JobShell> shells = {
        {"sh", {"sh", "-i"}},
        {"bash", {"bash", "--norc", "--noprofile", "--noediting", "-i"}},
    };
    return shells;
}

std::unique_ptr<PtySession> startJobShell(const JobShell& shell, PtyOptions options)
{
    options.environment["PS1"] = std::string(jobShellPrompt);
    options.environment["ENV"] = std::nullopt;
    options.environment["MAILCHECK"] = std::nullopt;
    auto session = std::make_unique<PtySession>(shell.argv, std::move(options));
    if (!waitForPrompts(*session, 1, "the shell's prompt"))
        return nullptr;
    return session;
}

bool waitForPrompts(PtySession& shell, std::size_t count, std::string_view what)
{
    return shell.waitFor([&](const VtermScreen&) { return countOf(shell.transcript(), jobShellPrompt) >= count; },
                         what);
}

pid_t runFromJobShell(PtySession& shell, std::string_view suffix)
{
    shell.write(std::string(LCDSHELL_PATH) + std::string(suffix) + "\r");
    pid_t program = -1;
    waitUntil(
        [&] {
            for (const ProcessEntry& child : childrenOf(shell.pid()))
                if (child.name == "lcdshell")
                    program = child.pid;
            return program > 0;
        },
        "the shell started from the job shell");
    return program;
}

void expectJobStatus(PtySession& shell, int code)
{
    const std::string expected = "status=" + std::to_string(code);
    shell.write("echo \"status=$?\"\r");
    EXPECT_TRUE(shell.waitFor([&](const VtermScreen& shown) { return showsText(shown, expected); },
                              "the job's exit status"));
}
