// The DOS shell in DOSBox, screen for screen the same as the shared logic
// shows over the headless backend: every screen the feeder recorded at a
// key request, the screen left at the end, the exit code, the bells and
// the command lines lcd received.

#include "e2e/dos/dos_expectations.h"
#include "e2e/dos/dosbox_session.h"

#include <gtest/gtest.h>

#include <string>

using namespace keys;

namespace {

// `script` in DOSBox and here.
std::string differencesFor(const KeyScript& script, DosSetup setup = {})
{
    setup.script = script;
    return sessionDifferences(runInDosBox(setup), runHeadless(script));
}

}  // namespace

TEST(DosShell, WalksTheMenuWithEitherKindOfArrowKeyAndLeaves)
{
    const KeyScript walk = repeat(down, 12) + up + up + chooseItem(1) + esc + esc;
    for (bool grey : {false, true}) {
        SCOPED_TRACE(grey ? "the grey keys (E0h)" : "the keypad's keys (00h)");
        DosSetup setup;
        setup.greyKeys = grey;
        EXPECT_EQ(differencesFor(walk, setup), "");
    }
}

// Every value of every panel applied, and one panel abandoned; then out
// through the last item.
TEST(DosShell, EveryPanelLaunchesTheLinesOfEachValue)
{
    const struct {
        int item;
        int values;
    } panels[] = {{1, 4}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {8, 2}, {9, 4}, {10, 2}, {11, 2}};
    KeyScript script;
    for (const auto& panel : panels)
        for (int value = 0; value < panel.values; ++value)
            script = script + chooseItem(panel.item) + repeat(down, value) + enter;
    script = script + chooseItem(4) + down + esc + chooseItem(12);
    EXPECT_EQ(differencesFor(script), "");
}

TEST(DosShell, ValuePromptsTakeTheirLineAndAskAgainWhenItIsRefused)
{
    const KeyScript script = chooseItem(6) + typed("7\r") +             // a digit
                             chooseItem(6) + typed("  7 \r") +          // blanks around it
                             chooseItem(6) + typed("3,4\r\"3,4\"\r") +  // Redo from start, then quoted
                             chooseItem(6) + typed("\r") +              // no value
                             chooseItem(6) + typed("a|b>c<d\r") +       // text, no redirection
                             chooseItem(6) + typed("12") + left + del + home + insert + typed("9") + end + backspace +
                             typed("5") + esc + typed("6\r") +                        // editing keys, Esc erases
                             chooseItem(6) + typed(std::string(111, '9') + "\r3\r");  // too long for the line
    EXPECT_EQ(differencesFor(script), "");
}

// The preview in mode 13h: every pixel in the BIOS's font and the default
// palette; the key that ends it is the menu's next key.
TEST(DosShell, ColourPreviewShowsThePaletteAndPassesItsKeyOn)
{
    const KeyScript script = chooseItem(7) + typed("5\r") + enter + esc +  // Enter opens the first item
                             chooseItem(7) + typed("1\r") + typed("x") + down + esc;
    EXPECT_EQ(differencesFor(script), "");
}

TEST(DosShell, CtrlLPaintsTheScreenAnew)
{
    const KeyScript script =
        KeyScript{down, ctrlL, down} + chooseItem(1) + ctrlL + esc + chooseItem(6) + typed("4") + ctrlL + typed("\r");
    EXPECT_EQ(differencesFor(script), "");
}

// One bell for each burst of refused keys; a pause ends a burst.
TEST(DosShell, ALineTooLongRingsOnceABurst)
{
    const KeyScript script =
        chooseItem(6) + typed(std::string(258, '1')) + inputPause + typed("11") + esc + typed("1\r");
    EXPECT_EQ(differencesFor(script), "");
}

TEST(DosShell, TheMouseClicksAndTurnsTheWheel)
{
    // Clicks far right, where a mouse read at the wrong scale would land
    // on other cells: item 3 highlighted and opened, its second value
    // highlighted and applied; then the wheel, and a click off a panel.
    const KeyScript script = {mouse::press(9, 60),
                              mouse::press(9, 60),
                              mouse::press(12, 45),
                              mouse::press(12, 45),
                              mouse::wheelDown(9, 60),
                              mouse::wheelDown(9, 60),
                              mouse::wheelUp(9, 60),
                              enter,
                              mouse::press(3, 70),
                              mouse::wheelDown(10, 40),
                              esc};
    DosSetup setup;
    setup.wheel = true;
    EXPECT_EQ(differencesFor(script, setup), "");
}
