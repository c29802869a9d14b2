/*
 * Supplies the terminals that presented output is tested on and judges the result in two ways.
 * capabilitySets lists named TerminalCapabilities, terminalFor makes a VtermScreen with matching
 * colours, and expectShows compares that emulator with the TextScreen once the output has been fed
 * to it. lackingCapabilities and sgrParameters read the raw bytes instead, since an emulator may
 * well obey a sequence that the described terminal does not have. The remaining helpers make
 * screens to present and terminal quirks to present them with.
 */
#include "support/presenter_terminals.h"

#include "console/model/vga_palette.h"
#include "console/posix/terminfo_facts.h"
#include "support/cell_look.h"
#include "support/terminfo_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

// A missing terminfo entry fails the running test but does not end it: the vt100 set stands in so
// that the caller still has something to work with. UTF-8 is the caller's choice and overrides
// whatever the entry lookup gave.
TerminalCapabilities entry(const std::string& term, bool utf8)
{
    std::optional<TerminalCapabilities> caps = terminfoCapabilities(term);
    EXPECT_TRUE(caps.has_value()) << missingEntryNote(term);
    TerminalCapabilities result = caps.value_or(vt100Capabilities());
    result.utf8 = utf8;
    return result;
}

TerminalCapabilities withDepth(TerminalCapabilities caps, ColourDepth depth)
{
    caps.depth = depth;
    return caps;
}

const std::vector<CapabilitySet>& capabilitySets()
{
    // Built on the first call and shared afterwards, so a failure over a missing entry is reported
    // only in the test that happens to call first.
    static const std::vector<CapabilitySet> sets = [] {
        TerminalCapabilities fewMoves = entry("xterm-256color");
        // Single abilities are switched off in a rich entry, while its colours and everything else
        // stay as they were.
        fewMoves.eraseCharacters = fewMoves.repeat = fewMoves.columnAddress = fewMoves.rowAddress = false;
        fewMoves.relativeMoves = false;
        TerminalCapabilities noEraseLine = entry("xterm-16color");
        noEraseLine.eraseLine = noEraseLine.eraseDisplay = false;
        return std::vector<CapabilitySet>{
            {"24-bit colour", withDepth(entry("xterm-256color"), ColourDepth::direct)},
            {"xterm-256color", entry("xterm-256color")},
            {"xterm-88color", entry("xterm-88color")},
            {"xterm-16color", entry("xterm-16color")},
            {"xterm (8 colours)", entry("xterm")},
            {"linux", entry("linux")},
            {"screen-256color (no bce, ECH, REP)", entry("screen-256color")},
            {"xterm-mono", entry("xterm-mono")},
            {"vt100", entry("vt100")},
            {"unknown terminal", vt100Capabilities()},
            {"xterm-256color without UTF-8", entry("xterm-256color", false)},
            {"xterm (8 colours) without UTF-8", entry("xterm", false)},
            {"linux without UTF-8", entry("linux", false)},
            {"vt100 without UTF-8", entry("vt100", false)},
            {"24-bit colour without bce", withDepth(entry("screen-256color"), ColourDepth::direct)},
            {"no ECH, REP, CHA, VPA or relative moves", fewMoves},
            {"no EL or ED", noEraseLine},
        };
    }();
    return sets;
}

std::unique_ptr<VtermScreen> terminalFor(const TerminalCapabilities& caps, int rows, int columns)
{
    auto vt = std::make_unique<VtermScreen>(rows, columns);
    // Only the colours from 16 up are set for the indexed depths, because formProblems rejects any
    // use of the 16 below them. The two cubes differ, so the same index needs its own table at
    // each depth. Direct colour carries its RGB values itself, and a terminal without colours
    // needs no palette.
    switch (caps.depth) {
    case ColourDepth::indexed256:
        for (int i = 16; i < 256; ++i)
            vt->setPaletteColour(i, vga::xtermColour(i));
        break;
    case ColourDepth::indexed88:
        for (int i = 16; i < 88; ++i)
            vt->setPaletteColour(i, vga::xterm88Colour(i));
        break;
    case ColourDepth::ansi16:
    case ColourDepth::ansi8:
        vt->useVgaTextColours(caps.depth == ColourDepth::ansi8);
        break;
    case ColourDepth::direct:
    case ColourDepth::none:
        break;
    }
    return vt;
}

namespace {

// How each colour was sent, where the cells look right: RGB, an index
// from the fixed cube, or one of the theme's own, and bold only for bright
// ink at 8 colours. Reverse video is for terminals without colours.
std::string formProblems(const VtermScreen& vt, const TerminalCapabilities& caps)
{
    if (caps.depth == ColourDepth::none)
        return {};
    // The terminal may be larger or smaller than the picture; only cells that both have are looked
    // at.
    const int pictureRows = std::min(vt.rows(), TextScreen::rows);
    const int pictureColumns = std::min(vt.columns(), TextScreen::textColumns);
    std::string report;
    int count = 0;
    for (int row = 1; row <= pictureRows; ++row) {
        for (int col = 1; col <= pictureColumns; ++col) {
            // Only a glyph shows its ink.
            const bool inked = vt.text(row, col) != " ";
            const bool bold = vt.isBold(row, col);
            const int bgIndex = vt.bgIndex(row, col);
            // A blank gets -1, so the colour left over for its invisible ink is not held against
            // it.
            const int fgIndex = inked ? vt.fgIndex(row, col) : -1;
            // Holds one problem per cell; a later check overwrites an earlier one.
            std::string problem;
            // At 8 colours a bright block without its glyph is a blank in
            // bold reverse video.
            if (vt.isReverse(row, col) && !(caps.depth == ColourDepth::ansi8 && !inked && bold))
                problem = "reverse video in colour";
            switch (caps.depth) {
            case ColourDepth::direct:
                // An index of 0 or more means the cell was coloured by number, while a colour sent
                // as RGB has a negative one.
                if (bgIndex >= 0 || fgIndex >= 0)
                    problem = "indexed colour in direct mode";
                if (inked && bold)
                    problem = "bold in direct mode";
                break;
            case ColourDepth::indexed256:
            case ColourDepth::indexed88:
                // Below 16 also covers negative values, so a background that was not sent as an
                // index at all is caught here too.
                if (bgIndex < 16 || (inked && fgIndex < 16))
                    problem = "theme colour " + std::to_string(std::min(bgIndex, fgIndex));
                if (inked && bold)
                    problem = "bold with indexed colours";
                break;
            case ColourDepth::ansi16:
                if (bgIndex < 0 || bgIndex > 15 || (inked && (fgIndex < 0 || fgIndex > 15)))
                    problem = "not a theme colour";
                if (inked && bold)
                    problem = "bold with 16 colours";
                break;
            // Backgrounds stop at 7, but ink may reach 15 if the cell is bold. Ink 12 in bold
            // passes, ink 12 without bold is a problem, and ink 4 passes either way.
            case ColourDepth::ansi8:
                // Bold ink shows as the bright half.
                if (bgIndex < 0 || bgIndex > 7 || (inked && (fgIndex < 0 || fgIndex > 15)) ||
                    (inked && fgIndex > 7 && !bold))
                    problem = "not one of the 8 colours";
                break;
            case ColourDepth::none:
                break;
            }
            // Only the first eight bad cells are written out, which keeps the message readable
            // when a whole screen is wrong.
            if (!problem.empty() && ++count <= 8)
                report += "row " + std::to_string(row) + " col " + std::to_string(col) + ": " + problem + '\n';
        }
    }
    return report;
}

}  // namespace

void expectShows(const VtermScreen& vt, const TextScreen& screen, const TerminalCapabilities& caps)
{
    // Both checks are needed: a cell can look right and still have been sent in a form the
    // terminal's depth does not allow. Comparing with an empty string makes gtest print the list
    // of problems.
    EXPECT_EQ(differences(vt, screen, caps), "");
    EXPECT_EQ(formProblems(vt, caps), "");
    EXPECT_EQ(vt.scrolledLines(), 0) << "the terminal scrolled";
    // Graphics mode counts as having no cursor, whatever the screen's own flag says.
    const bool cursor = screen.mode() == ScreenMode::text && screen.isCursorVisible();
    // A terminal that cannot hide its cursor may go on showing it, so visibility is compared only
    // where the capability exists.
    if (caps.hideCursor) {
        EXPECT_EQ(vt.isCursorVisible(), cursor);
    }
    if (cursor) {
        EXPECT_EQ(vt.cursorRow(), screen.cursorRow());
        // The screen's cursor can stand past the last column after a full row, where a terminal's
        // stays on column 80.
        EXPECT_EQ(vt.cursorColumn(), std::min(screen.cursorColumn(), 80));
    }
}

// Finds the byte that ends a CSI sequence, which lies between 0x40 and 0x7E, while parameters and
// intermediates lie below. For "\x1b[12;5H" and from = 2 it returns 6, the H. For a sequence cut
// off before its end it returns the size of the text, which callers must test before indexing.
std::size_t csiFinal(std::string_view bytes, std::size_t from)
{
    while (from < bytes.size() && (bytes[from] < 0x40 || bytes[from] > 0x7E))
        ++from;
    return from;
}

// Scans the bytes once and names what they use that the capabilities do not offer; an empty result
// means nothing was found lacking. With `resets`, SI and ESC ( B are let through on terminals that
// do not declare them, as output that resets a terminal may hold both.
std::vector<std::string> lackingCapabilities(std::string_view bytes, const TerminalCapabilities& caps, bool resets)
{
    std::vector<std::string> lacking;
    // Notes each name once, in the order of first use, however often the bytes repeat it.
    const auto need = [&](bool has, const std::string& what) {
        if (!has && std::find(lacking.begin(), lacking.end(), what) == lacking.end())
            lacking.push_back(what);
    };
    const bool colours = caps.depth != ColourDepth::none;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const char byte = bytes[at];
        // SO and SI count as line drawing only for a terminal whose switch-on string is SO itself.
        if (byte == '\x0e' || (byte == '\x0f' && !resets))
            need(caps.lineDrawingOn == "\x0e", "SO/SI line drawing");
        if (byte != '\x1b' || at + 1 >= bytes.size())
            continue;
        if (resets && bytes.substr(at, 3) == "\x1b(B")
            continue;
        if (bytes[at + 1] == '(' || bytes[at + 1] == ')') {
            // The three bytes must occur in the terminal's own strings. If its switch-on string is
            // ESC ( 0, then that passes, while ESC ) 0 is reported unless another of the strings
            // holds it.
            const std::string declared = caps.lineDrawingEnable + caps.lineDrawingOn + caps.lineDrawingOff;
            need(!caps.lineDrawingOn.empty() && declared.find(bytes.substr(at, 3)) != std::string::npos,
                 "designated line drawing");
            continue;
        }
        if (bytes[at + 1] != '[')
            continue;
        const std::size_t end = csiFinal(bytes, at + 2);
        // A sequence cut off by the end of the bytes has no final byte to judge, so the scan
        // stops.
        if (end == bytes.size())
            break;
        const std::string_view params = bytes.substr(at + 2, end - at - 2);
        // clang-format off
        switch (bytes[end]) {
        case 'X': need(caps.eraseCharacters, "ECH"); break;
        case 'K': need(caps.eraseLine, "EL"); break;
        case 'J': need(caps.eraseDisplay, "ED"); break;
        case 'b': need(caps.repeat, "REP"); break;
        case 'G': need(caps.columnAddress, "CHA"); break;
        case 'd': need(caps.rowAddress, "VPA"); break;
        case 'A': case 'B': case 'C': case 'D': need(caps.relativeMoves, "CUU/CUD/CUF/CUB"); break;
        case 'q':
            // CSI Ps SP q; CSI > 0 q is the XTVERSION question.
            if (params.ends_with(' '))
                need(caps.cursorShape, "DECSCUSR");
            break;
        // Only these two modes are tied to a capability; other modes set or reset here pass
        // without a check.
        case 'h': case 'l':
            if (params == "?25") {
                need(caps.hideCursor, "cursor visibility");
            } else if (params == "?1049") {
                need(caps.alternateScreen, "alternate screen");
            }
            break;
        case 'm': {
            // A private form (xterm's key modes): no SGR.
            if (!params.empty() && params[0] >= 0x3C)
                break;
            // With no parameters at all, as in ESC [ m, the loop below does not run, so a bare
            // reset needs nothing.
            std::stringstream list{std::string(params)};
            for (std::string parameter; std::getline(list, parameter, ';');) {
                // An empty parameter stands for 0, as SGR defines it.
                const int n = parameter.empty() ? 0 : std::stoi(parameter);
                if (n == 38 || n == 48) {
                    std::string form;
                    std::getline(list, form, ';');
                    need(form == "2" ? caps.depth == ColourDepth::direct
                                     : caps.depth == ColourDepth::indexed256 || caps.depth == ColourDepth::indexed88,
                         "extended colour " + form);
                    // Steps over the colour's own numbers: three for RGB, one for an index. In
                    // 38;5;1 the last 1 is a colour, and without the skip it would be taken for
                    // bold.
                    for (int skip = form == "2" ? 3 : 1; skip > 0; --skip)
                        std::getline(list, parameter, ';');
                } else if ((n >= 30 && n <= 37) || (n >= 40 && n <= 47)) {
                    need(colours, "colour");
                } else if ((n >= 90 && n <= 97) || (n >= 100 && n <= 107)) {
                    need(caps.depth == ColourDepth::ansi16, "bright colour");
                } else if (n == 1 || n == 22) {
                    // Bold is accepted only at 8 colours, where it makes ink bright; deeper
                    // terminals have other ways to send a bright colour.
                    need(caps.bold && caps.depth == ColourDepth::ansi8, "bold");
                } else if (n == 7 || n == 27) {
                    need(caps.reverse && (!colours || caps.depth == ColourDepth::ansi8), "reverse video");
                } else {
                    // Of the remaining codes only 0 is accepted, so the default colours 39 and 49
                    // are reported as well.
                    need(n == 0, "SGR " + parameter);
                }
            }
            break;
        }
        default:
            break;
        }
        // clang-format on
        at = end;
    }
    return lacking;
}

// Collects the parameters of each SGR sequence, one list per sequence and in order. "\x1b[1;31m"
// gives "1" and "31", and "\x1b[m" gives an empty list. Cursor moves end in another letter and are
// left out, as are private forms such as "\x1b[>4m", where the scan stops at the '>'.
std::vector<std::vector<std::string>> sgrParameters(const std::string& bytes)
{
    std::vector<std::vector<std::string>> all;
    for (std::size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 2)) {
        std::size_t end = at + 2;
        while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';'))
            ++end;
        if (end == bytes.size() || bytes[end] != 'm')
            continue;
        std::vector<std::string> parameters;
        std::stringstream list(bytes.substr(at + 2, end - at - 2));
        for (std::string parameter; std::getline(list, parameter, ';');)
            parameters.push_back(parameter);
        all.push_back(parameters);
    }
    return all;
}

// Leaves the given colours set and the cursor wherever the print ended, and expectShows goes on to
// compare that cursor position.
void putText(TextScreen& screen, int row, int col, int fg, int bg, std::string_view text)
{
    screen.setColour(fg, bg);
    screen.locate(row, col);
    screen.print(text);
}

TextScreen filled(int fg, int bg)
{
    TextScreen screen;
    screen.setColour(fg, bg);
    screen.clear();
    return screen;
}

TextScreen graphicsScreen()
{
    TextScreen screen;
    // The mode comes before the drawing, because the marks use palette numbers far above 15.
    // expectShows expects no cursor on this screen.
    screen.setGraphicsMode();
    const struct {
        int row, col, colour;
        const char* text;
    } marks[] = {
        // clang-format off
        {1, 1, 4, "\xDB\xDB\xDB"},      // palette red blocks
        {1, 40, 40, "\xDB"},            // last column
        {5, 10, 200, "\xDB x\xDB"},     // a pastel block, a blank, a glyph
        {12, 3, 15, "Hello \x02"},      // text in white
        {24, 1, 100, "\xDB\xDB\xDB\xDB\xDB\xDB"},
        {20, 20, 250, "\xDB"},          // black from the top of the palette
        // clang-format on
    };
    for (const auto& mark : marks) {
        screen.setColour(mark.colour);
        screen.locate(mark.row, mark.col);
        screen.print(mark.text);
    }
    return screen;
}

// Starts from the quirks that the capabilities imply and overrides just the one the member pointer
// selects, so a test can vary a single quirk and keep the rest as they would be.
TerminalQuirks told(const TerminalCapabilities& caps, bool TerminalQuirks::*quirk, bool on)
{
    TerminalQuirks quirks = entryQuirks(caps);
    quirks.*quirk = on;
    return quirks;
}
