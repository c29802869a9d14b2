#include "console/vt/terminal_presenter.h"

#include "console/model/cp437.h"
#include "console/console.h"
#include "console/headless_backend.h"
#include "console/model/vga_palette.h"
#include "core/main_menu.h"
#include "core/main_screen.h"
#include "dialogs/choice_panel.h"
#include "support/cell_look.h"
#include "support/picture.h"
#include "support/terminfo_directory.h"
#include "support/vterm_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cctype>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The capability sets a test runs over: real entries from the terminfo
// database, their forms in a locale without UTF-8, and a few sets with
// single capabilities taken away.
struct CapabilitySet {
    std::string name;
    TerminalCapabilities caps;
};

TerminalCapabilities entry(const std::string& term, bool utf8 = true)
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

TerminalCapabilities plain(ColourDepth depth, bool utf8 = true, bool backgroundErase = true)
{
    TerminalCapabilities caps = xtermCapabilities();
    caps.depth = depth;
    caps.utf8 = utf8;
    caps.backgroundErase = backgroundErase;
    return caps;
}

const std::vector<CapabilitySet>& capabilitySets()
{
    static const std::vector<CapabilitySet> sets = [] {
        TerminalCapabilities fewMoves = entry("xterm-256color");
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

// libvterm made to look like the terminal each depth is meant for: the xterm
// 256- or 88-colour palette (libvterm's own cube differs), or the VGA colours
// as the theme's 16, with bold as bright where 8 colours lean on it.
std::unique_ptr<VtermScreen> terminalFor(const TerminalCapabilities& caps, int rows = 25, int columns = 80)
{
    auto vt = std::make_unique<VtermScreen>(rows, columns);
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

// How each colour was sent, where the cells look right: RGB, an index
// from the fixed cube, or one of the theme's own, and bold only for bright
// ink at 8 colours. Reverse video is for terminals without colours.
std::string formProblems(const VtermScreen& vt, const TerminalCapabilities& caps)
{
    if (caps.depth == ColourDepth::none)
        return {};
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
            const int fgIndex = inked ? vt.fgIndex(row, col) : -1;
            std::string problem;
            // At 8 colours a bright block without its glyph is a blank in
            // bold reverse video.
            if (vt.isReverse(row, col) && !(caps.depth == ColourDepth::ansi8 && !inked && bold))
                problem = "reverse video in colour";
            switch (caps.depth) {
            case ColourDepth::direct:
                if (bgIndex >= 0 || fgIndex >= 0)
                    problem = "indexed colour in direct mode";
                if (inked && bold)
                    problem = "bold in direct mode";
                break;
            case ColourDepth::indexed256:
            case ColourDepth::indexed88:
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
            case ColourDepth::ansi8:
                // Bold ink shows as the bright half.
                if (bgIndex < 0 || bgIndex > 7 || (inked && (fgIndex < 0 || fgIndex > 15)) ||
                    (inked && fgIndex > 7 && !bold))
                    problem = "not one of the 8 colours";
                break;
            case ColourDepth::none:
                break;
            }
            if (!problem.empty() && ++count <= 8)
                report += "row " + std::to_string(row) + " col " + std::to_string(col) + ": " + problem + '\n';
        }
    }
    return report;
}

// Every cell of the terminal: the picture as `screen` shows it, in colours
// the depth sends the way it must, and beyond it the terminal's defaults;
// then the cursor.
void expectShows(const VtermScreen& vt, const TextScreen& screen, const TerminalCapabilities& caps)
{
    EXPECT_EQ(differences(vt, screen, caps), "");
    EXPECT_EQ(formProblems(vt, caps), "");
    EXPECT_EQ(vt.scrolledLines(), 0) << "the terminal scrolled";
    const bool cursor = screen.mode() == ScreenMode::text && screen.isCursorVisible();
    if (caps.hideCursor) {
        EXPECT_EQ(vt.isCursorVisible(), cursor);
    }
    if (cursor) {
        EXPECT_EQ(vt.cursorRow(), screen.cursorRow());
        EXPECT_EQ(vt.cursorColumn(), std::min(screen.cursorColumn(), 80));
    }
}

// Where the control sequence whose parameters start at `from` ends: its
// final byte, or the end of `bytes` where it is cut short.
std::size_t csiFinal(std::string_view bytes, std::size_t from)
{
    while (from < bytes.size() && (bytes[from] < 0x40 || bytes[from] > 0x7E))
        ++from;
    return from;
}

// The capabilities the bytes use that `caps` does not have, by name. The
// resets around a launch and on the way out (`resets`) may also put the
// VT100's character sets back.
std::vector<std::string> lackingCapabilities(std::string_view bytes, const TerminalCapabilities& caps,
                                             bool resets = false)
{
    std::vector<std::string> lacking;
    const auto need = [&](bool has, const std::string& what) {
        if (!has && std::find(lacking.begin(), lacking.end(), what) == lacking.end())
            lacking.push_back(what);
    };
    const bool colours = caps.depth != ColourDepth::none;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const char byte = bytes[at];
        if (byte == '\x0e' || (byte == '\x0f' && !resets))
            need(caps.lineDrawingOn == "\x0e", "SO/SI line drawing");
        if (byte != '\x1b' || at + 1 >= bytes.size())
            continue;
        if (resets && bytes.substr(at, 3) == "\x1b(B")
            continue;
        if (bytes[at + 1] == '(' || bytes[at + 1] == ')') {
            const std::string declared = caps.lineDrawingEnable + caps.lineDrawingOn + caps.lineDrawingOff;
            need(!caps.lineDrawingOn.empty() && declared.find(bytes.substr(at, 3)) != std::string::npos,
                 "designated line drawing");
            continue;
        }
        if (bytes[at + 1] != '[')
            continue;
        const std::size_t end = csiFinal(bytes, at + 2);
        if (end == bytes.size())
            break;
        const std::string_view params = bytes.substr(at + 2, end - at - 2);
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
            std::stringstream list{std::string(params)};
            for (std::string parameter; std::getline(list, parameter, ';');) {
                const int n = parameter.empty() ? 0 : std::stoi(parameter);
                if (n == 38 || n == 48) {
                    std::string form;
                    std::getline(list, form, ';');
                    need(form == "2" ? caps.depth == ColourDepth::direct
                                     : caps.depth == ColourDepth::indexed256 || caps.depth == ColourDepth::indexed88,
                         "extended colour " + form);
                    for (int skip = form == "2" ? 3 : 1; skip > 0; --skip)
                        std::getline(list, parameter, ';');
                } else if ((n >= 30 && n <= 37) || (n >= 40 && n <= 47)) {
                    need(colours, "colour");
                } else if ((n >= 90 && n <= 97) || (n >= 100 && n <= 107)) {
                    need(caps.depth == ColourDepth::ansi16, "bright colour");
                } else if (n == 1 || n == 22) {
                    need(caps.bold && caps.depth == ColourDepth::ansi8, "bold");
                } else if (n == 7 || n == 27) {
                    need(caps.reverse && (!colours || caps.depth == ColourDepth::ansi8), "reverse video");
                } else {
                    need(n == 0, "SGR " + parameter);
                }
            }
            break;
        }
        default:
            break;
        }
        at = end;
    }
    return lacking;
}

// The parameters of each SGR in `bytes`, e.g. {"38", "5", "227"}.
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
    screen.setGraphicsMode();
    const struct {
        int row, col, colour;
        const char* text;
    } marks[] = {
        {1, 1, 4, "\xDB\xDB\xDB"},      // palette red blocks
        {1, 40, 40, "\xDB"},            // last column
        {5, 10, 200, "\xDB x\xDB"},     // a pastel block, a blank, a glyph
        {12, 3, 15, "Hello \x02"},      // text in white
        {24, 1, 100, "\xDB\xDB\xDB\xDB\xDB\xDB"},
        {20, 20, 250, "\xDB"},          // black from the top of the palette
    };
    for (const auto& mark : marks) {
        screen.setColour(mark.colour);
        screen.locate(mark.row, mark.col);
        screen.print(mark.text);
    }
    return screen;
}

struct FramePair {
    const char* name;
    std::function<TextScreen()> first;  // empty: the second frame is the first
    std::function<TextScreen()> second;
};

const FramePair framePairs[] = {
    {"first frame of the main screen", {}, [] { return mainScreen(1); }},
    {"highlight moves down", [] { return mainScreen(1); }, [] { return mainScreen(2); }},
    {"highlight jumps to the last item", [] { return mainScreen(3); }, [] { return mainScreen(12); }},
    {"one cell changes",
     [] { return mainScreen(1); },
     [] {
         TextScreen screen = mainScreen(1);
         putText(screen, 10, 40, 12, 1, "*");
         return screen;
     }},
    {"text becomes a run of blanks",
     [] {
         TextScreen screen = filled(7, 1);
         putText(screen, 3, 5, 15, 1, "a line of text that will be erased");
         putText(screen, 4, 40, 15, 1, "text that runs to the last column  :-)   x");
         return screen;
     },
     [] { return filled(7, 1); }},
    {"blanks change background",
     [] { return filled(7, 1); },
     [] {
         TextScreen screen = filled(7, 1);
         putText(screen, 6, 1, 7, 4, std::string(80, ' '));
         putText(screen, 7, 30, 7, 2, std::string(20, ' '));
         putText(screen, 8, 79, 7, 5, "  ");
         return screen;
     }},
    {"last column and last row",
     [] { return filled(7, 0); },
     [] {
         TextScreen screen = filled(14, 3);
         putText(screen, 24, 78, 15, 4, "abc");
         return screen;
     }},
    {"full blocks of every colour",
     [] { return filled(7, 0); },
     [] {
         TextScreen screen = filled(7, 0);
         for (int colour = 0; colour < 16; ++colour)
             putText(screen, 2 + colour, 10, colour, 7 - colour % 8, "\xDB\xDB\xDB ok \xB1\xB2");
         return screen;
     }},
    {"every glyph",
     [] { return filled(7, 0); },
     [] {
         TextScreen screen = filled(7, 1);
         for (int glyph = 0; glyph < 256; ++glyph) {
             const char text[] = {static_cast<char>(glyph), 0};
             putText(screen, 2 + glyph / 64, 1 + glyph % 64, 15, 1, std::string_view(text, 1));
         }
         return screen;
     }},
    {"a hidden page is not shown",
     [] { return mainScreen(1); },
     [] {
         TextScreen screen = mainScreen(1);
         screen.setTextMode(2, 1);
         putText(screen, 10, 10, 15, 4, "drawn on the page behind");
         return screen;
     }},
    {"graphics mode", [] { return mainScreen(1); }, graphicsScreen},
    {"graphics cells change",
     graphicsScreen,
     [] {
         TextScreen screen = graphicsScreen();
         screen.setColour(33);
         screen.locate(5, 10);
         screen.print("A\xDB ");
         return screen;
     }},
    {"leaving graphics mode", graphicsScreen, [] { return mainScreen(4); }},
};

// A fresh terminal shown `screen` in one full frame: what the bytes of a
// frame after another must come to as well, the cursor too, which rests in
// the same place even where the terminal cannot hide it.
Look freshLook(const TerminalCapabilities& caps, const TextScreen& screen, int rows = 25, int columns = 80)
{
    TerminalPresenter presenter(caps);
    presenter.resize(rows, columns);
    auto vt = terminalFor(caps, rows, columns);
    vt->feed(presenter.frame(screen));
    return lookOf(*vt);
}

// REP only once the terminal has said it repeats any character; without,
// every frame pair still comes out whole.
TEST(TerminalPresenter, RepeatsOnlyWhereTheTerminalConfirmsIt)
{
    for (const FramePair& pair : framePairs) {
        for (const char* term : {"xterm-256color", "xterm-16color", "xterm"}) {
            SCOPED_TRACE(std::string(pair.name) + ", " + term);
            TerminalCapabilities withoutRepeat = entry(term);
            ASSERT_TRUE(withoutRepeat.repeat);
            TerminalPresenter presenter(withoutRepeat);
            presenter.useRepeat(false);
            withoutRepeat.repeat = false;
            auto vt = terminalFor(withoutRepeat);
            std::string bytes;
            if (pair.first)
                bytes += presenter.frame(pair.first());
            bytes += presenter.frame(pair.second());
            EXPECT_EQ(lackingCapabilities(bytes, withoutRepeat), std::vector<std::string>{});
            vt->feed(bytes);
            EXPECT_EQ(differences(lookOf(*vt), freshLook(withoutRepeat, pair.second())), "");
        }
    }
}

// Feeds `bytes` to `vt` and looks at it before each control sequence, so
// after every erase: the first look with cells in neither `before` nor
// `after`, and where the bytes were, or empty when there was none.
std::string thirdLookOnTheWay(VtermScreen& vt, const std::string& bytes, const Look& before, const Look& after)
{
    std::size_t from = 0;
    for (std::size_t at = bytes.find('\x1b', 1); from < bytes.size(); at = bytes.find('\x1b', at + 1)) {
        const std::size_t to = at == std::string::npos ? bytes.size() : at;
        vt.feed(bytes.substr(from, to - from));
        from = to;
        const std::string third = cellsInNeither(lookOf(vt), before, after);
        if (!third.empty()) {
            const std::size_t shown = std::min<std::size_t>(to, 40);
            return "after byte " + std::to_string(to) + " of " + std::to_string(bytes.size()) + ", which end " +
                   ::testing::PrintToString(bytes.substr(to - shown, shown)) + ":\n" + third;
        }
    }
    return {};
}

// Without synchronized output the terminal shows a frame as it arrives:
// between the menu and the colour preview every cell goes from the one
// screen's look to the other's, never through a third (an erase first).
TEST(TerminalPresenter, WithoutSynchronizedOutputAChangeOfScreenPassesThroughNoThirdLook)
{
    const struct {
        const char* name;
        std::function<TextScreen()> first;
        std::function<TextScreen()> second;
    } changes[] = {
        {"menu to the colour preview", [] { return mainScreen(1); }, graphicsScreen},
        {"colour preview to the menu", graphicsScreen, [] { return mainScreen(4); }},
    };
    for (const auto& change : changes) {
        for (const char* term : {"xterm-256color", "xterm-16color", "xterm", "xterm-mono"}) {
            SCOPED_TRACE(std::string(change.name) + ", " + term);
            const TerminalCapabilities caps = entry(term);
            TerminalPresenter presenter(caps);
            auto vt = terminalFor(caps);
            vt->feed(presenter.frame(change.first()));
            const Look before = lookOf(*vt);
            const std::string bytes = presenter.frame(change.second());
            const Look after = freshLook(caps, change.second());
            EXPECT_EQ(thirdLookOnTheWay(*vt, bytes, before, after), "");
            EXPECT_EQ(differences(lookOf(*vt), after), "");
        }
    }
}

// The same for the repaint after a launch and after a resize: the cells
// go from what the utility left there (or the terminal kept) to the
// picture, never through an erase in the default colours first. Back from
// a launch, a terminal that said it switches quietly (xterm) is sent
// ?1047h, which there leaves the alternate screen as it is when it is
// still on it; libvterm clears it all the same, so here it is left out
// while the emulator is on the alternate screen. Without colours the
// repaint still erases first, to the desktop's normal video.
TEST(TerminalPresenter, WithoutSynchronizedOutputARepaintPassesThroughNoThirdLook)
{
    const struct {
        const char* name;
        int rows, columns;
        bool launch;
    } repaints[] = {
        {"after a launch", 25, 80, true},
        {"after a launch, larger terminal", 30, 100, true},
        {"after a resize to a larger terminal", 30, 100, false},
        {"after a resize to 24 rows", 24, 80, false},
    };
    for (const auto& repaint : repaints) {
        for (const char* term : {"xterm-256color", "xterm-16color", "xterm", "linux"}) {
            SCOPED_TRACE(std::string(repaint.name) + ", " + term);
            const TerminalCapabilities caps = entry(term);
            TerminalPresenter presenter(caps);
            presenter.useQuietReturn(true);
            const int startRows = repaint.launch ? repaint.rows : 25;
            const int startColumns = repaint.launch ? repaint.columns : 80;
            presenter.resize(startRows, startColumns);
            auto vt = terminalFor(caps, startRows, startColumns);
            const TextScreen first = mainScreen(2);
            vt->feed(presenter.start(false));
            vt->feed(presenter.frame(first));
            if (repaint.launch) {
                vt->feed(presenter.handOver(first));
                vt->feed("lcd: border on\r\n\x1b[31mwarning\x1b[m in red\r\n");
                vt->feed(presenter.takeBack());
            } else {
                vt->resize(repaint.rows, repaint.columns);
                presenter.resize(repaint.rows, repaint.columns);
            }
            const Look before = lookOf(*vt);
            const TextScreen second = mainScreen(3);
            std::string bytes = presenter.frame(second);
            const std::string quietReturn = "\x1b[?1047h";
            if (repaint.launch && caps.enterAlternate == "\x1b[?1049h") {
                EXPECT_EQ(bytes.find("\x1b[?1049h"), std::string::npos);
                EXPECT_NE(bytes.find(quietReturn), std::string::npos);
                ASSERT_TRUE(vt->isAltScreen());
                for (std::size_t at = bytes.find(quietReturn); at != std::string::npos; at = bytes.find(quietReturn))
                    bytes.erase(at, quietReturn.size());
            }
            const Look after = freshLook(caps, second, repaint.rows, repaint.columns);
            EXPECT_EQ(thirdLookOnTheWay(*vt, bytes, before, after), "");
            EXPECT_EQ(differences(lookOf(*vt), after), "");
        }
    }
}

// Terminals that have not said they switch quietly (kitty, mlterm and
// alacritty keep the screen on a second ?1049h; alacritty ignores ?1047h)
// go back the entry's way, which also returns from the normal screen.
TEST(TerminalPresenter, TheWayBackAfterALaunchIsTheQuietOneOnlyWhereTheTerminalSaidSo)
{
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "told" : "not told");
        const TerminalCapabilities caps = entry("xterm-256color");
        TerminalPresenter presenter(caps);
        presenter.useQuietReturn(quiet);
        auto vt = terminalFor(caps);
        vt->feed(presenter.start(false));
        vt->feed(presenter.frame(mainScreen(1)));
        vt->feed(presenter.handOver(mainScreen(1)));
        // A curses program leaves the alternate screen on its way out.
        vt->feed("\x1b[?1049l");
        vt->feed(presenter.takeBack());
        const std::string repaint = presenter.frame(mainScreen(2));
        EXPECT_EQ(repaint.find("\x1b[?1047h") != std::string::npos, quiet);
        EXPECT_EQ(repaint.find("\x1b[?1049h") != std::string::npos, !quiet);
        vt->feed(repaint);
        EXPECT_TRUE(vt->isAltScreen());
        expectShows(*vt, mainScreen(2), caps);
    }
}

TEST(TerminalPresenter, SecondFrameShowsTheSecondScreen)
{
    for (const FramePair& pair : framePairs) {
        for (const CapabilitySet& set : capabilitySets()) {
            SCOPED_TRACE(std::string(pair.name) + ", " + set.name);
            const TerminalCapabilities& caps = set.caps;
            TerminalPresenter presenter(caps);
            auto vt = terminalFor(caps);
            std::string bytes;
            if (pair.first)
                bytes += presenter.frame(pair.first());
            vt->feed(bytes);
            const TextScreen second = pair.second();
            const std::string diff = presenter.frame(second);
            vt->feed(diff);
            expectShows(*vt, second, caps);
            EXPECT_EQ(differences(lookOf(*vt), freshLook(caps, second)), "");
            EXPECT_EQ(lackingCapabilities(bytes + diff, caps), std::vector<std::string>{});
            EXPECT_EQ(presenter.frame(second), "") << "an unchanged screen still sent bytes";
        }
    }
}

TEST(TerminalPresenter, PictureSitsTopLeftOfALargerTerminal)
{
    const struct {
        int rows, columns;
    } sizes[] = {{25, 81}, {26, 80}, {40, 120}};
    for (const auto& size : sizes) {
        for (const CapabilitySet& set : capabilitySets()) {
            // Without ED nothing clears what lies beyond the picture.
            if (!set.caps.eraseDisplay)
                continue;
            SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.columns) + " " + set.name);
            TerminalPresenter presenter(set.caps);
            presenter.resize(size.rows, size.columns);
            auto vt = terminalFor(set.caps, size.rows, size.columns);
            // Something in the way beyond the picture, as a shell leaves it.
            vt->feed("\x1b[41mleft over\x1b[" + std::to_string(size.rows) + ";" + std::to_string(size.columns - 3) +
                     "H\x1b[44mmore\x1b[0m");
            vt->feed(presenter.frame(mainScreen(1)));
            vt->feed(presenter.frame(mainScreen(2)));
            expectShows(*vt, mainScreen(2), set.caps);
        }
    }
}

TEST(TerminalPresenter, RandomScreensShowExactly)
{
    std::mt19937 random(20240611);
    const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Mostly glyphs that make runs: blanks, blocks, letters and frame lines.
    const unsigned char common[] = {' ', ' ', ' ', 0xDB, 0xDB, 'a', 'Z', 0xCD, 0xBA, 0x00, 0xFF};
    const auto randomText = [&](int length) {
        std::string text;
        for (int i = 0; i < length; ++i)
            text += static_cast<char>(below(3) == 0 ? below(256) : common[below(sizeof common)]);
        return text;
    };
    const auto randomScreen = [&](const TextScreen* base) {
        TextScreen screen = base != nullptr ? *base : TextScreen{};
        if (below(6) == 0) {
            screen.setGraphicsMode();
            for (int n = below(40); n > 0; --n) {
                screen.setColour(below(256));
                screen.locate(1 + below(24), 1 + below(40));
                screen.print(randomText(1 + below(12)));
            }
            return screen;
        }
        if (base == nullptr || base->mode() == ScreenMode::graphics || below(4) == 0) {
            screen.setTextMode(1, 1);
            screen.setColour(below(16), below(8));
            screen.clear();
        }
        for (int n = below(30); n > 0; --n) {
            screen.setColour(below(16), below(16));
            screen.locate(1 + below(24), 1 + below(80));
            screen.print(randomText(1 + below(below(3) == 0 ? 90 : 10)));
        }
        screen.setCursorVisible(below(2) == 0);
        screen.setCursorShape(below(2) == 0 ? CursorShape::block : CursorShape::underline);
        return screen;
    };
    const struct {
        int rows, columns;
    } sizes[] = {{25, 80}, {24, 80}, {30, 80}, {25, 100}};

    const std::vector<CapabilitySet>& sets = capabilitySets();
    for (int iteration = 0; iteration < 600; ++iteration) {
        const CapabilitySet& set = sets[static_cast<std::size_t>(iteration) % sets.size()];
        TerminalCapabilities caps = set.caps;
        caps.backgroundErase = caps.backgroundErase && below(4) != 0;
        auto size = sizes[below(4)];
        if (!caps.eraseDisplay)
            size = sizes[0];
        SCOPED_TRACE("iteration " + std::to_string(iteration) + " " + set.name +
                     (caps.backgroundErase ? "" : " no-erase") + " " + std::to_string(size.rows) + "x" +
                     std::to_string(size.columns));
        TerminalPresenter presenter(caps);
        presenter.resize(size.rows, size.columns);
        auto vt = terminalFor(caps, size.rows, size.columns);
        const TextScreen first = randomScreen(nullptr);
        const TextScreen second = randomScreen(below(3) == 0 ? nullptr : &first);
        const std::string firstFrame = presenter.frame(first);
        vt->feed(firstFrame);
        const std::string diff = presenter.frame(second);
        vt->feed(diff);
        expectShows(*vt, second, caps);
        EXPECT_EQ(differences(lookOf(*vt), freshLook(caps, second, size.rows, size.columns)), "");
        EXPECT_EQ(lackingCapabilities(firstFrame + diff, caps), std::vector<std::string>{});
        // Without colours SGR 0 is one of the two pens.
        if (first.mode() == second.mode() && caps.depth != ColourDepth::none) {
            for (const auto& sgr : sgrParameters(diff))
                EXPECT_FALSE(sgr.empty() || sgr[0] == "0") << "a frame after the first reset the pen";
        }
        if (::testing::Test::HasFailure())
            break;
    }
}

// How each depth writes colours: only its own forms, never the terminal's
// defaults (39, 49), bold only for bright ink at 8 colours, reverse video
// only without colours, and the pen never reset by a frame that only
// changes cells.
TEST(TerminalPresenter, ColoursAreSentInTheDepthsOwnForm)
{
    for (const CapabilitySet& set : capabilitySets()) {
        SCOPED_TRACE(set.name);
        const ColourDepth depth = set.caps.depth;
        TerminalPresenter presenter(set.caps);
        std::vector<std::string> frames = {presenter.frame(mainScreen(1))};
        for (int selection = 2; selection <= 12; ++selection)
            frames.push_back(presenter.frame(mainScreen(selection)));
        if (depth != ColourDepth::none) {
            for (std::size_t n = 1; n < frames.size(); ++n)
                EXPECT_EQ(frames[n].find("\x1b[0m"), std::string::npos) << "SGR 0 in a diff frame";
        }
        frames.push_back(presenter.frame(graphicsScreen()));
        frames.push_back(presenter.frame(filled(15, 4)));
        for (const std::string& frame : frames) {
            for (const auto& sgr : sgrParameters(frame)) {
                if (sgr.empty() || (sgr.size() == 1 && sgr[0] == "0"))
                    continue;
                for (std::size_t i = 0; i < sgr.size(); ++i) {
                    const std::string& p = sgr[i];
                    if (p == "38" || p == "48") {
                        ASSERT_LT(i + 2, sgr.size());
                        if (depth == ColourDepth::direct) {
                            EXPECT_EQ(sgr[i + 1], "2");
                            i += 4;
                            continue;
                        }
                        EXPECT_TRUE(depth == ColourDepth::indexed256 || depth == ColourDepth::indexed88) << "SGR " << p;
                        EXPECT_EQ(sgr[i + 1], "5");
                        const int index = std::stoi(sgr[i + 2]);
                        EXPECT_GE(index, 16) << "a theme colour";
                        EXPECT_LT(index, depth == ColourDepth::indexed88 ? 88 : 256);
                        i += 2;
                        continue;
                    }
                    const int n = std::stoi(p);
                    const bool dark = (n >= 30 && n <= 37) || (n >= 40 && n <= 47);
                    const bool bright = (n >= 90 && n <= 97) || (n >= 100 && n <= 107);
                    switch (depth) {
                    case ColourDepth::ansi16:
                        EXPECT_TRUE(dark || bright) << "SGR " << p;
                        break;
                    case ColourDepth::ansi8:
                        // 7 and 27 for a bright block without its glyph.
                        EXPECT_TRUE(dark || n == 1 || n == 22 || ((n == 7 || n == 27) && set.caps.reverse))
                            << "SGR " << p;
                        break;
                    case ColourDepth::none:
                        EXPECT_EQ(n, 7) << "SGR " << p;
                        break;
                    default:
                        ADD_FAILURE() << "SGR " << p;
                    }
                }
            }
        }
    }
}

// A full repaint starts from the default pen; it clears the screen first
// only where that shows no blank screen: as the first frame, or where the
// terminal draws a frame at once.
TEST(TerminalPresenter, FullRepaintStartsWithResetAndClearsOnlyWhereNothingShows)
{
    for (bool synchronized : {false, true}) {
        SCOPED_TRACE(synchronized ? "synchronized output" : "no synchronized output");
        const std::string begin = synchronized ? "\x1b[?2026h\x1b[0m" : "\x1b[0m";
        TerminalPresenter presenter(plain(ColourDepth::direct));
        if (synchronized)
            presenter.useSynchronizedOutput();
        EXPECT_EQ(presenter.frame(mainScreen(1)).rfind(begin + "\x1b[2J", 0), 0u) << "the first frame";
        EXPECT_EQ(presenter.frame(mainScreen(2)).find("\x1b[2J"), std::string::npos);
        presenter.start(false);
        EXPECT_EQ(presenter.frame(mainScreen(2)).rfind(begin + "\x1b[2J", 0), 0u) << "the first after start()";
        for (const char* after : {"invalidate()", "resize()"}) {
            if (after == std::string("resize()"))
                presenter.resize(30, 90);
            else
                presenter.invalidate();
            const std::string repaint = presenter.frame(mainScreen(2));
            EXPECT_EQ(repaint.rfind(begin, 0), 0u) << after;
            EXPECT_EQ(repaint.find("\x1b[2J") != std::string::npos, synchronized) << after;
        }
    }
}

struct CursorStep {
    bool visible;
    CursorShape shape;
    int row, col;
    bool pastEnd;  // print up to the last column, leaving the cursor past it
};

TEST(TerminalPresenter, CursorFollowsTheScreen)
{
    const struct {
        const char* name;
        std::vector<CursorStep> steps;
    } cases[] = {
        {"hidden", {{false, CursorShape::underline, 5, 5, false}}},
        {"visible underline", {{true, CursorShape::underline, 5, 7, false}}},
        {"visible block", {{true, CursorShape::block, 24, 1, false}}},
        {"past the end of the row shows on the last column", {{true, CursorShape::underline, 10, 75, true}}},
        {"moves", {{true, CursorShape::underline, 5, 7, false}, {true, CursorShape::underline, 6, 1, false}}},
        {"shape changes", {{true, CursorShape::underline, 5, 7, false}, {true, CursorShape::block, 5, 7, false}}},
        {"shown then hidden", {{true, CursorShape::block, 3, 3, false}, {false, CursorShape::block, 3, 3, false}}},
        {"hidden then shown", {{false, CursorShape::block, 3, 3, false}, {true, CursorShape::underline, 9, 9, false}}},
    };
    for (const CapabilitySet& set : capabilitySets()) {
        const TerminalCapabilities& caps = set.caps;
        for (const auto& testCase : cases) {
            SCOPED_TRACE(std::string(testCase.name) + " " + set.name);
            TerminalPresenter presenter(caps);
            auto vt = terminalFor(caps);
            TextScreen screen = mainScreen(1);
            for (const CursorStep& step : testCase.steps) {
                screen.setColour(15, 1);
                screen.locate(step.row, step.col);
                if (step.pastEnd)
                    screen.print(std::string(static_cast<std::size_t>(81 - step.col), 'x'));
                screen.setCursorVisible(step.visible);
                screen.setCursorShape(step.shape);
                const std::string bytes = presenter.frame(screen);
                vt->feed(bytes);
                expectShows(*vt, screen, caps);
                if (step.visible && caps.cursorShape) {
                    EXPECT_EQ(vt->cursorShape(), step.shape == CursorShape::block ? VTERM_PROP_CURSORSHAPE_BLOCK
                                                                                 : VTERM_PROP_CURSORSHAPE_UNDERLINE);
                }
                EXPECT_EQ(lackingCapabilities(bytes, caps), std::vector<std::string>{});
            }
            // Nothing changed: no cursor sequences either.
            EXPECT_EQ(presenter.frame(screen), "");
        }
    }
}

TextScreen focusedAt(TextScreen screen, int row, int col)
{
    screen.locate(row, col);
    screen.markFocus();
    return screen;
}

// The LCD Border panel over the menu, its second option highlighted.
TextScreen borderPanelAfterDown()
{
    HeadlessBackend backend({keys::down});
    Console console(backend);
    MainScreen::compose(console);
    MainMenu::drawItems(console, 3);
    ChoicePanel::run(console, ChoicePanel::Panel::lcdBorder);
    return backend.shownAtKey(1);
}

// Hidden, the cursor still ends every frame on the focus, where screen
// readers look for it; on a terminal that cannot hide it, it shows there.
TEST(TerminalPresenter, EveryFrameEndsWithTheCursorOnTheFocus)
{
    const struct {
        const char* name;
        std::function<TextScreen()> screen;
        int row, col;
    } steps[] = {
        {"the menu's first frame", [] { return mainScreen(1); }, 7, 15},
        {"Down", [] { return mainScreen(2); }, 8, 15},
        {"Down again", [] { return mainScreen(3); }, 9, 15},
        {"a panel", [] { return choicePanelScreen(3, ChoicePanel::Panel::lcdBorder); }, 11, 41},
        {"Down in the panel", borderPanelAfterDown, 12, 41},
        {"no focus: where the cursor is",
         [] {
             TextScreen screen = filled(7, 1);
             screen.locate(5, 6);
             return screen;
         },
         5, 6},
        {"a graphics cell is two wide", [] { return focusedAt(graphicsScreen(), 5, 10); }, 5, 19},
        {"the menu again", [] { return mainScreen(1); }, 7, 15},
    };
    for (const CapabilitySet& set : capabilitySets()) {
        const TerminalCapabilities& caps = set.caps;
        TerminalPresenter presenter(caps);
        auto vt = terminalFor(caps);
        for (const auto& step : steps) {
            SCOPED_TRACE(std::string(step.name) + ", " + set.name);
            const TextScreen screen = step.screen();
            const std::string bytes = presenter.frame(screen);
            vt->feed(bytes);
            EXPECT_EQ(differences(*vt, screen, caps), "");
            EXPECT_EQ(vt->isCursorVisible(), !caps.hideCursor);
            EXPECT_EQ(vt->cursorRow(), step.row);
            EXPECT_EQ(vt->cursorColumn(), step.col);
            EXPECT_EQ(lackingCapabilities(bytes, caps), std::vector<std::string>{});

            TerminalPresenter fresh(caps);
            auto freshVt = terminalFor(caps);
            freshVt->feed(fresh.frame(screen));
            EXPECT_EQ(freshVt->cursorRow(), step.row) << "a first frame";
            EXPECT_EQ(freshVt->cursorColumn(), step.col) << "a first frame";
        }
    }
}

TEST(TerminalPresenter, AFocusThatMovesAloneSendsOnlyAMove)
{
    for (const CapabilitySet& set : capabilitySets()) {
        SCOPED_TRACE(set.name);
        TerminalPresenter presenter(set.caps);
        auto vt = terminalFor(set.caps);
        TextScreen screen = mainScreen(1);
        vt->feed(presenter.frame(screen));
        screen = focusedAt(screen, 12, 15);
        const std::string moved = presenter.frame(screen);
        vt->feed(moved);
        EXPECT_EQ(vt->cursorRow(), 12);
        EXPECT_EQ(vt->cursorColumn(), 15);
        EXPECT_EQ(moved.find('m'), std::string::npos) << "a pen was sent: " << moved;
        EXPECT_LE(moved.size(), 8u) << moved;
        EXPECT_EQ(presenter.frame(screen), "");
    }
}

TEST(TerminalPresenter, CursorSequencesOnlyWhenTheyChange)
{
    TerminalPresenter presenter(xtermCapabilities());
    TextScreen screen = mainScreen(1);
    screen.setCursorVisible(true);
    screen.locate(5, 10);
    presenter.frame(screen);
    screen.locate(6, 10);
    const std::string moved = presenter.frame(screen);
    EXPECT_EQ(moved.find("?25"), std::string::npos) << moved;
    EXPECT_EQ(moved.find(" q"), std::string::npos) << moved;
    EXPECT_FALSE(moved.empty());
}

TEST(TerminalPresenter, SmallTerminalShowsANoticeUntilItGrows)
{
    const struct {
        int rows, columns;
        const char* notice;
        const char* keys;  // the second row
    } cases[] = {
        {20, 60, "lcdshell needs a terminal of 80 x 24; this one is 60 x 20.",
         "Ctrl-C leaves; other keys do nothing until it is larger."},
        {23, 80, "lcdshell needs a terminal of 80 x 24; this one is 80 x 23.",
         "Ctrl-C leaves; other keys do nothing until it is larger."},
        {25, 79, "lcdshell needs a terminal of 80 x 24; this one is 79 x 25.",
         "Ctrl-C leaves; other keys do nothing until it is larger."},
        {30, 45, "lcdshell needs 80 x 24; this is 45 x 30.", "Ctrl-C leaves; other keys do nothing."},
        {5, 23, "lcdshell needs 80 x 24.", "Ctrl-C leaves."},
        {3, 10, "Needs 80 x", ""},
        {1, 1, "N", nullptr},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(std::to_string(testCase.rows) + "x" + std::to_string(testCase.columns));
        const TerminalCapabilities caps = xtermCapabilities();
        TerminalPresenter presenter(caps);
        auto vt = terminalFor(caps, testCase.rows, testCase.columns);
        if (testCase.columns > 8)
            vt->feed("\x1b[44mold\x1b[42mmore");
        presenter.resize(testCase.rows, testCase.columns);
        EXPECT_TRUE(presenter.isTooSmall());
        TextScreen screen = mainScreen(1);
        screen.setCursorVisible(true);
        vt->feed(presenter.frame(screen));
        EXPECT_EQ(vt->picture(1, 1), testCase.notice);
        if (testCase.keys != nullptr) {
            EXPECT_EQ(vt->picture(2, 2), testCase.keys);
            EXPECT_EQ(vt->picture(3, testCase.rows), std::string(static_cast<std::size_t>(std::max(testCase.rows - 3, 0)), '\n'));
        }
        EXPECT_EQ(vt->bg(1, 1), VtermScreen::defaultColour);
        EXPECT_FALSE(vt->isCursorVisible());
        EXPECT_EQ(vt->scrolledLines(), 0);
        EXPECT_EQ(presenter.frame(mainScreen(2)), "");

        presenter.resize(25, 80);
        EXPECT_FALSE(presenter.isTooSmall());
        vt->resize(25, 80);
        vt->feed(presenter.frame(screen));
        expectShows(*vt, screen, caps);
    }
}

// The shell never draws on row 25, so 24 rows show the whole picture.
TEST(TerminalPresenter, TwentyFourRowsShowThePicture)
{
    for (const CapabilitySet& set : capabilitySets()) {
        SCOPED_TRACE(set.name);
        TerminalPresenter presenter(set.caps);
        presenter.resize(24, 80);
        EXPECT_FALSE(presenter.isTooSmall());
        auto vt = terminalFor(set.caps, 24, 80);
        vt->feed(presenter.frame(mainScreen(1)));
        vt->feed(presenter.frame(mainScreen(5)));
        expectShows(*vt, mainScreen(5), set.caps);
        if (set.caps.utf8) {
            EXPECT_EQ(vt->picture(23, 23), picture(mainScreen(5), 23, 23));
        }
    }
}

// Without colours the picture keeps its structure: the highlight of the menu
// in reverse video and nothing else of its rows, a panel in reverse video
// but its highlight, the desktop solid, the title and the text readable on
// it, and the colour preview in shades of its colours' lightness.
TEST(TerminalPresenter, WithoutColoursReverseVideoAndShadesKeepThePicture)
{
    const TextScreen menu = mainScreen(3);
    const TextScreen panel = choicePanelScreen(1, ChoicePanel::Panel::cursorSize);
    TextScreen preview;
    preview.setGraphicsMode();
    for (int colour : {0, 8, 7, 15}) {
        preview.setColour(colour);
        preview.print("\xDB");
    }
    for (const char* term : {"xterm-mono", "vt100"}) {
        for (bool utf8 : {true, false}) {
            const TerminalCapabilities caps = entry(term, utf8);
            SCOPED_TRACE(std::string(term) + (utf8 ? "" : " without UTF-8"));
            auto vt = terminalFor(caps);
            TerminalPresenter presenter(caps);
            vt->feed(presenter.frame(menu));
            expectShows(*vt, menu, caps);
            const auto reversed = [&](int row, int first, int last) {
                std::string marks;
                for (int col = first; col <= last; ++col)
                    marks += vt->isReverse(row, col) ? 'r' : '.';
                return marks;
            };
            // "LCD Border" highlighted; "Panel Position" and "Graphics Stretching" not.
            EXPECT_EQ(reversed(9, 14, 25), ".rrrrrrrrrr.");
            EXPECT_EQ(reversed(8, 15, 28), "..............");
            EXPECT_EQ(reversed(10, 15, 33), "...................");
            // The title reads as text on a desktop of solid light.
            EXPECT_EQ(vt->text(2, 28), "N");
            EXPECT_FALSE(vt->isReverse(2, 28));
            EXPECT_EQ(vt->text(3, 3), " ");
            EXPECT_TRUE(vt->isReverse(3, 3));

            vt->feed(presenter.frame(panel));
            expectShows(*vt, panel, caps);
            // The panel's body in reverse video over the window; its
            // highlight, "Full Block Cursor", in normal video.
            EXPECT_EQ(reversed(10, 41, 57), std::string(17, '.'));
            EXPECT_EQ(reversed(11, 41, 56), std::string(16, 'r'));

            vt->feed(presenter.frame(preview));
            std::string shades;
            for (int col = 1; col <= 8; col += 2) {
                EXPECT_EQ(vt->text(1, col), vt->text(1, col + 1));
                shades += vt->isReverse(1, col) ? "reverse" : vt->text(1, col);
                shades += '|';
            }
            if (utf8) {
                EXPECT_EQ(shades, " |\u2591|\u2593|reverse|");
            } else {
                EXPECT_EQ(shades.substr(0, 2), " |");
                EXPECT_EQ(shades.substr(shades.size() - 8), "reverse|");
            }
        }
    }
}

// Without colours every region the colours set apart stays apart by video:
// the window, its shadow and the desktop; the panel, its shadow and the
// window under it; and the highlight of the menu and of the panel.
TEST(TerminalPresenter, WithoutColoursEveryRegionStaysApart)
{
    const std::vector<CapabilitySet> sets = {
        {"xterm-mono", entry("xterm-mono")},
        {"xterm-mono without UTF-8", entry("xterm-mono", false)},
        {"vt100", entry("vt100")},
        {"vt100 without UTF-8", entry("vt100", false)},
        {"NO_COLOR on xterm-256color", withDepth(entry("xterm-256color"), ColourDepth::none)},
    };
    for (const CapabilitySet& set : sets) {
        SCOPED_TRACE(set.name);
        for (const TextScreen& screen : {mainScreen(3), choicePanelScreen(1, ChoicePanel::Panel::cursorSize)}) {
            auto vt = terminalFor(set.caps);
            TerminalPresenter presenter(set.caps);
            vt->feed(presenter.frame(screen));
            expectShows(*vt, screen, set.caps);
            EXPECT_EQ(mergedRegions(*vt, screen), "");
        }
        auto vt = terminalFor(set.caps);
        TerminalPresenter presenter(set.caps);
        vt->feed(presenter.frame(choicePanelScreen(1, ChoicePanel::Panel::cursorSize)));
        // The highlighted option against the panel's body beside it and
        // below it.
        EXPECT_NE(vt->isReverse(10, 41), vt->isReverse(10, 40));
        EXPECT_NE(vt->isReverse(10, 41), vt->isReverse(11, 58));
    }
}

// How many blanks `bytes` sends while the entry's line-drawing set is on.
int blanksInLineDrawing(const std::string& bytes, const TerminalCapabilities& caps)
{
    int blanks = 0;
    bool on = false;
    for (std::size_t at = 0; at < bytes.size();) {
        if (!caps.lineDrawingOn.empty() && bytes.compare(at, caps.lineDrawingOn.size(), caps.lineDrawingOn) == 0) {
            on = true;
            at += caps.lineDrawingOn.size();
        } else if (!caps.lineDrawingOff.empty() &&
                   bytes.compare(at, caps.lineDrawingOff.size(), caps.lineDrawingOff) == 0) {
            on = false;
            at += caps.lineDrawingOff.size();
        } else if (bytes[at] == '\x1b' && at + 1 < bytes.size() && bytes[at + 1] == '[') {
            at = csiFinal(bytes, at + 2) + 1;
        } else {
            blanks += on && bytes[at] == ' ' ? 1 : 0;
            ++at;
        }
    }
    return blanks;
}

// At 8 colours every full block (the shadows) is a blank filled by its
// paper, a bright one a bold reversed blank, never a glyph: mlterm draws
// both the line-drawing block and U+2588 smaller than the cell, which
// leaves a grid of seams, and draws neither brighter in bold, while a bold
// reversed blank shows bright there as in xterm. The blank goes outside the
// line-drawing set, in which mlterm draws a reversed blank with seams too.
TEST(TerminalPresenter, AtEightColoursEveryFullBlockIsABlankFilledByItsPaper)
{
    for (const char* term : {"xterm", "mlterm"}) {
        for (bool utf8 : {true, false}) {
            SCOPED_TRACE(std::string(term) + (utf8 ? "" : " without UTF-8"));
            const TerminalCapabilities caps = entry(term, utf8);
            ASSERT_EQ(caps.depth, ColourDepth::ansi8);
            for (const TextScreen& screen : {mainScreen(3), choicePanelScreen(1, ChoicePanel::Panel::cursorSize)}) {
                auto vt = terminalFor(caps);
                TerminalPresenter presenter(caps);
                const std::string bytes = presenter.frame(screen);
                vt->feed(bytes);
                expectShows(*vt, screen, caps);
                EXPECT_EQ(blanksInLineDrawing(bytes, caps), 0);
                int blocks = 0;
                for (int row = 1; row <= TextScreen::rows; ++row) {
                    for (int col = 1; col <= TextScreen::textColumns; ++col) {
                        if (screen.shownCells()[row - 1][col - 1].glyph != cp437::fullBlock)
                            continue;
                        ++blocks;
                        EXPECT_EQ(vt->text(row, col), " ") << "row " << row << " col " << col;
                    }
                }
                EXPECT_GT(blocks, 0);
            }
        }
    }
}

// WCAG's contrast ratio of two colours, 1 to 21.
double contrast(std::uint32_t a, std::uint32_t b)
{
    const auto luminance = [](std::uint32_t rgb) {
        double sum = 0;
        for (const auto& [shift, weight] : {std::pair{16, 0.2126}, std::pair{8, 0.7152}, std::pair{0, 0.0722}}) {
            const double c = static_cast<double>((rgb >> shift) & 0xFF) / 255.0;
            sum += weight * (c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return sum;
    };
    const double x = luminance(a) + 0.05;
    const double y = luminance(b) + 0.05;
    return std::max(x, y) / std::min(x, y);
}

// At 8 colours in a terminal that draws bold in the normal colours, in its
// default palette, the highlight of the menu and of a panel still reads:
// its paper is black. In xterm, which draws bold bright, it keeps its look.
TEST(TerminalPresenter, AtEightColoursTheHighlightReadsWhereBoldIsNotBright)
{
    struct Palette {
        std::string name;
        std::array<std::uint32_t, 16> colours;
        bool boldIsBright;
    };
    const std::vector<Palette> palettes = {
        {"VTE",
         {0x000000, 0xC00000, 0x00C000, 0xC0C000, 0x0000C0, 0xC000C0, 0x00C0C0, 0xC0C0C0, 0x3F3F3F, 0xFF3F3F,
          0x3FFF3F, 0xFFFF3F, 0x3F3FFF, 0xFF3FFF, 0x3FFFFF, 0xFFFFFF},
         false},
        {"kitty",
         {0x000000, 0xCC0403, 0x19CB00, 0xCECB00, 0x0D73CC, 0xCB1ED1, 0x0DCDCD, 0xDDDDDD, 0x767676, 0xF2201F,
          0x23FD00, 0xFFFD00, 0x1A8FFF, 0xFD28FF, 0x14FFFF, 0xFFFFFF},
         false},
        {"alacritty",
         {0x1D1F21, 0xCC6666, 0xB5BD68, 0xF0C674, 0x81A2BE, 0xB294BB, 0x8ABEB7, 0xC5C8C6, 0x666666, 0xD54E53,
          0xB9CA4A, 0xE7C547, 0x7AA6DA, 0xC397D8, 0x70C0B1, 0xEAEAEA},
         false},
    };
    // The first cell of each highlight, and of a glyph beside it.
    struct Highlight {
        std::string name;
        TextScreen screen;
        int row;
        int col;
    };
    const std::vector<Highlight> highlights = {
        {"the menu's", mainScreen(3), 9, 15},
        {"a panel's", choicePanelScreen(1, ChoicePanel::Panel::cursorSize), 10, 41},
    };
    for (const Palette& palette : palettes) {
        for (const Highlight& highlight : highlights) {
            SCOPED_TRACE(palette.name + ", " + highlight.name + " highlight");
            const TerminalCapabilities caps = entry("xterm");
            VtermScreen vt(25, 80);
            for (int i = 0; i < 16; ++i)
                vt.setPaletteColour(i, palette.colours[static_cast<std::size_t>(i)]);
            vt.setBoldIsBright(palette.boldIsBright);
            TerminalPresenter presenter(caps);
            vt.feed(presenter.frame(highlight.screen));
            EXPECT_GE(contrast(vt.fg(highlight.row, highlight.col), vt.bg(highlight.row, highlight.col)), 3.0);
            auto emulated = terminalFor(caps);
            TerminalPresenter again(caps);
            emulated->feed(again.frame(highlight.screen));
            expectShows(*emulated, highlight.screen, caps);
        }
    }
    // xterm, known by its answer, draws bold bright: the highlights keep
    // their cyan and blue paper.
    for (const Highlight& highlight : highlights) {
        SCOPED_TRACE("xterm, " + highlight.name + " highlight");
        TerminalCapabilities caps = entry("xterm");
        caps.boldIsBright = true;
        auto vt = terminalFor(caps);
        TerminalPresenter presenter(caps);
        vt->feed(presenter.frame(highlight.screen));
        expectShows(*vt, highlight.screen, caps);
        EXPECT_EQ(vt->bg(highlight.row, highlight.col), colourAt(highlight.screen, highlight.row, highlight.col).bg == 3
                                                             ? vga::paletteColour(3)
                                                             : vga::paletteColour(1));
    }
}

TEST(TerminalPresenter, GraphicsModeNeedsEightyColumns)
{
    TerminalPresenter presenter(plain(ColourDepth::direct));
    presenter.resize(25, 40);
    auto vt = terminalFor(plain(ColourDepth::direct), 25, 40);
    vt->feed(presenter.frame(graphicsScreen()));
    EXPECT_EQ(vt->picture(1, 1), "lcdshell needs 80 x 24; this is 40 x 25.");
}

}  // namespace

namespace {

// Shows the main screen with the cursor in `shape` at row 14, column 3.
TextScreen withCursor(CursorShape shape)
{
    TextScreen screen = mainScreen(1);
    screen.locate(14, 3);
    screen.setCursorVisible(true);
    screen.setCursorShape(shape);
    return screen;
}

// What the user's shell writes next does not land on the picture: the
// picture has gone (the normal screen, or cleared), or the cursor is below it.
void expectPictureLeftBehind(const VtermScreen& vt)
{
    const bool shown = vt.picture(1, vt.rows()).find("Exit to DOS") != std::string::npos;
    EXPECT_TRUE(!shown || vt.cursorRow() > TextScreen::textAreaBottom) << vt.picture(1, vt.rows());
}

TEST(TerminalPresenter, TakingOverAndPuttingBackLeaveTheTerminalAsItWas)
{
    for (const CapabilitySet& set : capabilitySets()) {
        SCOPED_TRACE(set.name);
        TerminalPresenter presenter(set.caps);
        auto vt = terminalFor(set.caps);
        std::string bytes = presenter.start(true);
        const std::size_t query = bytes.find(TerminalPresenter::synchronizedOutputQuery);
        EXPECT_NE(query, std::string::npos);
        EXPECT_EQ(bytes.find(TerminalPresenter::synchronizedOutputQuery, query + 1), std::string::npos)
            << "asked more than once";
        const std::size_t identity = bytes.find(TerminalPresenter::identityQuery);
        EXPECT_NE(identity, std::string::npos);
        EXPECT_EQ(bytes.find(TerminalPresenter::identityQuery, identity + 1), std::string::npos)
            << "asked more than once";
        bytes += presenter.frame(withCursor(CursorShape::underline));
        EXPECT_EQ(lackingCapabilities(bytes, set.caps), std::vector<std::string>{});
        const std::string restore = presenter.restoreText(presenter.hasChangedCursorShape());
        EXPECT_EQ(lackingCapabilities(restore, set.caps, true), std::vector<std::string>{});
        vt->feed(bytes + restore);
        EXPECT_FALSE(vt->isAltScreen());
        expectPictureLeftBehind(*vt);
        EXPECT_TRUE(vt->isCursorVisible());
        EXPECT_EQ(vt->cursorShape(), VTERM_PROP_CURSORSHAPE_BLOCK);
        const int row = vt->cursorRow();
        const int col = vt->cursorColumn();
        vt->feed("q");
        EXPECT_EQ(vt->text(row, col), "q") << "still in the line-drawing set";
        EXPECT_EQ(vt->fg(row, col), VtermScreen::defaultColour);
        EXPECT_EQ(vt->bg(row, col), VtermScreen::defaultColour);
        EXPECT_FALSE(vt->isBold(row, col));
        EXPECT_FALSE(vt->isReverse(row, col));
    }
}

// The shell's mouse reports are on from the start to every way out, and
// off while a launched program has the terminal; never where the entry
// lacks the mouse (the VT100's) or is the Linux console's.
TEST(TerminalPresenter, MouseReportsOnlyWhileTheShellHasTheTerminal)
{
    for (const CapabilitySet& set : capabilitySets()) {
        const bool expected = set.caps.mouse;
        const std::string name = set.name;
        EXPECT_EQ(expected, name.find("vt100") == std::string::npos && name.find("linux") == std::string::npos &&
                                name != "unknown terminal")
            << name;
        for (const bool leaveWithBanner : {false, true}) {
            SCOPED_TRACE(name + (leaveWithBanner ? ", leaving with the banner" : ", restored"));
            TerminalPresenter presenter(set.caps);
            auto vt = terminalFor(set.caps);
            vt->feed(presenter.start(true) + presenter.frame(mainScreen(1)));
            EXPECT_EQ(vt->mouseMode(), expected ? VTERM_PROP_MOUSE_CLICK : VTERM_PROP_MOUSE_NONE);
            vt->feed(presenter.handOver(mainScreen(1)));
            EXPECT_FALSE(vt->isMouseReporting()) << "the utility gets the terminal without the reports";
            // Where the entry has xterm's modes, whatever a utility left on
            // is reset.
            if (set.caps.xtermModes)
                vt->feed("\x1b[?1003h");
            vt->feed(presenter.takeBack() + presenter.frame(mainScreen(1)));
            EXPECT_EQ(vt->mouseMode(), expected ? VTERM_PROP_MOUSE_CLICK : VTERM_PROP_MOUSE_NONE);
            vt->feed(leaveWithBanner ? presenter.leave(mainScreen(1)) : presenter.restoreText(false));
            EXPECT_FALSE(vt->isMouseReporting());
        }
    }
}

// Where the entry does not say, the shell asks, and turns the reports on
// once the terminal answers that it has them; they are then on and off as
// where the entry says.
TEST(TerminalPresenter, MouseReportsOnceTheTerminalSaysItHasThem)
{
    TerminalCapabilities caps = vt100Capabilities();
    ASSERT_TRUE(caps.askMouse);
    TerminalPresenter presenter(caps);
    auto vt = terminalFor(caps);
    const std::string started = presenter.start(true);
    EXPECT_NE(started.find(TerminalPresenter::mouseQuery), std::string::npos);
    EXPECT_EQ(presenter.start(false).find(TerminalPresenter::mouseQuery), std::string::npos) << "asked once";
    vt->feed(started + presenter.frame(mainScreen(1)));
    EXPECT_FALSE(vt->isMouseReporting());
    const std::string restoreBefore = presenter.restoreText(false);

    vt->feed(presenter.useMouse());
    EXPECT_EQ(vt->mouseMode(), VTERM_PROP_MOUSE_CLICK);
    EXPECT_EQ(presenter.useMouse(), "") << "turned on once";
    vt->feed(presenter.handOver(mainScreen(1)));
    EXPECT_FALSE(vt->isMouseReporting());
    vt->feed(presenter.takeBack());
    EXPECT_EQ(vt->mouseMode(), VTERM_PROP_MOUSE_CLICK);
    // The restore text is fixed before the answer comes, so it turns the
    // reports off in case.
    EXPECT_EQ(presenter.restoreText(false), restoreBefore);
    vt->feed(restoreBefore);
    EXPECT_FALSE(vt->isMouseReporting());

    TerminalPresenter xterm(xtermCapabilities());
    EXPECT_EQ(xterm.start(true).find(TerminalPresenter::mouseQuery), std::string::npos);
    EXPECT_EQ(xterm.useMouse(), "");
}

// A launched program writes where the shell's cursor is; the next one of a
// bracket where the last stopped; and whatever modes they leave on, the
// next frame shows the picture.
TEST(TerminalPresenter, LaunchesFollowOnAndModesLeftOnAreReset)
{
    for (const CapabilitySet& set : capabilitySets()) {
        SCOPED_TRACE(set.name);
        TerminalPresenter presenter(set.caps);
        auto vt = terminalFor(set.caps);
        const TextScreen screen = withCursor(CursorShape::underline);
        vt->feed(presenter.start(false) + presenter.frame(mainScreen(2)));
        vt->feed(presenter.handOver(screen));
        EXPECT_TRUE(vt->isCursorVisible());
        EXPECT_EQ(vt->cursorRow(), 14);
        EXPECT_EQ(vt->cursorColumn(), 3);
        vt->feed("one\r\n\x1b[5;15r\x1b[?6h\x1b[4h\x1b(0\x1b[3;2H");
        const int row = vt->cursorRow();
        const int col = vt->cursorColumn();
        const std::string takenBack = presenter.takeBack();
        vt->feed(takenBack);
        if (set.caps.hideCursor) {
            EXPECT_FALSE(vt->isCursorVisible());
        }
        EXPECT_EQ(vt->cursorRow(), row) << "resets that move the cursor wait for the frame";
        vt->feed(presenter.handOver(screen));
        EXPECT_EQ(vt->cursorRow(), row);
        EXPECT_EQ(vt->cursorColumn(), col);
        vt->feed("two");
        vt->feed(presenter.takeBack());
        const TextScreen after = mainScreen(1);
        vt->feed(presenter.frame(after));
        expectShows(*vt, after, set.caps);
        EXPECT_EQ(lackingCapabilities(takenBack, set.caps, true), std::vector<std::string>{});
    }
}

// The terminal lost what came after a hand-over (the take-back and the
// frame after it, flushed for an interrupt key): what is sent again gives
// it the picture, the hidden cursor and the shell's mouse reports.
TEST(TerminalPresenter, WhatTheTerminalLostAfterALaunchIsSentAgain)
{
    for (const CapabilitySet& set : capabilitySets()) {
        SCOPED_TRACE(set.name);
        TerminalPresenter presenter(set.caps);
        auto vt = terminalFor(set.caps);
        vt->feed(presenter.start(false) + presenter.frame(mainScreen(2)));
        vt->feed(presenter.handOver(mainScreen(2)));
        vt->feed("lcd: border on\r\n");
        const bool mouse = vt->isMouseReporting();
        const std::string lost = presenter.takeBack() + presenter.frame(mainScreen(1));
        EXPECT_FALSE(lost.empty());
        vt->feed(presenter.resendLost() + presenter.frame(mainScreen(1)));
        // The cursor hidden too: the main screen shows none.
        expectShows(*vt, mainScreen(1), set.caps);
        EXPECT_EQ(vt->isMouseReporting(), set.caps.mouse);
        EXPECT_FALSE(mouse) << "the utility had the terminal's own mouse";
    }
}

// Control bytes spelled out, for a trace.
std::string printable(std::string_view bytes)
{
    std::string out;
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        if (code == 0x1b)
            out += "ESC ";
        else if (code < 0x20 || code >= 0x7f)
            out += "\\x" + std::string(1, "0123456789abcdef"[code >> 4]) + "0123456789abcdef"[code & 15] + ' ';
        else
            out += byte;
    }
    return out;
}

// linux-16color says bright ink is bold and bright paper blink: every
// colour goes out as its setaf and setab send it, never as SGR 90-107.
TEST(TerminalPresenter, SixteenColoursGoOutAsTheEntrySendsThem)
{
    const TerminalCapabilities caps = entry("linux-16color");
    ASSERT_EQ(caps.depth, ColourDepth::ansi16);
    TextScreen blocks = filled(7, 0);
    for (int colour = 0; colour < 16; ++colour)
        putText(blocks, 2 + colour, 10, colour, colour % 8, "\xDB\xDB ok");
    TerminalPresenter presenter(caps);
    std::string bytes = presenter.frame(mainScreen(1));
    bytes += presenter.frame(blocks);
    bool brightPaper = false;
    for (const std::vector<std::string>& parameters : sgrParameters(bytes)) {
        for (const std::string& parameter : parameters) {
            const int n = parameter.empty() ? 0 : std::stoi(parameter);
            EXPECT_TRUE(n == 0 || n == 1 || n == 22 || n == 5 || n == 25 || (n >= 30 && n <= 37) ||
                        (n >= 40 && n <= 47))
                << "SGR " << n;
            brightPaper = brightPaper || n == 5;
        }
    }
    EXPECT_TRUE(brightPaper);
}

// What a utility may leave changed on xterm, and how the user would notice
// it: each must be undone by the frame after the take-back, and again by
// the restore text, as if the shell had been ended by a signal.
TEST(TerminalPresenter, TakingBackAndRestoringUndoWhatAUtilityLeft)
{
    const struct {
        const char* name;
        const char* left;
        std::function<bool(VtermScreen&)> undone;
    } cases[] = {
        {"left and right margins", "\x1b[?69h\x1b[20;60s",
         [](VtermScreen& vt) {
             vt.feed("\x1b[5;59HABCD");
             return vt.text(5, 62) == "D";
         }},
        {"8-bit controls", "\x1b G", [](VtermScreen& vt) { return !vt.sendsEightBitControls(); }},
        {"reverse screen", "\x1b[?5h", [](VtermScreen& vt) { return !vt.isReverseScreen(); }},
        {"autowrap off", "\x1b[?7l",
         [](VtermScreen& vt) {
             vt.feed("\x1b[5;79HABC");
             return vt.text(6, 1) == "C";
         }},
        {"new-line mode", "\x1b[20h",
         [](VtermScreen& vt) {
             vt.feed("\x1b[5;10H\n");
             return vt.cursorColumn() == 10;
         }},
    };
    const TerminalCapabilities caps = entry("xterm-256color");
    const TextScreen screen = withCursor(CursorShape::underline);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        for (bool restored : {false, true}) {
            SCOPED_TRACE(restored ? "restore text" : "frame after the take-back");
            TerminalPresenter presenter(caps);
            auto vt = terminalFor(caps);
            vt->feed(presenter.start(false));
            vt->feed(presenter.frame(mainScreen(1)));
            vt->feed(presenter.handOver(screen));
            vt->feed(row.left);
            vt->feed(presenter.takeBack());
            vt->feed(presenter.frame(mainScreen(2)));
            expectShows(*vt, mainScreen(2), caps);
            if (restored)
                vt->feed(presenter.restoreText(presenter.hasChangedCursorShape()));
            EXPECT_TRUE(row.undone(*vt));
        }
    }
}

// A curses program leaves the alternate screen; the shell's next frame goes
// back to it rather than into the scrollback, and a cursor shape the
// program set is put back on the way out.
TEST(TerminalPresenter, TheScreenAndCursorShapeAUtilityChangedComeBack)
{
    for (const CapabilitySet& set : capabilitySets()) {
        // xterm-mono's alternate screen is mode 47, which libvterm lacks.
        if (set.caps.enterAlternate != "\x1b[?1049h")
            continue;
        SCOPED_TRACE(set.name);
        TerminalPresenter presenter(set.caps);
        auto vt = terminalFor(set.caps);
        vt->feed(presenter.start(false));
        vt->feed(presenter.frame(mainScreen(1)));
        vt->feed(presenter.handOver(mainScreen(1)));
        vt->feed(set.caps.leaveAlternate + "\x1b[6 q");
        ASSERT_FALSE(vt->isAltScreen());
        vt->feed(presenter.takeBack());
        vt->feed(presenter.frame(mainScreen(2)));
        EXPECT_TRUE(vt->isAltScreen());
        expectShows(*vt, mainScreen(2), set.caps);
        EXPECT_EQ(vt->scrolledLines(), 0);
        vt->feed(presenter.leave(exitBanner()));
        EXPECT_FALSE(vt->isAltScreen());
        if (set.caps.cursorShape) {
            EXPECT_EQ(vt->cursorShape(), VTERM_PROP_CURSORSHAPE_BLOCK);
        }
    }
}

// What libvterm cannot show: the title, the palette, the character
// encoding and the 8-bit controls as each terminal takes their resets, and
// the end of a frame a signal may have cut short. The ESC forms go to no
// terminal known to print them (urxvt under an xterm entry).
TEST(TerminalPresenter, EachTerminalGetsTheResetsItsEntryOrFamilyHas)
{
    const std::vector<std::string> xtermOnly = {"\x1b[?69l", "\x1b F", "\x1b[?5l", "\x1b[20l", "\x1b]110\x07",
                                                "\x1b]111\x07", "\x1b[23;0;0t\x1b[22;0;0t"};
    const struct {
        const char* name;
        TerminalCapabilities caps;
        std::vector<std::string> sent;
        std::vector<std::string> notSent;
        bool saidXterm = true;
    } cases[] = {
        {"xterm-256color", entry("xterm-256color"),
         {"\x1b[?69l", "\x1b F", "\x1b[?5l", "\x1b[?7h", "\x1b[20l", "\x1b]104\x07", "\x1b]110\x07", "\x1b]111\x07",
          "\x1b]112\x07", "\x1b%G", "\x1b[23;0;0t\x1b[22;0;0t", "\x1b[<99u"},
         {}},
        {"xterm-256color without UTF-8", entry("xterm-256color", false), {"\x1b[?69l", "\x1b F"}, {"\x1b%G"}},
        {"xterm-256color, a terminal that prints ESC forms", entry("xterm-256color"), {"\x1b[?69l", "\x1b[20l"},
         {"\x1b F", "\x1b%G"}, false},
        {"linux", entry("linux"), {"\x1b[?7h", "\x1b]R"}, xtermOnly},
        {"tmux-256color", entry("tmux-256color"), {"\x1b]112\x07"}, xtermOnly},
        {"vt100", entry("vt100"), {"\x1b[?7h"}, xtermOnly},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TerminalPresenter presenter(row.caps);
        const std::string start = presenter.start(false);
        presenter.useXtermControls(row.saidXterm);
        presenter.handOver(mainScreen(1));
        const std::string takenBack = presenter.takeBack();
        const std::string restore = presenter.restoreText(false);
        for (const std::string& bytes : row.sent) {
            SCOPED_TRACE(printable(bytes));
            EXPECT_NE(takenBack.find(bytes), std::string::npos);
            EXPECT_NE(restore.find(bytes == "\x1b[23;0;0t\x1b[22;0;0t" ? "\x1b[23;0;0t" : bytes), std::string::npos);
        }
        for (const std::string& bytes : row.notSent) {
            SCOPED_TRACE(printable(bytes));
            EXPECT_EQ(takenBack.find(bytes), std::string::npos);
            EXPECT_EQ(restore.find(bytes), std::string::npos);
        }
        const bool titleStack = std::string_view(row.name).starts_with("xterm");
        EXPECT_EQ(start.find("\x1b[22;0;0t") != std::string::npos, titleStack);
        // The title comes back once the screen it was pushed with is left.
        if (titleStack) {
            EXPECT_GT(restore.find("\x1b[23;0;0t"), restore.find(row.caps.leaveAlternate));
        }
        EXPECT_EQ(restore.rfind("\x1b[?2026l", 0), 0u) << "a frame cut short ends first";
    }
}

// The job stops while a launched program runs: the user's shell gets its
// own screen, and once continued the program the shell's screen again.
TEST(TerminalPresenter, AStopDuringALaunchGivesTheUserItsScreenAndTakesItBack)
{
    for (const CapabilitySet& set : capabilitySets()) {
        SCOPED_TRACE(set.name);
        TerminalPresenter presenter(set.caps);
        auto vt = terminalFor(set.caps);
        vt->feed(presenter.start(false) + presenter.frame(mainScreen(1)));
        // libvterm lacks the alternate screen of some entries (mode 47).
        const bool alternate = vt->isAltScreen();
        vt->feed(presenter.handOver(withCursor(CursorShape::underline)));
        vt->feed("\x1b[31mlcd: waiting\r\n");
        const std::string stopped = presenter.launchStopped();
        vt->feed(stopped);
        EXPECT_FALSE(vt->isAltScreen());
        expectPictureLeftBehind(*vt);
        vt->feed("$ ");
        EXPECT_EQ(vt->fg(vt->cursorRow(), vt->cursorColumn() - 1), VtermScreen::defaultColour);
        const std::string continued = presenter.launchContinued();
        vt->feed(continued);
        EXPECT_EQ(vt->isAltScreen(), alternate);
        EXPECT_EQ(lackingCapabilities(stopped + continued, set.caps, true), std::vector<std::string>{});
        vt->feed(presenter.takeBack() + presenter.frame(mainScreen(1)));
        expectShows(*vt, mainScreen(1), set.caps);
    }
}

TEST(TerminalPresenter, LeavingPutsTheBannerOnTheNormalScreen)
{
    const TextScreen banner = exitBanner();
    for (const CapabilitySet& set : capabilitySets()) {
        SCOPED_TRACE(set.name);
        TerminalPresenter presenter(set.caps);
        auto vt = terminalFor(set.caps);
        const std::string bytes = presenter.start(false) + presenter.frame(withCursor(CursorShape::block)) +
                                  presenter.leave(banner);
        vt->feed(bytes);
        EXPECT_EQ(lackingCapabilities(bytes, set.caps, true), std::vector<std::string>{});
        EXPECT_FALSE(vt->isAltScreen());
        EXPECT_TRUE(vt->isCursorVisible());
        EXPECT_EQ(vt->cursorShape(), VTERM_PROP_CURSORSHAPE_BLOCK);
        EXPECT_EQ(vt->picture(1, 6), picture(banner, 1, 5) + "\n");
        EXPECT_EQ(vt->cursorRow(), 6);
        EXPECT_EQ(vt->cursorColumn(), 1);
        // "Returning to OS..." in white (bright through bold at 8 colours).
        if (set.caps.depth != ColourDepth::none) {
            const CellLook white = expectedLook(banner, 5, 1, set.caps);
            EXPECT_EQ(vt->fg(5, 1), white.fg);
            EXPECT_EQ(vt->bg(5, 1), white.bg);
        }
        EXPECT_EQ(vt->fg(6, 1), VtermScreen::defaultColour);
    }
}

}  // namespace
