// The built shell in a pseudo-terminal, its output read by libvterm and
// checked as a user would see it: cells and colours, the terminal's modes
// after it has gone, what reached the utility.

#include "support/pty_session.h"

#include "console/console.h"
#include "console/cp437.h"
#include "console/headless_backend.h"
#include "console/terminal_presenter.h"
#include "console/text_screen.h"
#include "console/vga_palette.h"
#include "core/main_menu.h"
#include "core/main_screen.h"
#include "core/program_cycle.h"
#include "support/picture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <vterm_keycodes.h>

namespace {

using std::chrono::milliseconds;

// Long enough for a frame still on its way to arrive, short enough to wait
// often; only used before reading figures, never before a check.
constexpr milliseconds settled{200};

// The main screen with `selection` highlighted, as the program composes it.
TextScreen mainScreen(int selection)
{
    HeadlessBackend backend;
    Console console(backend);
    MainScreen::compose(console);
    MainMenu::drawItems(console, selection);
    return console.screen();
}

TextScreen exitBanner()
{
    HeadlessBackend backend;
    Console console(backend);
    ProgramCycle::printExitBanner(console);
    return console.screen();
}

// A colour as the emulator reports it: 0xRRGGBB, or on a 256-colour
// terminal the palette index the program chose (libvterm's colour cube is
// not xterm's, so its RGB would say nothing about the program). The Linux
// console's case runs with the emulator's palette set to the VGA colours.
using SeenColour = long long;

SeenColour expectedColour(ColourDepth depth, int colour)
{
    const std::uint32_t rgb = vga::paletteColour(colour);
    return depth == ColourDepth::indexed256 ? vga::nearestXtermIndex(rgb) : rgb;
}

SeenColour shownFg(const VtermScreen& terminal, int row, int col, ColourDepth depth)
{
    return depth == ColourDepth::indexed256 ? terminal.fgIndex(row, col) : terminal.fg(row, col);
}

SeenColour shownBg(const VtermScreen& terminal, int row, int col, ColourDepth depth)
{
    return depth == ColourDepth::indexed256 ? terminal.bgIndex(row, col) : terminal.bg(row, col);
}

std::string describe(SeenColour colour, ColourDepth depth)
{
    if (depth == ColourDepth::indexed256)
        return "colour " + std::to_string(colour);
    char text[16];
    std::snprintf(text, sizeof text, "%06llX", colour);
    return text;
}

bool isBlankGlyph(unsigned char glyph)
{
    return glyph == ' ' || glyph == 0 || glyph == 0xFF;
}

// Empty when the terminal's cell looks like the virtual screen's: the same
// glyph in the same colours. A full block and a blank in its colour look
// alike, so either will do.
std::string cellProblem(const VtermScreen& terminal, int row, int col, const Cell& cell, ColourDepth depth, bool utf8)
{
    const std::string text = terminal.text(row, col);
    const SeenColour wantFg = expectedColour(depth, cell.fg);
    const SeenColour wantBg = expectedColour(depth, cell.bg);
    const SeenColour fg = shownFg(terminal, row, col, depth);
    const SeenColour bg = shownBg(terminal, row, col, depth);
    if (cell.glyph == 0xDB) {
        if ((text == " " && bg == wantFg) || (text == "\u2588" && fg == wantFg))
            return {};
        return "a block of " + describe(wantFg, depth) + " expected, '" + text + "' in " + describe(fg, depth) +
               " on " + describe(bg, depth) + " shown";
    }
    std::string glyphText;
    if (isBlankGlyph(cell.glyph))
        glyphText = " ";
    else if (utf8)
        cp437::appendUtf8(glyphText, cp437::toUnicode(cell.glyph));
    else
        glyphText = cp437::toAscii(cell.glyph);
    if (text != glyphText)
        return "'" + glyphText + "' expected, '" + text + "' shown";
    if (bg != wantBg)
        return "background " + describe(wantBg, depth) + " expected, " + describe(bg, depth) + " shown";
    if (glyphText != " " && fg != wantFg)
        return "foreground " + describe(wantFg, depth) + " expected, " + describe(fg, depth) + " shown";
    return {};
}

std::string differences(const VtermScreen& terminal, const TextScreen& expected, ColourDepth depth, bool utf8)
{
    std::string report;
    int count = 0;
    for (int row = 1; row <= TextScreen::rows; ++row) {
        for (int col = 1; col <= TextScreen::textColumns; ++col) {
            const std::string problem = cellProblem(terminal, row, col, expected.shownCell(row, col), depth, utf8);
            if (!problem.empty() && ++count <= 8)
                report += "row " + std::to_string(row) + " col " + std::to_string(col) + ": " + problem + '\n';
        }
    }
    if (count > 8)
        report += "... " + std::to_string(count - 8) + " more cells differ\n";
    return report;
}

bool waitForPicture(PtySession& session, const TextScreen& expected, ColourDepth depth, std::string_view what,
                    bool utf8 = true)
{
    const bool shown = session.waitFor(
        [&](const VtermScreen& terminal) { return differences(terminal, expected, depth, utf8).empty(); }, what);
    if (!shown)
        ADD_FAILURE() << differences(session.screen(), expected, depth, utf8);
    return shown;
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

std::unique_ptr<PtySession> startShell(PtyOptions options = trueColour())
{
    return std::make_unique<PtySession>(std::vector<std::string>{LCDSHELL_PATH}, std::move(options));
}

void expectTerminalRestored(PtySession& session)
{
    VtermScreen& terminal = session.screen();
    EXPECT_FALSE(terminal.isAltScreen());
    EXPECT_TRUE(terminal.isCursorVisible());
    EXPECT_FALSE(terminal.isApplicationCursorKeys());
    EXPECT_TRUE(sameModes(session.terminalModes(), session.initialModes()))
        << "now:    " << describeModes(session.terminalModes()) << '\n'
        << "before: " << describeModes(session.initialModes());
}

// A directory of its own for a test, removed afterwards.
class ScratchDirectory {
public:
    ScratchDirectory()
    {
        std::string pattern = testing::TempDir() + "lcdshell-e2e-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~ScratchDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string readFile(const std::string& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(EndToEndScreen, ShowsTheMainScreenCellForCellInEachColourDepth)
{
    const auto linuxPalette = [](VtermScreen& terminal) {
        // The console's own colours are the VGA's, in ANSI order.
        const int vgaOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        for (int i = 0; i < 16; ++i)
            terminal.setPaletteColour(i, vga::paletteColour(vgaOfAnsi[i % 8] + (i & 8)));
        terminal.setBoldIsBright(true);
    };
    const struct {
        const char* name;
        std::map<std::string, std::optional<std::string>> environment;
        ColourDepth depth;
        bool utf8;
        std::function<void(VtermScreen&)> setUp;
    } cases[] = {
        {"24-bit colour", {{"COLORTERM", "truecolor"}}, ColourDepth::direct, true, {}},
        {"256 colours", {}, ColourDepth::indexed256, true, {}},
        {"Linux console", {{"TERM", "linux"}}, ColourDepth::linux16, true, linuxPalette},
        {"TERM unset", {{"TERM", std::nullopt}}, ColourDepth::indexed256, true, {}},
        {"a locale without UTF-8", {{"LANG", "C"}, {"LC_ALL", "C"}, {"COLORTERM", "24bit"}}, ColourDepth::direct,
         false, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        PtyOptions options;
        options.environment = row.environment;
        options.setUpScreen = row.setUp;
        auto session = startShell(options);
        ASSERT_TRUE(waitForPicture(*session, mainScreen(1), row.depth, "the main screen", row.utf8));
        EXPECT_TRUE(session->screen().isAltScreen());
        EXPECT_FALSE(session->screen().isCursorVisible());
        session->waitQuiet(settled);
        report((std::string("first frame bytes, ") + row.name).c_str(), static_cast<long long>(session->received()),
               "bytes");
    }
}

TEST(EndToEndMenu, DownAndUpMoveTheHighlight)
{
    auto session = startShell();
    VtermScreen& terminal = session->screen();
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
    session->waitQuiet(settled);

    const std::size_t beforeDown = session->received();
    session->pressKey(VTERM_KEY_DOWN);
    ASSERT_TRUE(waitForPicture(*session, mainScreen(2), ColourDepth::direct, "item 2 highlighted"));
    EXPECT_EQ(terminal.bg(8, 15), 0x00AAAAu);  // "Panel Position" on cyan
    EXPECT_EQ(terminal.bg(7, 15), 0x0000AAu);  // "Select Cursor Size" back on blue
    EXPECT_NE(terminal.picture(22, 22).find("Set display position at top or center."), std::string::npos);
    session->waitQuiet(settled);
    report("one Down key bytes", static_cast<long long>(session->received() - beforeDown), "bytes");

    session->pressKey(VTERM_KEY_UP);
    EXPECT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "item 1 highlighted again"));
}

TEST(EndToEndMenu, IdleMenuUsesNoProcessorAndWritesNothing)
{
    auto session = startShell();
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
    session->waitQuiet(settled);

    const milliseconds before = session->cpuTime();
    const long long wakeUpsBefore = session->wakeUps();
    const std::size_t beforeBytes = session->received();
    // The measurement itself: three seconds of a user reading the menu.
    session->waitQuiet(milliseconds(3000));
    const milliseconds used = session->cpuTime() - before;
    report("CPU time idle in the menu for 3 s", used.count(), "ms");
    report("wake-ups idle in the menu for 3 s", session->wakeUps() - wakeUpsBefore, "times");
    EXPECT_LT(used.count(), 100);
    EXPECT_EQ(session->received(), beforeBytes);
}

TEST(EndToEndExit, EscRestoresTheTerminalAndLeavesTheBanner)
{
    auto session = startShell();
    VtermScreen& terminal = session->screen();
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));

    session->pressKey(VTERM_KEY_ESCAPE);
    const std::optional<int> status = session->waitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;

    expectTerminalRestored(*session);
    const TextScreen banner = exitBanner();
    EXPECT_EQ(terminal.picture(1, 5), picture(banner, 1, 5));
    EXPECT_EQ(terminal.picture(5, 5), "Returning to OS...");
    for (int col = 1; col <= 18; ++col) {
        SCOPED_TRACE(col);
        EXPECT_EQ(terminal.fg(5, col), 0xFFFFFFu);
        EXPECT_EQ(terminal.bg(5, col), 0x000000u);
    }
    EXPECT_EQ(terminal.cursorRow(), 6);
    EXPECT_EQ(terminal.cursorColumn(), 1);
}

TEST(EndToEndSignals, AnEndingOrCrashSignalRestoresTheTerminalAndEndsTheShellByIt)
{
    // Crash signals sent from outside take the same way out as real crashes.
    for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) {
        SCOPED_TRACE(strsignal(signal));
        auto session = startShell();
        ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
        session->sendSignal(signal);
        const std::optional<int> status = session->waitExit();
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << "wait status " << *status;
        expectTerminalRestored(*session);
    }
}

TEST(EndToEndSignals, StopGivesTheTerminalBackAndContinuingRepaints)
{
    auto session = startShell();
    VtermScreen& terminal = session->screen();
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));

    session->sendSignal(SIGTSTP);
    std::optional<int> status = session->waitStatus();
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFSTOPPED(*status) && WSTOPSIG(*status) == SIGTSTP) << "wait status " << *status;
    expectTerminalRestored(*session);

    session->sendSignal(SIGCONT);
    status = session->waitStatus();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFCONTINUED(*status)) << "wait status " << *status;
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen repainted"));
    EXPECT_TRUE(terminal.isAltScreen());
    EXPECT_FALSE(terminal.isCursorVisible());
    EXPECT_EQ(session->terminalModes().c_lflag & (ICANON | ECHO | ISIG), 0u);

    // Keys are read raw again.
    session->pressKey(VTERM_KEY_DOWN);
    EXPECT_TRUE(waitForPicture(*session, mainScreen(2), ColourDepth::direct, "item 2 highlighted"));
    session->pressKey(VTERM_KEY_ESCAPE);
    status = session->waitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
    expectTerminalRestored(*session);
}

TEST(EndToEndSignals, ResizingRepaintsForTheNewSize)
{
    auto session = startShell();
    VtermScreen& terminal = session->screen();
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));

    session->resize(20, 60);
    EXPECT_TRUE(session->waitFor([](const VtermScreen& shown) { return showsText(shown, "80 x 25"); },
                                 "the notice that the terminal is too small"));
    session->resize(30, 100);
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen on a larger terminal"));
    EXPECT_EQ(terminal.picture(26, 30), "\n\n\n\n");
}

TEST(EndToEndSignals, ClosingTheTerminalEndsTheShellAsAHangUp)
{
    auto session = startShell();
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
    session->hangUp();
    const std::optional<int> status = session->waitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) << "wait status " << *status;
}

TEST(EndToEndStart, RefusesToRunWithoutAFullScreenTerminal)
{
    const struct {
        const char* name;
        bool inputFromNull;
        bool outputToPipe;
        const char* term;
    } cases[] = {
        {"standard input not a terminal", true, false, "xterm-256color"},
        {"standard output not a terminal", false, true, "xterm-256color"},
        {"TERM=dumb", false, false, "dumb"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        PtyOptions options;
        options.inputFromNull = row.inputFromNull;
        options.outputToPipe = row.outputToPipe;
        options.errorToPipe = true;
        options.environment["TERM"] = row.term;
        PtySession session({LCDSHELL_PATH}, options);
        const std::optional<int> status = session.waitExit();
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
        const std::string& error = session.pipedError();
        EXPECT_EQ(error.rfind("lcdshell: ", 0), 0u) << error;
        EXPECT_EQ(countOf(error, "\n"), 1u) << error;
        EXPECT_EQ(session.received(), 0u) << session.transcript();
        EXPECT_EQ(session.pipedOutput(), "");
        EXPECT_TRUE(sameModes(session.terminalModes(), session.initialModes()));
    }
}

TEST(EndToEndLaunch, TheUtilityGetsACookedTerminalAndCtrlCReachesOnlyIt)
{
    // A stand-in for the display utility that prompts at the shell's cursor
    // and reads an answer from the terminal.
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path().empty());
    const std::string utility = scratch.path() + "/lcd";
    const std::string log = scratch.path() + "/log";
    {
        std::ofstream script(utility);
        script << "#!/bin/sh\n"
                  "printf '%s\\n' \"$*\" >> \"$LCD_TEST_LOG\"\n"
                  "printf 'lcd %s> ' \"$*\"\n"
                  "read answer || exit 3\n"
                  "printf '%s\\n' \"$answer\" >> \"$LCD_TEST_LOG\"\n";
    }
    chmod(utility.c_str(), 0755);

    PtyOptions options = trueColour();
    options.environment["PATH"] = scratch.path() + ":" + std::getenv("PATH");
    options.environment["LCD_TEST_LOG"] = log;
    auto session = startShell(options);
    VtermScreen& terminal = session->screen();
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));

    // "LCD Border", then "LCD Border ON": the LCD-only bracket of three.
    session->pressKey(VTERM_KEY_DOWN);
    session->pressKey(VTERM_KEY_DOWN);
    ASSERT_TRUE(waitForPicture(*session, mainScreen(3), ColourDepth::direct, "item 3 highlighted"));
    session->pressKey(VTERM_KEY_ENTER);
    ASSERT_TRUE(session->waitFor([](const VtermScreen& shown) { return showsText(shown, "LCD Border ON"); },
                                 "the border panel"));
    session->waitQuiet(settled);
    const std::size_t beforeLaunches = session->received();
    session->pressKey(VTERM_KEY_ENTER);

    ASSERT_TRUE(session->waitFor([](const VtermScreen& shown) { return showsText(shown, "lcd display lcd> "); },
                                 "the first utility's prompt"));
    EXPECT_TRUE(sameModes(session->terminalModes(), session->initialModes()))
        << "while the utility runs: " << describeModes(session->terminalModes());
    EXPECT_TRUE(terminal.isCursorVisible());
    session->write("yes\r");

    ASSERT_TRUE(session->waitFor([](const VtermScreen& shown) { return showsText(shown, "lcd lcdborder on> "); },
                                 "the second utility's prompt"));
    // The terminal sends SIGINT to the whole foreground job; only the
    // utility may die of it.
    session->write("\x03");

    ASSERT_TRUE(session->waitFor([](const VtermScreen& shown) { return showsText(shown, "lcd display simul> "); },
                                 "the third utility's prompt"));
    session->write("done\r");

    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen composed again"));
    EXPECT_FALSE(terminal.isCursorVisible());
    EXPECT_EQ(readFile(log), "display lcd\nyes\nlcdborder on\ndisplay simul\ndone\n");
    session->waitQuiet(settled);
    const std::string_view afterEnter = std::string_view(session->transcript()).substr(beforeLaunches);
    // No frame between the launches: the main screen is painted once, after
    // the third. Every frame sets a background colour.
    const std::size_t firstPrompt = afterEnter.find("lcd display lcd> ");
    const std::size_t lastAnswer = afterEnter.find("done", firstPrompt);
    ASSERT_NE(lastAnswer, std::string_view::npos);
    EXPECT_EQ(afterEnter.substr(firstPrompt, lastAnswer - firstPrompt).find("48;2;"), std::string_view::npos);
    report("bytes from the bracket's Enter to the main screen", static_cast<long long>(afterEnter.size()), "bytes");

    session->pressKey(VTERM_KEY_ESCAPE);
    const std::optional<int> status = session->waitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
}

TEST(EndToEndLaunch, AMissingUtilityIsReportedAndTheShellGoesOn)
{
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path().empty());
    PtyOptions options = trueColour();
    options.environment["PATH"] = scratch.path();
    auto session = startShell(options);
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));

    session->pressKey(VTERM_KEY_DOWN);
    session->pressKey(VTERM_KEY_DOWN);
    ASSERT_TRUE(waitForPicture(*session, mainScreen(3), ColourDepth::direct, "item 3 highlighted"));
    session->pressKey(VTERM_KEY_ENTER);
    ASSERT_TRUE(session->waitFor([](const VtermScreen& shown) { return showsText(shown, "LCD Border ON"); },
                                 "the border panel"));
    const std::size_t beforeLaunches = session->received();
    session->pressKey(VTERM_KEY_ENTER);

    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen composed again"));
    EXPECT_EQ(countOf(std::string_view(session->transcript()).substr(beforeLaunches), "lcdshell: lcd: not found"), 3u);
}
