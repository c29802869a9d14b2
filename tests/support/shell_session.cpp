#include "support/shell_session.h"

#include "console/console.h"
#include "console/cp437.h"
#include "console/headless_backend.h"
#include "console/vga_palette.h"
#include "core/main_menu.h"
#include "core/main_screen.h"
#include "core/program_cycle.h"
#include "support/lcd_free_path.h"
#include "support/processes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include <sys/wait.h>
#include <vterm_keycodes.h>

TextScreen exitBanner()
{
    HeadlessBackend backend;
    Console console(backend);
    ProgramCycle::printExitBanner(console);
    return console.screen();
}

namespace {

// A colour as the emulator reports it: 0xRRGGBB, or on a 256- or 88-colour
// terminal the palette index the program chose (libvterm's colour cube is
// not xterm's, so its RGB would say nothing about the program). With 16 or 8
// colours the emulator's palette is set to the VGA colours in ANSI order.
using SeenColour = long long;

SeenColour expectedColour(ColourDepth depth, int colour)
{
    const std::uint32_t rgb = vga::paletteColour(colour);
    switch (depth) {
    case ColourDepth::indexed256:
        return vga::nearestXtermIndex(rgb);
    case ColourDepth::indexed88:
        return vga::nearestXterm88Index(rgb);
    default:
        return rgb;
    }
}

bool isIndexed(ColourDepth depth)
{
    return depth == ColourDepth::indexed256 || depth == ColourDepth::indexed88;
}

SeenColour shownFg(const VtermScreen& terminal, int row, int col, ColourDepth depth)
{
    return isIndexed(depth) ? terminal.fgIndex(row, col) : terminal.fg(row, col);
}

SeenColour shownBg(const VtermScreen& terminal, int row, int col, ColourDepth depth)
{
    return isIndexed(depth) ? terminal.bgIndex(row, col) : terminal.bg(row, col);
}

std::string describe(SeenColour colour, ColourDepth depth)
{
    if (isIndexed(depth))
        return "colour " + std::to_string(colour);
    char text[16];
    std::snprintf(text, sizeof text, "%06llX", colour);
    return text;
}

// How a terminal shows the VT100 line-drawing stand-in for `glyph` (empty
// when it has none): as libvterm draws that set.
std::string lineDrawingLook(unsigned char glyph)
{
    const char letter = cp437::toLineDrawing(glyph);
    if (letter == 0)
        return {};
    VtermScreen terminal(1, 2);
    terminal.feed(std::string("\x1B(0") + letter + "\x1B(B");
    return terminal.text(1, 1);
}

// Empty when the terminal's cell looks like the virtual screen's: the same
// glyph in the same colours. A full block and a blank in its colour look
// alike, so either will do.
std::string cellProblem(const VtermScreen& terminal, int row, int col, const Cell& cell, ColourDepth depth, bool utf8)
{
    const std::string text = terminal.text(row, col);
    // Without colours only the text is the same; blocks show as shades and
    // reverse video.
    if (depth == ColourDepth::none) {
        if (isBlankGlyph(cell.glyph) || cell.glyph == 0xDB)
            return {};
        std::string glyphText;
        if (utf8)
            cp437::appendUtf8(glyphText, cp437::toUnicode(cell.glyph));
        else
            glyphText = cp437::toAscii(cell.glyph);
        return text == glyphText ? std::string() : "'" + glyphText + "' expected, '" + text + "' shown";
    }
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
    // Without UTF-8, line drawing where the terminal has it.
    if (text != glyphText && !(!utf8 && text == lineDrawingLook(cell.glyph)))
        return "'" + glyphText + "' expected, '" + text + "' shown";
    if (bg != wantBg)
        return "background " + describe(wantBg, depth) + " expected, " + describe(bg, depth) + " shown";
    if (glyphText != " " && fg != wantFg)
        return "foreground " + describe(wantFg, depth) + " expected, " + describe(fg, depth) + " shown";
    return {};
}

}  // namespace

std::string differences(const VtermScreen& terminal, const TextScreen& expected, ColourDepth depth, bool utf8)
{
    std::string report;
    int count = 0;
    // A terminal of 24 rows shows all the shell ever draws.
    const int rows = std::min(TextScreen::rows, terminal.rows());
    for (int row = 1; row <= rows; ++row) {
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
                    bool utf8)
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

std::unique_ptr<PtySession> startShell(PtyOptions options)
{
    return std::make_unique<PtySession>(std::vector<std::string>{LCDSHELL_PATH}, std::move(options));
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

ScratchDirectory::ScratchDirectory()
{
    std::string pattern = testing::TempDir() + "lcdshell-e2e-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr)
        path_ = pattern;
}

ScratchDirectory::~ScratchDirectory()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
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

void pressKeys(PtySession& session, int key, int times)
{
    for (int i = 0; i < times; ++i)
        session.pressKey(key);
}

bool openMenuItem(PtySession& session, int item)
{
    pressKeys(session, VTERM_KEY_DOWN, item - 1);
    if (!waitForPicture(session, mainScreen(item), ColourDepth::direct, "the item highlighted"))
        return false;
    session.pressKey(VTERM_KEY_ENTER);
    return true;
}

bool openValuePrompt(PtySession& session, int item)
{
    return openMenuItem(session, item) &&
           session.waitFor([](const VtermScreen& shown) { return shown.picture(14, 14) == "?"; }, "the value prompt");
}

bool openPanel(PtySession& session, int item, std::string_view label)
{
    return openMenuItem(session, item) &&
           session.waitFor([&](const VtermScreen& shown) { return showsText(shown, label); },
                           "the panel with " + std::string(label));
}

bool openCursorPanel(PtySession& session, bool secondValue)
{
    if (!openPanel(session, 1, "Full Block Cursor"))
        return false;
    if (!secondValue)
        return true;
    session.pressKey(VTERM_KEY_DOWN);
    return session.waitFor([](const VtermScreen& shown) { return shown.bg(11, 41) == 0x0000AAu; },
                           "its second value highlighted");
}

bool openColourPreview(PtySession& session, std::string_view value)
{
    if (!openValuePrompt(session, 7))
        return false;
    session.write(std::string(value) + "\r");
    return session.waitFor([](const VtermScreen& shown) { return showsText(shown, "P r e s s"); },
                           "the colour preview");
}

bool launchFromDisplayPanel(PtySession& session)
{
    if (!openPanel(session, 8, "Simultaneous"))
        return false;
    session.pressKey(VTERM_KEY_ENTER);
    return true;
}

void expectMenuAnswersKeys(PtySession& session)
{
    session.pressKey(VTERM_KEY_DOWN);
    EXPECT_TRUE(waitForPicture(session, mainScreen(2), ColourDepth::direct, "item 2"));
    session.pressKey(VTERM_KEY_UP);
    EXPECT_TRUE(waitForPicture(session, mainScreen(1), ColourDepth::direct, "item 1"));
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

void writeScript(const std::string& path, std::string_view body)
{
    {
        std::ofstream script(path);
        script << "#!/bin/sh\n" << body;
    }
    std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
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

namespace {

std::string hexColour(std::uint32_t colour)
{
    char text[16];
    std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(colour));
    return text;
}

// One cell as the eye sees it, encoded so that equal looks compare equal.
std::string cellLook(const VtermScreen& terminal, int row, int col)
{
    if (terminal.isReverse(row, col))
        return "reversed '" + terminal.text(row, col) + "' in " + hexColour(terminal.fg(row, col)) + " on " +
               hexColour(terminal.bg(row, col));
    const std::string text = terminal.text(row, col);
    if (text == " ")
        return "blank on " + hexColour(terminal.bg(row, col));
    if (text == "\u2588")
        return "blank on " + hexColour(terminal.fg(row, col));
    return "'" + text + "' in " + hexColour(terminal.fg(row, col)) + " on " + hexColour(terminal.bg(row, col));
}

const char cellSeparator = '\x1F';

std::vector<std::string> cellsOf(const std::string& row)
{
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (std::size_t end = row.find(cellSeparator); end != std::string::npos; end = row.find(cellSeparator, start)) {
        cells.push_back(row.substr(start, end - start));
        start = end + 1;
    }
    return cells;
}

}  // namespace

Look lookOf(const VtermScreen& terminal)
{
    Look look;
    for (int row = 1; row <= terminal.rows(); ++row) {
        std::string cells;
        for (int col = 1; col <= terminal.columns(); ++col)
            cells += cellLook(terminal, row, col) + cellSeparator;
        look.rows.push_back(std::move(cells));
    }
    look.cursorVisible = terminal.isCursorVisible();
    if (look.cursorVisible) {
        look.cursorRow = terminal.cursorRow();
        look.cursorColumn = terminal.cursorColumn();
        look.cursorShape = terminal.cursorShape();
    }
    return look;
}

std::string differences(const Look& shown, const Look& expected)
{
    std::string report;
    if (shown.rows.size() != expected.rows.size())
        return std::to_string(shown.rows.size()) + " rows shown, " + std::to_string(expected.rows.size()) +
               " expected\n";
    int count = 0;
    for (std::size_t row = 0; row < shown.rows.size(); ++row) {
        if (shown.rows[row] == expected.rows[row])
            continue;
        const std::vector<std::string> have = cellsOf(shown.rows[row]);
        const std::vector<std::string> want = cellsOf(expected.rows[row]);
        for (std::size_t col = 0; col < std::max(have.size(), want.size()); ++col) {
            const std::string haveCell = col < have.size() ? have[col] : "nothing";
            const std::string wantCell = col < want.size() ? want[col] : "nothing";
            if (haveCell != wantCell && ++count <= 8)
                report += "row " + std::to_string(row + 1) + " col " + std::to_string(col + 1) + ": " + wantCell +
                          " expected, " + haveCell + " shown\n";
        }
    }
    if (count > 8)
        report += "... " + std::to_string(count - 8) + " more cells differ\n";
    if (shown.cursorVisible != expected.cursorVisible || shown.cursorRow != expected.cursorRow ||
        shown.cursorColumn != expected.cursorColumn || shown.cursorShape != expected.cursorShape)
        report += "cursor " + std::string(expected.cursorVisible ? "shown" : "hidden") + " at " +
                  std::to_string(expected.cursorRow) + "," + std::to_string(expected.cursorColumn) + " shape " +
                  std::to_string(expected.cursorShape) + " expected; " +
                  (shown.cursorVisible ? "shown" : "hidden") + " at " + std::to_string(shown.cursorRow) + "," +
                  std::to_string(shown.cursorColumn) + " shape " + std::to_string(shown.cursorShape) + " seen\n";
    return report;
}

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
