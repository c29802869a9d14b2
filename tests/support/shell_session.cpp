#include "support/shell_session.h"

#include "support/lcd_free_path.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <sys/wait.h>
#include <vterm_keycodes.h>

// 24-bit colour unless a test asks otherwise, so colours compare exactly.
PtyOptions trueColour()
{
    PtyOptions options;
    // PtySession unsets COLORTERM unless it is named here.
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
    // Resumes behind the inserted text, so a replacement that contains `from` is not replaced
    // again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

// Nothing here waits or takes in output, so the caller must first have taken in the program's last
// bytes; otherwise the screen and transcript still show it running.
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
    // The position is read before the X is printed, since printing moves the cursor on; the X's
    // own cell carries the pen the program left behind.
    const int row = replay.cursorRow();
    const int col = replay.cursorColumn();
    replay.feed("X");
    EXPECT_EQ(replay.fg(row, col), VtermScreen::defaultColour);
    EXPECT_EQ(replay.bg(row, col), VtermScreen::defaultColour);
    EXPECT_FALSE(replay.isBold(row, col));
}

bool typeInOneGo(PtySession& session, std::string_view bytes)
{
    // SIGSTOP cannot be caught or ignored. Waiting for the stop matters: a program still running
    // could read the first bytes before the last are written. It also uses up the stop's status,
    // so a later waitStatus() does not get it.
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
    // ASSERT_TRUE returns from this function when there is no status, so the lines below can
    // dereference it. WEXITSTATUS means something only after WIFEXITED: a program killed by a
    // signal fails here whatever `code` is.
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == code) << "wait status " << *status;
}

void writeWaitingUtility(const std::string& directory)
{
    // The script polls for the file, so a test decides when "display" returns by creating it.
    // Other commands match no case and exit with 0. LCD_TEST_GO has to be set, as an empty name
    // never exists and the loop would not end.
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
    // Takes the place of PtySession's default PATH. An lcd in `directory` is found first, and the
    // ordinary tools still come from the rest.
    options.environment["PATH"] = directory + ":" + lcdFreePath();
    return options;
}

std::unique_ptr<PtySession> startWithWaitingUtility(const ScratchDirectory& scratch)
{
    // The utility is written before the shell starts, so the shell finds it from its first lookup
    // on.
    writeWaitingUtility(scratch.path());
    PtyOptions options = withPathFirst(scratch.path());
    options.environment["LCD_TEST_GO"] = scratch.path() + "/go";
    return startShell(options);
}

#ifdef LCD_SIMULATOR_PATH
PtyOptions withSimulator(const ScratchDirectory& scratch)
{
    // PATH takes directories, so the simulator's own folder goes in front.
    PtyOptions options = withPathFirst(std::filesystem::path(LCD_SIMULATOR_PATH).parent_path());
    options.environment["LCD_STATE"] = scratch.path() + "/state";
    options.environment["LCD_LOG"] = scratch.path() + "/log";
    return options;
}
#endif
