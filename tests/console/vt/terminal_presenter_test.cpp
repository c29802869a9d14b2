/*
 * Feeds the bytes a TerminalPresenter produces into an emulated terminal and compares what that
 * terminal then shows with the TextScreen that was meant. The presenter remembers what it last
 * sent, so a test keeps one presenter and one emulator in step, and frames go to the emulator in
 * the order they were made. The usual yardstick is freshLook, which draws the same screen on a new
 * terminal in one frame, so an incremental update has to end in the same cells and cursor place as
 * a full one. Other tests search the bytes themselves for sequences that must or must not be
 * there, or feed them piece by piece to look at the states in between. The tables of screens,
 * terminals and sizes are crossed with each other, and SCOPED_TRACE names the combination that
 * failed.
 */
#include "console/vt/terminal_presenter.h"

#include "console/console.h"
#include "console/headless_backend.h"
#include "console/model/vga_palette.h"
#include "console/posix/terminfo_facts.h"
#include "core/main_menu.h"
#include "core/main_screen.h"
#include "dialogs/choice_panel.h"
#include "support/cell_look.h"
#include "support/picture.h"
#include "support/presenter_terminals.h"
#include "support/vterm_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Starts from the xterm capabilities and overrides just these three, so a test built on it still
// has xterm's other sequences.
TerminalCapabilities plain(ColourDepth depth, bool utf8 = true, bool backgroundErase = true)
{
    TerminalCapabilities caps = xtermCapabilities();
    caps.depth = depth;
    caps.utf8 = utf8;
    caps.backgroundErase = backgroundErase;
    return caps;
}

// Holds functions that build the screens, not the screens: the table below is set up before main
// runs, and a screen is built only when a test calls for it, anew each time.
struct FramePair {
    const char* name;
    // An empty std::function throws when called, so a test has to check it before calling.
    std::function<TextScreen()> first;  // empty: the second frame is the first
    std::function<TextScreen()> second;
};

// clang-format off
const FramePair framePairs[] = {
    {"first frame of the main screen", {}, [] { return mainScreen(1); }},
    {"highlight moves down", [] { return mainScreen(1); }, [] { return mainScreen(2); }},
    {"highlight jumps to the last item", [] { return mainScreen(3); }, [] { return mainScreen(MainMenu::exitItem); }},
    {"one cell changes",
     [] { return mainScreen(1); },
     [] {
         // The two screens differ in a single cell, so the second frame has as little to send as a
         // visible change can have.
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
         // 80 blanks from column 1 fill the row exactly, where the next row's 20 blanks stop at
         // column 49 with cells of the old background on both sides.
         putText(screen, 6, 1, 7, 4, std::string(80, ' '));
         putText(screen, 7, 30, 7, 2, std::string(20, ' '));
         // Two blanks from column 79 end on column 80, so a run of blanks that reaches the right
         // edge is covered without the whole row being blank.
         putText(screen, 8, 79, 7, 5, "  ");
         return screen;
     }},
    {"last column and last row",
     [] { return filled(7, 0); },
     [] {
         TextScreen screen = filled(14, 3);
         // The text takes columns 78, 79 and 80, so its last letter lands in the last column,
         // where a terminal holds back its wrap until the next character comes.
         putText(screen, 24, 78, 15, 4, "abc");
         return screen;
     }},
    {"full blocks of every colour",
     [] { return filled(7, 0); },
     [] {
         TextScreen screen = filled(7, 0);
         // The paper is 7 minus the low three bits of the ink: ink 1 gets paper 6, ink 9 also gets
         // 6, and ink 15 gets 0. The two can never agree in those bits, as that would need twice a
         // whole number to be 7, so the blocks stay distinct from their paper.
         for (int colour = 0; colour < 16; ++colour)
             putText(screen, 2 + colour, 10, colour, 7 - colour % 8, "\xDB\xDB\xDB ok \xB1\xB2");
         return screen;
     }},
    {"every glyph",
     [] { return filled(7, 0); },
     [] {
         TextScreen screen = filled(7, 1);
         // Lays the 256 glyphs out in four rows of 64. Glyph 0xDB is 219, and 219 / 64 is 3 with
         // 27 left over, so it goes to row 5, column 28.
         for (int glyph = 0; glyph < 256; ++glyph) {
             const char text[] = {static_cast<char>(glyph), 0};
             // The length is given as 1 because glyph 0 would otherwise end the string before it
             // began, and its cell would go untested.
             putText(screen, 2 + glyph / 64, 1 + glyph % 64, 15, 1, std::string_view(text, 1));
         }
         return screen;
     }},
    {"a hidden page is not shown",
     [] { return mainScreen(1); },
     [] {
         TextScreen screen = mainScreen(1);
         // What follows is drawn on a page that is not the one shown, so the second frame has to
         // look just like the first.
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
// clang-format on

// A fresh terminal shown `screen` in one full frame: what the bytes of a
// frame after another must come to as well, the cursor too, which rests in
// the same place even where the terminal cannot hide it.
Look freshLook(const TerminalCapabilities& caps, const TextScreen& screen, int rows = 25, int columns = 80)
{
    // The presenter and the emulator must be given the same size, or the picture would be laid out
    // for a terminal other than the one that receives it.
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
            // Were REP missing from the entry already, the rest would pass without showing that
            // the quirk turns it off.
            ASSERT_TRUE(withoutRepeat.repeat);
            TerminalPresenter presenter(withoutRepeat);
            presenter.useQuirks(told(withoutRepeat, &TerminalQuirks::repeat, false));
            // Cleared only after the presenter was built from the entry that has REP. From here on
            // the copy describes a terminal without it, so the emulator and the check of the bytes
            // both go by that, while the presenter has only the quirk to tell it.
            withoutRepeat.repeat = false;
            auto vt = terminalFor(withoutRepeat);
            std::string bytes;
            if (pair.first)
                bytes += presenter.frame(pair.first());
            bytes += presenter.frame(pair.second());
            // An empty list means the bytes used nothing that these capabilities leave out.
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
    // The bytes in [from, to) are the next piece to feed, and everything before from has already
    // reached the terminal.
    std::size_t from = 0;
    // The search starts at 1 so that an ESC in the first byte opens the first piece and does not
    // end an empty one. With ESC [ m a b ESC [ K the pieces are bytes 0 to 4 and 5 to 7. After the
    // last ESC the search gives npos, the piece runs to the end, and from reaches the size, which
    // ends the loop before the wrapped at + 1 can matter.
    for (std::size_t at = bytes.find('\x1b', 1); from < bytes.size(); at = bytes.find('\x1b', at + 1)) {
        const std::size_t to = at == std::string::npos ? bytes.size() : at;
        vt.feed(bytes.substr(from, to - from));
        from = to;
        // Each cell may still be old or already new, so a half-drawn mixture of the two screens
        // passes; only a cell that matches neither is reported.
        const std::string third = cellsInNeither(lookOf(vt), before, after);
        if (!third.empty()) {
            // Quotes at most the last 40 bytes fed: with to at 100 these are bytes 60 to 99, with
            // to at 12 all twelve.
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
            // Taken from a separate presenter and emulator, as vt must not see the second frame
            // until it is fed in pieces below.
            const Look after = freshLook(caps, change.second());
            // This call also feeds the frame to vt. When it returns an empty string all the bytes
            // have arrived, which the comparison after it relies on; when it finds a third look it
            // stops there and the rest stays unsent.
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
            // Told for each entry in the list, the linux one too; whether the quiet sequence is
            // then expected depends on the entry's own enterAlternate, checked further down.
            presenter.useQuirks(told(caps, &TerminalQuirks::quietReturn, true));
            // A launch keeps the size it started with, so those cases begin at their final size.
            // The resize cases begin at 25 x 80 and change size later.
            const int startRows = repaint.launch ? repaint.rows : 25;
            const int startColumns = repaint.launch ? repaint.columns : 80;
            presenter.resize(startRows, startColumns);
            auto vt = terminalFor(caps, startRows, startColumns);
            const TextScreen first = mainScreen(2);
            vt->feed(presenter.start(false));
            vt->feed(presenter.frame(first));
            if (repaint.launch) {
                // The order is that of a real launch: the presenter gives the terminal up, the
                // utility writes to it, and the presenter takes it back. The utility's lines and
                // its red text are there so that the repaint has foreign cells to replace.
                vt->feed(presenter.handOver(first));
                vt->feed("lcd: border on\r\n\x1b[31mwarning\x1b[m in red\r\n");
                vt->feed(presenter.takeBack());
            } else {
                // The emulator changes size first, so that the presenter's next frame arrives at a
                // terminal that already has the new size.
                vt->resize(repaint.rows, repaint.columns);
                presenter.resize(repaint.rows, repaint.columns);
            }
            // Looked at only now, so that the utility's output, or whatever the emulator kept
            // through the resize, counts as the old look.
            const Look before = lookOf(*vt);
            const TextScreen second = mainScreen(3);
            std::string bytes = presenter.frame(second);
            const std::string quietReturn = "\x1b[?1047h";
            // Only entries that enter the alternate screen with ?1049h are held to this; for the
            // others the frame's bytes are fed as they are.
            if (repaint.launch && caps.enterAlternate == "\x1b[?1049h") {
                EXPECT_EQ(bytes.find("\x1b[?1049h"), std::string::npos);
                EXPECT_NE(bytes.find(quietReturn), std::string::npos);
                // Dropping the sequence is harmless only while the emulator is already on the
                // alternate screen. From the normal screen it would be the step that switches
                // over, so the test stops here if that does not hold.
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
        presenter.useQuirks(told(caps, &TerminalQuirks::quietReturn, quiet));
        auto vt = terminalFor(caps);
        vt->feed(presenter.start(false));
        vt->feed(presenter.frame(mainScreen(1)));
        vt->feed(presenter.handOver(mainScreen(1)));
        // A curses program leaves the alternate screen on its way out.
        vt->feed("\x1b[?1049l");
        vt->feed(presenter.takeBack());
        const std::string repaint = presenter.frame(mainScreen(2));
        // With the next line this asks for exactly one of the two ways back: told, ?1047h and no
        // ?1049h; not told, the reverse.
        EXPECT_EQ(repaint.find("\x1b[?1047h") != std::string::npos, quiet);
        EXPECT_EQ(repaint.find("\x1b[?1049h") != std::string::npos, !quiet);
        vt->feed(repaint);
        // The utility left the alternate screen above, so both ways have to bring the terminal
        // back to it and not merely repaint the normal screen.
        EXPECT_TRUE(vt->isAltScreen());
        expectShows(*vt, mainScreen(2), caps);
    }
}

// Whether `bytes` hold a REP (CSI n b).
bool hasRepeat(const std::string& bytes)
{
    // Goes from one control sequence to the next and looks at its final byte, so a letter b in the
    // text, as in border, is not taken for REP. ESC [ 9 b counts, ESC [ 3 1 m does not.
    for (std::size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 2)) {
        const std::size_t end = csiFinal(bytes, at + 2);
        // The bound is checked first because a sequence cut short at the end of the bytes has no
        // final byte to read.
        if (end < bytes.size() && bytes[end] == 'b')
            return true;
    }
    return false;
}

// Each quirk the presenter is told changes what it says and nothing else:
// at 8 colours on xterm's entry, which has REP, ?1049h and xterm's resets,
// a first frame, a launch's take-back and the repaint after it show each
// one on its own.
TEST(TerminalPresenter, EachQuirkChangesOnlyItsOwnBytes)
{
    const struct {
        const char* name;
        TerminalQuirks quirks;
    } cases[] = {
        // name, {repeat, bold is bright, quiet return, ESC forms}
        {"none", {false, false, false, false}},
        {"repeat", {true, false, false, false}},
        {"bold is bright", {false, true, false, false}},
        {"quiet return", {false, false, true, false}},
        {"xterm's ESC forms", {false, false, false, true}},
        {"all", {true, true, true, true}},
    };
    const TerminalCapabilities caps = entry("xterm");
    // The menu's highlight, cyan or blue paper, or black where bold may not
    // be bright.
    const TextScreen menu = mainScreen(3);
    const int highlightRow = itemRow(3);
    const int highlightCol = 15;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TerminalPresenter presenter(caps);
        presenter.useQuirks(row.quirks);
        auto vt = terminalFor(caps);
        vt->feed(presenter.start(false));
        const std::string first = presenter.frame(menu);
        vt->feed(first);
        // The bytes are dropped, but the call has to come before takeBack to put the presenter
        // through a launch.
        presenter.handOver(menu);
        const std::string takenBack = presenter.takeBack();
        const std::string repaint = presenter.frame(mainScreen(2));
        EXPECT_EQ(hasRepeat(first), row.quirks.repeat) << "repeat";
        // Only start and the first frame were fed, so the emulator still shows the menu with item
        // 3 highlighted, whatever the presenter has produced since.
        EXPECT_EQ(vt->bg(highlightRow, highlightCol) != vga::paletteColour(0), row.quirks.boldIsBright)
            << "bold is bright";
        EXPECT_EQ(repaint.find("\x1b[?1047h") != std::string::npos, row.quirks.quietReturn) << "quiet return";
        EXPECT_EQ(takenBack.find("\x1b F") != std::string::npos, row.quirks.xtermEscForms) << "xterm's ESC forms";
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
            // For a pair without a first screen this feeds nothing, and the second screen is then
            // a first frame on an untouched terminal.
            vt->feed(bytes);
            const TextScreen second = pair.second();
            const std::string diff = presenter.frame(second);
            vt->feed(diff);
            // Checks the emulator against the screen itself. The comparison with a fresh terminal
            // after it adds that the way there left no trace; either one alone could miss a
            // mistake that both kinds of frame share or that only one of them makes.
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
        // One column too many, one row too many, and both by a wide margin, so the strip to the
        // right and the one below are each tested alone.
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
    // With a fixed seed, an iteration named in a failure comes up again on the next run. That
    // depends on the draws before it, so adding or removing a call to below() changes the screens
    // that follow.
    std::mt19937 random(20240611);
    // Gives 0 to n - 1. n must be above 0, since the remainder by zero is undefined.
    const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Mostly glyphs that make runs: blanks, blocks, letters and frame lines.
    const unsigned char common[] = {' ', ' ', ' ', 0xDB, 0xDB, 'a', 'Z', 0xCD, 0xBA, 0x00, 0xFF};
    // One character in three is any of the 256 glyphs; the others come from the list, where blanks
    // fill 3 of 11 places and full blocks 2. sizeof counts the entries because each is one byte.
    const auto randomText = [&](int length) {
        std::string text;
        for (int i = 0; i < length; ++i)
            text += static_cast<char>(below(3) == 0 ? below(256) : common[below(sizeof common)]);
        return text;
    };
    // Without a base the screen starts empty. With one it is usually drawn over a copy, so that
    // much of it stays the same and the second frame is a true update and not a redraw of
    // everything.
    const auto randomScreen = [&](const TextScreen* base) {
        TextScreen screen = base != nullptr ? *base : TextScreen{};
        // One screen in six is a graphics one, even over a text base, so changes of mode turn up
        // in both directions.
        if (below(6) == 0) {
            screen.setGraphicsMode();
            for (int n = below(40); n > 0; --n) {
                screen.setColour(below(256));
                screen.locate(1 + below(24), 1 + below(40));
                screen.print(randomText(1 + below(12)));
            }
            return screen;
        }
        // A graphics base cannot be carried on in text, so it is cleared like a missing one. One
        // text base in four is cleared as well, which gives large areas that turn blank.
        if (base == nullptr || base->mode() == ScreenMode::graphics || below(4) == 0) {
            screen.setTextMode(1, 1);
            screen.setColour(below(16), below(8));
            screen.clear();
        }
        for (int n = below(30); n > 0; --n) {
            screen.setColour(below(16), below(16));
            screen.locate(1 + below(24), 1 + below(80));
            // A third of the texts may be up to 90 characters long, the rest at most 10. With the
            // start column drawn from 1 to 80, many run past the end of their row.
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
        // Takes the sets in turn and not at random, so the 600 iterations are shared out evenly
        // among them.
        const CapabilitySet& set = sets[static_cast<std::size_t>(iteration) % sets.size()];
        TerminalCapabilities caps = set.caps;
        // Turns background erase off in a quarter of the cases where the set has it. Where the set
        // lacks it, below() is not called at all, so the number of draws differs from set to set.
        caps.backgroundErase = caps.backgroundErase && below(4) != 0;
        auto size = sizes[below(4)];
        // Without ED nothing would clear the cells outside the picture, so these sets stay at 25 x
        // 80, where there are none. The size is drawn before this check either way.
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
            // An SGR without parameters means the same as SGR 0, so both forms count as a reset.
            for (const auto& sgr : sgrParameters(diff))
                EXPECT_FALSE(sgr.empty() || sgr[0] == "0") << "a frame after the first reset the pen";
        }
        // Ends the run at the first bad iteration, so the output shows one failure and not
        // hundreds that may share its cause.
        if (::testing::Test::HasFailure())
            break;
    }
}

// A full repaint starts from the default pen; it clears the screen first
// only where that shows no blank screen: as the first frame, or where the
// terminal draws a frame at once.
TEST(TerminalPresenter, FullRepaintStartsWithResetAndClearsOnlyWhereNothingShows)
{
    for (bool synchronized : {false, true}) {
        SCOPED_TRACE(synchronized ? "synchronized output" : "no synchronized output");
        // The frame has to open with exactly these bytes, as rfind with position 0 matches only at
        // the start. Where output is synchronized, the sequence that holds the display back comes
        // before the reset.
        const std::string begin = synchronized ? "\x1b[?2026h\x1b[0m" : "\x1b[0m";
        TerminalPresenter presenter(plain(ColourDepth::direct));
        if (synchronized)
            presenter.useSynchronizedOutput();
        EXPECT_EQ(presenter.frame(mainScreen(1)).rfind(begin + "\x1b[2J", 0), 0u) << "the first frame";
        // An ordinary update, so there is no erase with or without synchronized output.
        EXPECT_EQ(presenter.frame(mainScreen(2)).find("\x1b[2J"), std::string::npos);
        // Only its effect on the presenter matters here: the same screen as before must now come
        // out whole again, with the erase.
        presenter.start(false);
        EXPECT_EQ(presenter.frame(mainScreen(2)).rfind(begin + "\x1b[2J", 0), 0u) << "the first after start()";
        for (const char* after : {"invalidate()", "resize()"}) {
            // One side is made a std::string so that the text is compared; two char pointers would
            // be compared by address.
            if (after == std::string("resize()"))
                presenter.resize(30, 90);
            else
                presenter.invalidate();
            // The screen has not changed since the last frame, so there would be nothing to send
            // had the presenter not forgotten what the terminal shows.
            const std::string repaint = presenter.frame(mainScreen(2));
            EXPECT_EQ(repaint.rfind(begin, 0), 0u) << after;
            EXPECT_EQ(repaint.find("\x1b[2J") != std::string::npos, synchronized) << after;
        }
    }
}

// One state of the cursor. The steps of a case are shown one after another by the same presenter,
// so from the second on only the difference is sent.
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
                // Prints 81 - col characters: from column 75 that is six, for columns 75 to 80.
                // The cursor is then past the row's end, and the terminal has to show it on column
                // 80.
                if (step.pastEnd)
                    screen.print(std::string(static_cast<std::size_t>(81 - step.col), 'x'));
                screen.setCursorVisible(step.visible);
                screen.setCursorShape(step.shape);
                const std::string bytes = presenter.frame(screen);
                vt->feed(bytes);
                expectShows(*vt, screen, caps);
                // The shape is checked only while the cursor shows and only where the terminal can
                // change it.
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

// Takes its screen by value, so the caller's stays as it was. The cursor has to be placed before
// markFocus, which takes the place from it.
TextScreen focusedAt(TextScreen screen, int row, int col)
{
    screen.locate(row, col);
    screen.markFocus();
    return screen;
}

// The LCD Border panel over the menu, its second option highlighted.
TextScreen borderPanelAfterDown()
{
    // The backend plays a single Down into the panel, and the screen wanted is the one on show
    // when the panel asks for its next key, with the Down already handled.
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
        {"the menu's first frame", [] { return mainScreen(1); }, itemRow(1), 15},
        {"Down", [] { return mainScreen(2); }, itemRow(2), 15},
        {"Down again", [] { return mainScreen(3); }, itemRow(3), 15},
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
        {"the menu again", [] { return mainScreen(1); }, itemRow(1), 15},
    };
    for (const CapabilitySet& set : capabilitySets()) {
        const TerminalCapabilities& caps = set.caps;
        TerminalPresenter presenter(caps);
        auto vt = terminalFor(caps);
        // One presenter goes through all the steps, so each place is reached from the one before,
        // across menu, panel, plain screen and graphics.
        for (const auto& step : steps) {
            SCOPED_TRACE(std::string(step.name) + ", " + set.name);
            const TextScreen screen = step.screen();
            const std::string bytes = presenter.frame(screen);
            vt->feed(bytes);
            EXPECT_EQ(differences(*vt, screen, caps), "");
            // The screens leave the cursor hidden, so it may show only where the terminal has no
            // means to hide it.
            EXPECT_EQ(vt->isCursorVisible(), !caps.hideCursor);
            EXPECT_EQ(vt->cursorRow(), step.row);
            EXPECT_EQ(vt->cursorColumn(), step.col);
            EXPECT_EQ(lackingCapabilities(bytes, caps), std::vector<std::string>{});

            // The same screen as a first frame: the resting place must not depend on what was
            // shown before.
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
        // Only the focus differs from the screen just shown; its cells are the same.
        screen = focusedAt(screen, 12, 15);
        const std::string moved = presenter.frame(screen);
        vt->feed(moved);
        EXPECT_EQ(vt->cursorRow(), 12);
        EXPECT_EQ(vt->cursorColumn(), 15);
        // m ends an SGR sequence, and a move has no use for that letter, so one search is enough
        // to rule a pen out.
        EXPECT_EQ(moved.find('m'), std::string::npos) << "a pen was sent: " << moved;
        // A full move, ESC [ 12 ; 15 H, is eight bytes, so there is room for that and nothing
        // more.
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
    // Row 5 to row 6 with visibility and shape as before: a move is due, but neither sequence that
    // sets those two.
    screen.locate(6, 10);
    const std::string moved = presenter.frame(screen);
    // Matches showing and hiding alike, as ?25h and ?25l begin the same way; the next check looks
    // for the end of the cursor shape sequence.
    EXPECT_EQ(moved.find("?25"), std::string::npos) << moved;
    EXPECT_EQ(moved.find(" q"), std::string::npos) << moved;
    EXPECT_FALSE(moved.empty());
}

// The wording gets shorter with the width. The long notice for 60 x 20 has 58 characters and fits
// 60 columns; at 45 columns the 40-character one is used, and at 23 the one that is exactly 23
// long. Narrower still, the first row is cut to the width, and at 10 columns the second row stays
// empty.
TEST(TerminalPresenter, SmallTerminalShowsANoticeUntilItGrows)
{
    const struct {
        int rows, columns;
        const char* notice;
        // Null where the terminal has no second row to look at.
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
        // The seven letters fit on one row of 10 columns. On a single column they would wrap and
        // scroll the terminal before the presenter had sent anything, and the count of scrolled
        // lines is checked below.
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
            // The rows below the notice must be blank. For 20 rows, rows 3 to 20 are 18 empty
            // lines joined by 17 newlines, which is rows - 3.
            EXPECT_EQ(vt->picture(3, testCase.rows),
                      std::string(static_cast<std::size_t>(std::max(testCase.rows - 3, 0)), '\n'));
        }
        // Cell 1,1 was left with a coloured background above, so this shows that the notice clears
        // what was there and does not just write over it.
        EXPECT_EQ(vt->bg(1, 1), VtermScreen::defaultColour);
        EXPECT_FALSE(vt->isCursorVisible());
        // On a very small terminal the text reaches the last cell, and going past it would scroll
        // the notice away.
        EXPECT_EQ(vt->scrolledLines(), 0);
        // A different screen, but the notice is already up and would read the same, so nothing is
        // sent.
        EXPECT_EQ(presenter.frame(mainScreen(2)), "");

        presenter.resize(25, 80);
        EXPECT_FALSE(presenter.isTooSmall());
        vt->resize(25, 80);
        // Goes back to the whole picture with no call but resize, so the presenter has to know
        // that the terminal holds the notice and not an earlier frame.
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
        // A second frame, so that updates too are tried on a terminal one row shorter than the
        // screen.
        vt->feed(presenter.frame(mainScreen(5)));
        expectShows(*vt, mainScreen(5), set.caps);
        if (set.caps.utf8) {
            EXPECT_EQ(vt->picture(23, 23), picture(mainScreen(5), 23, 23));
        }
    }
}

TEST(TerminalPresenter, GraphicsModeNeedsEightyColumns)
{
    TerminalPresenter presenter(plain(ColourDepth::direct));
    // The 40 graphics cells of a row take two columns each, so 40 columns are too few even though
    // the cell count matches. The short notice is exactly 40 characters long here and fills the
    // first row.
    presenter.resize(25, 40);
    auto vt = terminalFor(plain(ColourDepth::direct), 25, 40);
    vt->feed(presenter.frame(graphicsScreen()));
    EXPECT_EQ(vt->picture(1, 1), "lcdshell needs 80 x 24; this is 40 x 25.");
}

}  // namespace
