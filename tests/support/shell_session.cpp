#include "support/shell_session.h"

#include "console/console.h"
#include "console/cp437.h"
#include "console/headless_backend.h"
#include "console/vga_palette.h"
#include "core/main_menu.h"
#include "core/main_screen.h"
#include "core/program_cycle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

TextScreen exitBanner()
{
    HeadlessBackend backend;
    Console console(backend);
    ProgramCycle::printExitBanner(console);
    return console.screen();
}

namespace {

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

}  // namespace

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
