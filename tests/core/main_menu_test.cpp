/*
 * Plays key and mouse scripts into MainMenu::run() and checks its decision, the item left selected
 * and the screens it showed. A test hands its script to a HeadlessBackend, puts a Console over
 * that, has MainScreen::compose() draw the picture and then runs the menu. The walks look at
 * decision and selection; the later tests read the backend's screens for colours, description and
 * focus. A script that runs out reads as Esc, so those without a closing Enter still end.
 */
#include "console/console.h"
#include "console/headless_backend.h"
#include "console/model/input_event.h"
#include "core/main_menu.h"
#include "core/main_screen.h"
#include "support/key_script.h"
#include "support/picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A script and how it must end. The decision is the number of the item opened, or MainMenu::leave
// for Esc and for opening the exit item. The selection is the item highlighted by then, so Esc at
// once gives leave with selection 1.
struct Walk {
    const char* name;
    KeyScript script;
    int decision;
    int selection;
};

// The menu from item 1 through `walk`'s script: its decision, the item it
// leaves selected, and every key read.
void expectWalk(const Walk& walk)
{
    SCOPED_TRACE(walk.name);
    HeadlessBackend backend(walk.script);
    Console console(backend);
    MainScreen::compose(console);
    int selection = 1;
    EXPECT_EQ(MainMenu::run(console, selection), walk.decision);
    EXPECT_EQ(selection, walk.selection);
    // A key left over would mean that the menu returned before the script's last key, on an
    // earlier Enter or click.
    EXPECT_EQ(backend.keysLeft(), 0u);
}

TEST(MainMenu, KeyScriptsEndInTheirDecision)
{
    using namespace keys;
    // Scripts start on item 1, so exitItem - 2 Downs reach the item before the exit. itemCount + 3
    // Downs go past the end, and the selection must stop there and not wrap round.
    const Walk walks[] = {
        {"Enter at once", {enter}, 1, 1},
        {"Esc", {esc}, MainMenu::leave, 1},
        {"Down twice", {down, down, enter}, 3, 3},
        {"Up on the first item stays", {up, up, enter}, 1, 1},
        {"Down and back up", {down, down, up, enter}, 2, 2},
        {"Down past the last item stays", repeat(down, MainMenu::itemCount + 3) + enter, MainMenu::leave,
         MainMenu::exitItem},
        {"the last item before the exit", repeat(down, MainMenu::exitItem - 2) + enter, MainMenu::exitItem - 1,
         MainMenu::exitItem - 1},
        {"letters H and P are not arrows", {"H", "P", enter}, 1, 1},
        {"other keys are ignored", {"x", "7", f1, f12, left, right, home, pageDown, tab, ctrlC, down, enter}, 2, 2},
    };
    for (const Walk& walk : walks)
        expectWalk(walk);
}

// Labels start at column 15; "LCD Border", item 3, ends at column 24.
TEST(MainMenu, MouseScriptsEndInTheirDecision)
{
    using namespace keys;
    using namespace mouse;
    using MainMenu::exitItem;
    const int border = itemRow(3);
    // A click on another item only highlights it; a click on the item already highlighted opens
    // it, so one press on item 1 is enough. Presses at columns 14 and 25 just miss item 3's label:
    // item 1 stays selected, and the closing Enter opens that. The wheel acts wherever the pointer
    // is, as (1, 1) and (30, 90) show.
    const Walk walks[] = {
        {"a click highlights, Enter opens", {press(border, 15), enter}, 3, 3},
        {"a second click opens", {press(border, 20), press(border, 20)}, 3, 3},
        {"a click on the highlighted item opens it", {press(itemRow(1), 15)}, 1, 1},
        {"the label's last cell", {press(border, 24), enter}, 3, 3},
        {"past the label is the window", {press(border, 25), press(border, 25), enter}, 1, 1},
        {"before the label is the window", {press(border, 14), enter}, 1, 1},
        {"the window, the frame and the desktop do nothing",
         {press(itemRow(1) - 1, 15), press(22, 2), press(1, 1), press(itemRow(exitItem) + 1, 15), enter},
         1,
         1},
        {"outside the picture", {press(0, 0), press(border, 200), press(300, 15), enter}, 1, 1},
        {"a double click on the exit item leaves",
         {press(itemRow(exitItem), 16), press(itemRow(exitItem), 16)},
         MainMenu::leave,
         exitItem},
        {"the wheel moves one item per notch", {wheelDown(1, 1), wheelDown(30, 90), enter}, 3, 3},
        {"the wheel stops at the first item", {wheelUp(border, 15), wheelUp(border, 15), enter}, 1, 1},
        {"the wheel stops at the last item", repeat(down, exitItem - 1) + wheelDown(border, 15) + enter,
         MainMenu::leave, exitItem},
        {"the wheel and back", {wheelDown(border, 15), wheelDown(border, 15), wheelUp(border, 15), enter}, 2, 2},
        {"keys still act after clicks", {press(itemRow(6), 15), down, enter}, 7, 7},
    };
    for (const Walk& walk : walks)
        expectWalk(walk);
}

TEST(MainMenu, AClickMovesTheHighlightAndTheDescription)
{
    // The press only highlights item 8. The menu then reads on, finds the script at its end and
    // leaves as on Esc.
    HeadlessBackend backend({mouse::press(itemRow(8), 20)});
    Console console(backend);
    MainScreen::compose(console);
    int selection = 1;
    MainMenu::run(console, selection);
    // The screen at key index 1 already has the press drawn; index 0 belongs to the press itself.
    const TextScreen& screen = backend.shownAtKey(1);

    EXPECT_EQ(selection, 8);
    // ColourPair{14, 3} marks the highlighted label, {14, 1} one that is not.
    EXPECT_EQ(colourAt(screen, itemRow(8), 15), (ColourPair{14, 3}));
    EXPECT_EQ(colourAt(screen, itemRow(1), 15), (ColourPair{14, 1}));
    EXPECT_EQ(picture(screen, 22, 22, 2, 48), "Switch among CRT,LCD,or Simultaneous display.");
}

TEST(MainMenu, HighlightAndDescriptionFollowTheSelection)
{
    // From item 1 to 4 and back to 3, so that item 4's highlight and its longer description have
    // to be cleared away.
    HeadlessBackend backend({keys::down, keys::down, keys::down, keys::up});
    Console console(backend);
    MainScreen::compose(console);
    int selection = 1;
    MainMenu::run(console, selection);
    const TextScreen& screen = backend.lastShown();

    // The script ran out: the menu saw Esc with item 3 selected.
    EXPECT_EQ(selection, 3);
    EXPECT_EQ(colourAt(screen, itemRow(3), 15), (ColourPair{14, 3}));
    EXPECT_EQ(colourAt(screen, itemRow(3), 24), (ColourPair{14, 3}));
    EXPECT_EQ(colourAt(screen, itemRow(3), 25), (ColourPair{1, 1}));  // only the label's own cells
    for (int item : {1, 2, 4})
        EXPECT_EQ(colourAt(screen, itemRow(item), 15), (ColourPair{14, 1})) << "item " << item;
    // "Graphics Stretching"'s longer description was covered in full.
    EXPECT_EQ(picture(screen, 22, 22),
              "║Set LCD border ON/OFF." + std::string(33, ' ') + "↑↓:Move between fields ║");
    // The 22-character description fills columns 2 to 23 and the 33 blanks columns 24 to 56.
    // Column 48 is one of those blanks, which must have these colours as well.
    EXPECT_EQ(colourAt(screen, 22, 48), (ColourPair{7, 0}));
}

TEST(MainMenu, TheFocusIsOnTheHighlightedLabelsFirstCell)
{
    using namespace keys;
    // The counts start from item 1: itemCount - 1 Downs reach the last item, and itemCount + 1 try
    // to go two further.
    const struct {
        const char* name;
        KeyScript script;
        int item;
    } cases[] = {
        {"first drawn", {}, 1},
        {"Down", {down}, 2},
        {"Down and Up", {down, down, up}, 2},
        {"the last item", repeat(down, MainMenu::itemCount - 1), MainMenu::itemCount},
        {"Down on the last item", repeat(down, MainMenu::itemCount + 1), MainMenu::itemCount},
        {"an ignored key", {down, "x"}, 2},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        HeadlessBackend backend(testCase.script);
        Console console(backend);
        MainScreen::compose(console);
        int selection = 1;
        MainMenu::run(console, selection);
        const TextScreen& screen = backend.lastShown();
        // Without a focus its row and column would say nothing, so the test stops here.
        ASSERT_TRUE(screen.hasFocus());
        EXPECT_EQ(screen.focusRow(), itemRow(testCase.item));
        EXPECT_EQ(screen.focusColumn(), 15);
    }
}

}  // namespace
