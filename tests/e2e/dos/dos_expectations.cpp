/*
 * Predicts what a DOS session must show by playing the same key script through the shell in this
 * process, and lists how a recorded run departs from that. runHeadless makes the expected side;
 * sessionDifferences walks it in step with the DosRun, hands each pair of screens to
 * screenDifferences and then checks how the program ended. Below that the work splits by mode:
 * text cells go to the oracle shared with the terminal tests, mode 13h to the pixel and palette
 * checks. Each comparison returns a report, and an empty one means agreement, so reports can
 * simply be joined.
 */
#include "e2e/dos/dos_expectations.h"

#include "console/console.h"
#include "console/headless_backend.h"
#include "console/model/cp437.h"
#include "console/model/exit_banner.h"
#include "console/model/vga_palette.h"
#include "core/program_cycle.h"
#include "lcd_simulator.h"
#include "support/cell_look.h"

#include <fstream>
#include <sstream>

namespace {

// The VGA's colours exactly, and Unicode for code page 437.
TerminalCapabilities pcDisplay()
{
    TerminalCapabilities capabilities;
    capabilities.depth = ColourDepth::direct;
    capabilities.utf8 = true;
    return capabilities;
}

// A text cell as the VGA shows it: the attribute's low nibble the ink, the
// high one the paper (with bit 7 bright or blinking: never the shell's).
ShownCell shownCell(std::uint8_t character, std::uint8_t attribute)
{
    // Blank glyphs all become a plain space, so cells that look alike compare alike whichever code
    // was stored. Attribute 0x1F gives ink 15 on paper 1.
    std::string text;
    cp437::appendUtf8(text, isBlankGlyph(character) ? U' ' : cp437::toUnicode(character));
    return {text, vga::paletteColour(attribute & 0x0F), vga::paletteColour(attribute >> 4)};
}

// Compares visibility, place and shape in turn, so one wrong cursor can give several lines. The
// shape counts only when the cursor should be visible; the place counts either way.
std::string cursorDifferences(const DosScreen& shown, const TextScreen& expected)
{
    std::ostringstream report;
    const bool visible = expected.isCursorShown();
    if (shown.isCursorShown() != visible)
        report << "cursor " << (visible ? "shown" : "hidden") << " expected, " << (visible ? "hidden" : "shown")
               << " seen\n";
    // Shown or hidden, it rests where a screen reader should find it.
    if (shown.cursorRow() != expected.restRow() || shown.cursorColumn() != expected.restColumn())
        report << "cursor at " << expected.restRow() << "," << expected.restColumn() << " expected, at "
               << shown.cursorRow() << "," << shown.cursorColumn() << " seen\n";
    if (visible && expected.cursorShape() == CursorShape::block && (shown.header.video.cursorStart & 0x1F) != 0)
        report << "a block cursor expected, lines " << (shown.header.video.cursorStart & 0x1F) << " to "
               << (shown.header.video.cursorEnd & 0x1F) << " seen\n";
    if (visible && expected.cursorShape() == CursorShape::underline && (shown.header.video.cursorStart & 0x1F) < 4)
        report << "an underline cursor expected, lines " << (shown.header.video.cursorStart & 0x1F) << " to "
               << (shown.header.video.cursorEnd & 0x1F) << " seen\n";
    return report.str();
}

// Draws each expected cell from the font the run itself recorded and compares it with the screen.
// Cells are 8 by 8 pixels: cell 2,3 covers x 16 to 23 and y 8 to 15. The first wrong pixel settles
// a cell.
std::string pixelDifferences(const DosScreen& shown, const TextScreen& expected, const DosRun& run)
{
    std::ostringstream report;
    int count = 0;
    for (int row = 1; row <= TextScreen::rows; ++row)
        for (int col = 1; col <= TextScreen::graphicsColumns; ++col) {
            const Cell& cell = expected.shownCell(row, col);
            bool same = true;
            for (int y = 0; y < 8 && same; ++y) {
                // A glyph takes eight bytes, one a pixel row, with bit 7 leftmost: y = 2 of glyph
                // 65 is byte 522.
                const std::uint8_t bits = run.font[static_cast<std::size_t>(cell.glyph) * 8 + y];
                for (int x = 0; x < 8 && same; ++x) {
                    const std::uint8_t want = (bits & (0x80 >> x)) != 0 ? cell.fg : cell.bg;
                    // Both sides are palette indexes, not colours. A changed DAC would go unseen
                    // here, which is why cellDifferences adds paletteDifferences.
                    same = shown.pixel((col - 1) * 8 + x, (row - 1) * 8 + y) == want;
                }
            }
            // The count goes on past 8 while the lines stop: 20 wrong cells give 8 lines and "12
            // more cells differ".
            if (!same && ++count <= 8)
                report << "cell " << row << "," << col << ": glyph " << int(cell.glyph) << " in colour " << int(cell.fg)
                       << " expected, other pixels seen\n";
        }
    if (count > 8)
        report << "... " << count - 8 << " more cells differ\n";
    return report.str();
}

// Splits at runs of blanks, so no word is empty and a blank line gives an empty list.
std::vector<std::string> wordsOf(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

}  // namespace

HeadlessSession runHeadless(const KeyScript& script, LaunchResult launches)
{
    HeadlessSession session;
    HeadlessBackend backend(script);
    backend.failLaunches(launches);
    Console console(backend);
    // ProcessEnded thrown out of the cycle carries the exit status. Should the cycle return
    // without it, status stays at -1.
    try {
        ProgramCycle::run(console);
    } catch (const HeadlessBackend::ProcessEnded& ended) {
        session.status = ended.status;
    }
    for (std::size_t n = 0; n < backend.keysRead(); ++n)
        session.screens.push_back(backend.shownAtKey(n));
    session.last = backend.lastShown();
    session.bells = backend.bells();
    for (const std::string& line : backend.launchedLines()) {
        // Only launches that ran leave a log line; otherwise dosLog stays empty.
        if (launches != LaunchResult::finished)
            break;
        // The command tail is the line after "lcd"; lcd splits it at blanks.
        std::vector<std::string> words = wordsOf(line);
        // Drops the leading "lcd". The line must hold at least one word, as erasing from an empty
        // list is undefined.
        words.erase(words.begin());
        std::string logged = logLine(words);
        // Goes in before the last character, the line feed, so that the line ends in CR LF.
        logged.insert(logged.size() - 1, "\r");
        session.dosLog += logged;
    }
    return session;
}

// Settles the mode first, for the memory of one mode means nothing read as the other; a wrong mode
// is then the whole report. The cursor is left to the callers, because the end of a run has its
// own rule for it.
std::string cellDifferences(const DosScreen& shown, const TextScreen& expected, const DosRun& run)
{
    if (expected.mode() == ScreenMode::graphics) {
        if (!shown.isGraphics())
            return "mode 13h expected, mode " + std::to_string(shown.header.video.mode) + " seen\n";
        return pixelDifferences(shown, expected, run) + paletteDifferences(shown);
    }
    if (shown.header.video.mode != 0x03)
        return "text mode 3 expected, mode " + std::to_string(shown.header.video.mode) + " seen\n";
    std::vector<std::vector<ShownCell>> cells(TextScreen::rows);
    for (int row = 1; row <= TextScreen::rows; ++row)
        for (int col = 1; col <= TextScreen::textColumns; ++col) {
            const auto [character, attribute] = shown.textCell(row, col);
            cells[static_cast<std::size_t>(row - 1)].push_back(shownCell(character, attribute));
        }
    return differences(cells, expected, pcDisplay());
}

// The exit banner names the manual where the build ships it: on DOS the
// text file beside the program.
TextScreen withDosManual(TextScreen screen)
{
    // The row is known by its shape, an M in column 1 and a colon in column 7, as in "Manual:". If
    // no row fits, the screen comes back unchanged.
    for (int row = 1; row <= TextScreen::textAreaBottom; ++row) {
        if (screen.shownCell(row, 1).glyph != 'M' || screen.shownCell(row, 7).glyph != ':')
            continue;
        // The colours must be read before the row is overwritten. The blanks go first so that no
        // tail of a longer old text is left behind the new one.
        const ColourPair colour{screen.shownCell(row, 1).fg, screen.shownCell(row, 1).bg};
        screen.setColour(colour.fg, colour.bg);
        screen.locate(row, 1);
        screen.print(std::string(TextScreen::textColumns - 1, ' '));
        screen.locate(row, 1);
        screen.print("Manual: LCDSHELL.TXT, beside LCDSHELL.EXE.");
    }
    return screen;
}

namespace {

// The screen once the shell has gone: the last picture (with the DOS
// manual in the banner) and below it what the shell printed after it, as
// DOS prints text, in the grey of the cells there.
TextScreen afterTheEnd(const HeadlessSession& session)
{
    TextScreen screen = withDosManual(session.last);
    screen.locate(bannerRowCount(session.last) + 1, 1);
    screen.setColour(7, 0);
    std::string_view text = session.afterBanner;
    // A last line without a line feed still gets its newLine, so the cursor ends on the row under
    // the text: "a\nb" moves it down two rows. sessionDifferences takes the expected cursor row
    // from this.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        screen.print(text.substr(0, end));
        screen.newLine();
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return screen;
}

}  // namespace

std::string screenDifferences(const DosScreen& shown, const TextScreen& expected, const DosRun& run)
{
    const std::string cells = cellDifferences(shown, expected, run);
    return expected.mode() == ScreenMode::text ? cells + cursorDifferences(shown, expected) : cells;
}

std::string paletteDifferences(const DosScreen& shown)
{
    std::ifstream in(LCDSHELL_SOURCE_DIR "/tests/e2e/dos/vga-default-palette.txt");
    std::ostringstream report;
    int entries = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        int index = -1;
        int rgb[3] = {};
        fields >> index >> rgb[0] >> rgb[1] >> rgb[2];
        if (index < 0 || index > 255)
            continue;
        ++entries;
        for (int channel = 0; channel < 3; ++channel) {
            // Three bytes an entry: channel 1 of entry 5 is byte 16.
            const int seen = shown.dac[static_cast<std::size_t>(index * 3 + channel)];
            if (seen != rgb[channel])
                report << "DAC entry " << index << " channel " << channel << ": " << rgb[channel] << " expected, "
                       << seen << " seen\n";
        }
    }
    // Without this count, a fixture that is missing or cut short would compare few entries or none
    // and pass as a match.
    if (entries != 256)
        report << "the palette fixture has " << entries << " entries\n";
    return report.str();
}

// Collects disagreements rather than stopping at the first, except when the run itself had a
// problem, which is then all that is reported.
std::string sessionDifferences(const DosRun& run, const HeadlessSession& expected)
{
    if (!run.problem.empty())
        return run.problem + "\n";
    std::ostringstream report;
    if (run.requests.size() != expected.screens.size())
        report << expected.screens.size() << " key requests expected, " << run.requests.size() << " seen\n";
    // When the numbers differ, the common start is still compared: with 5 requests seen and 7
    // expected, keys 0 to 4 are.
    const std::size_t count = std::min(run.requests.size(), expected.screens.size());
    for (std::size_t n = 0; n < count; ++n) {
        const std::string differs = screenDifferences(run.requests[n], expected.screens[n], run);
        if (!differs.empty())
            report << "at key " << n << ":\n" << differs;
        // A text picture that changed was composed out of sight and shown
        // by flipping pages, never drawn where it could be seen half done.
        const DosScreen& shown = run.requests[n];
        // The expected pictures decide whether a flip was due; the recorded counter, set against
        // its value at the key before, tells whether one came. A change to or from graphics is
        // exempt.
        if (n > 0 && !shown.isGraphics() && !run.requests[n - 1].isGraphics() &&
            expected.screens[n].shownCells() != expected.screens[n - 1].shownCells() &&
            shown.header.counters.pageFlips == run.requests[n - 1].header.counters.pageFlips)
            report << "at key " << n << ": a new picture shown without a page flip\n";
    }
    if (run.exitCode() != expected.status)
        report << "exit code " << expected.status << " expected, " << run.exitCode() << " seen\n";
    // DOS says how a program ended: 0 on its own, 1 by Ctrl-C or Ctrl-Break.
    if (run.ended && run.ended->header.exitCode >> 8 != 0)
        report << "the program did not end on its own (DOS says type " << (run.ended->header.exitCode >> 8) << ")\n";
    if (run.ended) {
        // The last picture stays on page 0 once the shell has gone, the
        // cursor shown below the rows it keeps.
        const DosScreen& end = *run.ended;
        const TextScreen last = afterTheEnd(expected);
        report << cellDifferences(end, last, run);
        // cellDifferences reads from wherever the display starts, so a right picture on another
        // page would satisfy it. Only this check ties the picture to page 0.
        if (end.header.video.displayStart != 0)
            report << "page 0 expected at the end, the display starts at cell " << end.header.video.displayStart
                   << "\n";
        const int row = last.cursorRow();
        if (!end.isCursorShown() || end.cursorRow() != row || end.cursorColumn() != 1)
            report << "the cursor shown at " << row << ",1 expected at the end, "
                   << (end.isCursorShown() ? "shown" : "hidden") << " at " << end.cursorRow() << ","
                   << end.cursorColumn() << " seen\n";
    }
    if (run.lcdLog != expected.dosLog)
        report << "lcd received:\n" << run.lcdLog << "expected:\n" << expected.dosLog;
    if (run.ended && int(run.ended->header.counters.bells) != expected.bells)
        report << expected.bells << " bells expected, " << run.ended->header.counters.bells << " rung\n";
    return report.str();
}
