/*
 * Runs each dialog panel against a headless backend that feeds scripted keys and mouse events,
 * then checks the command lines launched and the screens shown. The table tests share one path:
 * the main screen is composed, the panel runs over it until it applies an option or is abandoned,
 * and the backend's records are compared with the row. The drawing and focus tests let the script
 * run out with the panel still open. The Esc the backend then supplies ends the run, and the
 * picture from before it is examined.
 */
#include "console/console.h"
#include "console/headless_backend.h"
#include "console/model/input_event.h"
#include "core/main_menu.h"
#include "core/main_screen.h"
#include "dialogs/choice_panel.h"
#include "support/key_script.h"
#include "support/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// A setting is launched between a switch to the LCD and a return to simultaneous display, so
// bracket("lcd cache on") gives three lines with the setting in the middle. Panel::switchDisplay
// rows don't use it, because that panel launches its one display command alone.
Lines bracket(const std::string& setting)
{
    return {"lcd display lcd", setting, "lcd display simul"};
}

using ChoicePanel::Panel;

// One row of a table: the events fed to a panel and what must come of them. An empty `launched`
// means that the panel was left without applying anything.
struct Choice {
    Panel panel;
    KeyScript script;
    Lines launched;
};

// The panel over the main screen through `choice`'s script: the command
// lines it launched, and every event read.
void expectChoice(const Choice& choice)
{
    // Names the row in a failure message, since all rows fail on the same two lines below.
    SCOPED_TRACE(testing::Message() << "panel " << static_cast<int>(choice.panel) << ", " << choice.script.size()
                                    << " events");
    // A new backend for each row, so that launched lines and unread events can't carry over from
    // the row before.
    HeadlessBackend backend(choice.script);
    Console console(backend);
    MainScreen::compose(console);
    ChoicePanel::run(console, choice.panel);
    // Compares the whole list, so a missing, extra or misplaced line fails as well as a wrong one.
    EXPECT_EQ(backend.launchedLines(), choice.launched);
    // A panel that closed too early would leave events unread, even if its command lines were
    // right.
    EXPECT_EQ(backend.keysLeft(), 0u);
}

TEST(ChoicePanel, EachOptionLaunchesItsCommandLines)
{
    using namespace keys;
    // The highlight starts on the first option and stops at both ends instead of wrapping. Cursor
    // size has four options, so five downs still end on "none", and an up from the start stays on
    // "full". Two downs in the two-option position panel stay on "top". The last row shows that
    // keys without a meaning here neither move the highlight nor close the panel.
    const Choice choices[] = {
        {Panel::cursorSize, {enter}, bracket("lcd cursor full")},
        {Panel::cursorSize, {down, enter}, bracket("lcd cursor normal")},
        {Panel::cursorSize, {down, down, enter}, bracket("lcd cursor half")},
        {Panel::cursorSize, {down, down, down, enter}, bracket("lcd cursor none")},
        {Panel::cursorSize, {down, down, down, down, down, enter}, bracket("lcd cursor none")},
        {Panel::cursorSize, {up, enter}, bracket("lcd cursor full")},
        {Panel::cursorSize, {esc}, {}},
        {Panel::panelPosition, {enter}, bracket("lcd position center")},
        {Panel::panelPosition, {down, enter}, bracket("lcd position top")},
        {Panel::panelPosition, {down, down, enter}, bracket("lcd position top")},
        {Panel::lcdBorder, {enter}, bracket("lcd lcdborder on")},
        {Panel::lcdBorder, {down, enter}, bracket("lcd lcdborder off")},
        {Panel::graphicsStretch, {enter}, bracket("lcd stretch graphic stretch")},
        {Panel::graphicsStretch, {down, enter}, bracket("lcd stretch graphic normal")},
        {Panel::textStretch, {enter}, bracket("lcd stretch text stretch")},
        {Panel::textStretch, {down, enter}, bracket("lcd stretch text normal")},
        {Panel::switchDisplay, {enter}, {"lcd display simul"}},
        {Panel::switchDisplay, {down, enter}, {"lcd display crt"}},
        {Panel::switchDisplay, {up, up, enter}, {"lcd display simul"}},
        {Panel::reverseVideo, {enter}, bracket("lcd reverse text reverse")},
        {Panel::reverseVideo, {down, enter}, bracket("lcd reverse text normal")},
        {Panel::reverseVideo, {down, down, enter}, bracket("lcd reverse graphic reverse")},
        {Panel::reverseVideo, {down, down, down, enter}, bracket("lcd reverse graphic normal")},
        {Panel::reverseVideo, {down, down, down, up, enter}, bracket("lcd reverse graphic reverse")},
        {Panel::highIntensity, {enter}, bracket("lcd intensity high")},
        {Panel::highIntensity, {down, enter}, bracket("lcd intensity low")},
        {Panel::cache, {enter}, bracket("lcd cache on")},
        {Panel::cache, {down, enter}, bracket("lcd cache off")},
        {Panel::cache, {down, esc}, {}},
        {Panel::lcdBorder, {"x", "P", f2, down, enter}, bracket("lcd lcdborder off")},
    };
    for (const Choice& choice : choices)
        expectChoice(choice);
    // A panel added without rows here would go untried.
    for (int panel = 0; panel < static_cast<int>(Panel::count); ++panel) {
        // Relies on the panels being numbered from 0 with `count` after the last of them.
        const bool tried = std::any_of(std::begin(choices), std::end(choices),
                                       [&](const Choice& choice) { return static_cast<int>(choice.panel) == panel; });
        // EXPECT rather than ASSERT, so that one run lists every panel without a row.
        EXPECT_TRUE(tried) << "no row for panel " << panel;
    }
}

// The body is rows 9 to 14, columns 40 to 62; option n sits on row 9 + n;
// the shadow is columns 63 and 64, and row 15.
TEST(ChoicePanel, MouseChoosesAppliesAndCloses)
{
    using namespace keys;
    using namespace mouse;
    // A click on another option only moves the highlight; a click on the highlighted one applies
    // it. Hence row 12 needs two clicks for "half", while row 10, highlighted from the start,
    // needs one. A click counts across the full width, columns 40 to 62. Two-option panels have
    // their options on rows 11 and 12, so row 12 is "crt" there. The wheel moves one option a
    // notch wherever the pointer is, and stops at the ends as the arrows do: six notches down end
    // on "none".
    const Choice choices[] = {
        {Panel::cursorSize, {press(12, 41), enter}, bracket("lcd cursor half")},
        {Panel::cursorSize, {press(12, 50), press(12, 50)}, bracket("lcd cursor half")},
        {Panel::cursorSize, {press(10, 41)}, bracket("lcd cursor full")},
        {Panel::cursorSize, {press(13, 62), press(13, 40)}, bracket("lcd cursor none")},
        {Panel::switchDisplay, {press(12, 45), press(12, 45)}, {"lcd display crt"}},
        // The body's blank rows and edges are the panel: nothing happens.
        {Panel::switchDisplay,
         {press(9, 45), press(10, 45), press(13, 45), press(14, 62), enter},
         {"lcd display simul"}},
        // Off the panel, the shadow included, is Esc.
        {Panel::lcdBorder, {press(12, 45), press(11, 39)}, {}},
        {Panel::lcdBorder, {press(11, 63)}, {}},
        {Panel::lcdBorder, {press(15, 50)}, {}},
        {Panel::lcdBorder, {press(7, 15)}, {}},
        {Panel::lcdBorder, {press(11, 200)}, {}},
        {Panel::cursorSize, {wheelDown(1, 1), wheelDown(1, 1), enter}, bracket("lcd cursor half")},
        {Panel::cursorSize, repeat(wheelDown(11, 41), 6) + enter, bracket("lcd cursor none")},
        {Panel::cursorSize, {wheelUp(11, 41), enter}, bracket("lcd cursor full")},
        {Panel::highIntensity, {wheelDown(11, 41), wheelUp(11, 41), enter}, bracket("lcd intensity high")},
        {Panel::reverseVideo, {press(13, 41), up, enter}, bracket("lcd reverse graphic reverse")},
    };
    for (const Choice& choice : choices)
        expectChoice(choice);
}

// Checks the picture between a click and the next key, which the launched command lines alone
// can't show.
TEST(ChoicePanel, AClickMovesTheHighlight)
{
    // The script is one event long, so key 0 is the click and key 1 the backend's Esc. The screen
    // shown at key 1 is therefore the one the click produced.
    HeadlessBackend backend({mouse::press(13, 50)});
    Console console(backend);
    MainScreen::compose(console);
    ChoicePanel::run(console, Panel::reverseVideo);
    const TextScreen& screen = backend.shownAtKey(1);
    // Row 13 holds the fourth option, which takes the highlight's blue; the first option, on row
    // 10, must go back to the panel's cyan.
    EXPECT_EQ(colourAt(screen, 13, 41), (ColourPair{14, 1}));
    EXPECT_EQ(colourAt(screen, 10, 41), (ColourPair{14, 3}));
}

TEST(ChoicePanel, DrawsBodyShadowAndOptionsOverTheMainScreen)
{
    // One down and no Enter: the panel is still open, with its second option highlighted, when the
    // last picture is shown.
    HeadlessBackend backend({keys::down});
    Console console(backend);
    MainScreen::compose(console);
    MainMenu::drawItems(console, 9);
    ChoicePanel::run(console, Panel::reverseVideo);
    const TextScreen& screen = backend.lastShown();

    // Seven rows of 25 columns: 23 of body and 2 of shadow. The bottom row looks like one solid
    // bar, but its first two cells belong to the window behind; only the colour checks on row 15
    // below tell them from the shadow, which starts at column 42.
    EXPECT_EQ(picture(screen, 9, 15, 40, 64),
              "                       ██\n"
              " Reverse text color    ██\n"
              " Normal text color     ██\n"
              " Reverse graphics color██\n"
              " Normal graphics color ██\n"
              "                       ██\n"
              "█████████████████████████");
    // The highlight moved to the second option; the others are on cyan.
    EXPECT_EQ(colourAt(screen, 11, 41), (ColourPair{14, 1}));
    EXPECT_EQ(colourAt(screen, 10, 41), (ColourPair{14, 3}));
    // "Reverse graphics color" has 22 characters and starts at column 41, so it fills the body up
    // to its last column.
    EXPECT_EQ(colourAt(screen, 12, 62), (ColourPair{14, 3}));  // the longest label ends at 62
    EXPECT_EQ(colourAt(screen, 9, 40), (ColourPair{14, 3}));
    EXPECT_EQ(colourAt(screen, 10, 63), (ColourPair{14, 6}));  // shadow: 14/14 shows as brown background
    EXPECT_EQ(colourAt(screen, 15, 42), (ColourPair{14, 6}));
    EXPECT_EQ(colourAt(screen, 15, 41), (ColourPair{1, 1}));   // the window shows through
}

// The focus must follow the highlight, including where a key leaves it in place: at either end of
// the list, or after a key the panel ignores. Labels start one cell inside the body, hence column
// 41 in each case.
TEST(ChoicePanel, TheFocusIsOnTheHighlightedOptionsFirstCell)
{
    using namespace keys;
    const struct {
        Panel panel;
        KeyScript script;
        // The expected screen row, not the option's number: the first option is on row 10 in a
        // four-option panel and on row 11 in a two-option one.
        int row;
    } cases[] = {
        {Panel::cursorSize, {}, 10},
        {Panel::cursorSize, {down, down, down}, 13},
        {Panel::cursorSize, {down, up, up}, 10},
        {Panel::lcdBorder, {}, 11},
        {Panel::lcdBorder, {down}, 12},
        {Panel::lcdBorder, {down, down, "x"}, 12},
        {Panel::reverseVideo, {down, down}, 12},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testing::Message() << "panel " << static_cast<int>(testCase.panel) << ", "
                                        << testCase.script.size() << " keys");
        HeadlessBackend backend(testCase.script);
        Console console(backend);
        MainScreen::compose(console);
        MainMenu::drawItems(console, 1);
        ChoicePanel::run(console, testCase.panel);
        const TextScreen& screen = backend.lastShown();
        // The row and column are worth comparing only if a focus was set, so the test stops here
        // otherwise.
        ASSERT_TRUE(screen.hasFocus());
        EXPECT_EQ(screen.focusRow(), testCase.row);
        EXPECT_EQ(screen.focusColumn(), 41);
    }
}

// The body keeps its height for two options, which sit on rows 11 and 12 with a blank row 10 above
// and 13 below.
TEST(ChoicePanel, TwoOptionPanelsUseTheMiddleRows)
{
    // With no script, the first key read is already the Esc, so the picture is that of the newly
    // opened panel.
    HeadlessBackend backend;
    Console console(backend);
    MainScreen::compose(console);
    ChoicePanel::run(console, Panel::switchDisplay);
    const TextScreen& screen = backend.lastShown();
    // The first letters of the two labels are enough to tell which option is on which row.
    EXPECT_EQ(screen.shownCell(11, 41).glyph, 'S');
    EXPECT_EQ(screen.shownCell(12, 41).glyph, 'C');
    EXPECT_EQ(screen.shownCell(10, 41).glyph, ' ');
    EXPECT_EQ(screen.shownCell(13, 41).glyph, ' ');
    EXPECT_EQ(colourAt(screen, 11, 41), (ColourPair{14, 1}));
}

}  // namespace
