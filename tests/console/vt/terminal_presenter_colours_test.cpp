#include "console/vt/terminal_presenter.h"

#include "console/model/cp437.h"
#include "console/model/vga_palette.h"
#include "dialogs/choice_panel.h"
#include "support/cell_look.h"
#include "support/picture.h"
#include "support/presenter_terminals.h"
#include "support/vterm_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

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
            EXPECT_EQ(reversed(itemRow(3), 14, 25), ".rrrrrrrrrr.");
            EXPECT_EQ(reversed(itemRow(2), 15, 28), "..............");
            EXPECT_EQ(reversed(itemRow(4), 15, 33), "...................");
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
    // clang-format off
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
    // clang-format on
    // The first cell of each highlight, and of a glyph beside it.
    struct Highlight {
        std::string name;
        TextScreen screen;
        int row;
        int col;
    };
    const std::vector<Highlight> highlights = {
        {"the menu's", mainScreen(3), itemRow(3), 15},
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
        const TerminalCapabilities caps = entry("xterm");
        auto vt = terminalFor(caps);
        TerminalPresenter presenter(caps);
        presenter.useQuirks(told(caps, &TerminalQuirks::boldIsBright, true));
        vt->feed(presenter.frame(highlight.screen));
        expectShows(*vt, highlight.screen, presenter.capabilities());
        EXPECT_EQ(vt->bg(highlight.row, highlight.col), colourAt(highlight.screen, highlight.row, highlight.col).bg == 3
                                                            ? vga::paletteColour(3)
                                                            : vga::paletteColour(1));
    }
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

}  // namespace
