#include "console/console.h"
#include "console/headless_backend.h"
#include "core/main_menu.h"
#include "core/main_screen.h"
#include "dialogs/choice_panel.h"
#include "support/picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

Lines bracket(const std::string& setting)
{
    return {"lcd display lcd", setting, "lcd display simul"};
}

struct Choice {
    int item;
    std::vector<KeyString> script;
    Lines launched;
};

TEST(ChoicePanel, EachOptionLaunchesItsCommandLines)
{
    using namespace keys;
    const Choice choices[] = {
        {1, {enter}, bracket("lcd cursor full")},
        {1, {down, enter}, bracket("lcd cursor normal")},
        {1, {down, down, enter}, bracket("lcd cursor half")},
        {1, {down, down, down, enter}, bracket("lcd cursor none")},
        {1, {down, down, down, down, down, enter}, bracket("lcd cursor none")},
        {1, {up, enter}, bracket("lcd cursor full")},
        {1, {esc}, {}},
        {2, {enter}, bracket("lcd position center")},
        {2, {down, enter}, bracket("lcd position top")},
        {2, {down, down, enter}, bracket("lcd position top")},
        {3, {enter}, bracket("lcd lcdborder on")},
        {3, {down, enter}, bracket("lcd lcdborder off")},
        {4, {enter}, bracket("lcd stretch graphic stretch")},
        {4, {down, enter}, bracket("lcd stretch graphic normal")},
        {5, {enter}, bracket("lcd stretch text stretch")},
        {5, {down, enter}, bracket("lcd stretch text normal")},
        {8, {enter}, {"lcd display simul"}},
        {8, {down, enter}, {"lcd display crt"}},
        {8, {up, up, enter}, {"lcd display simul"}},
        {9, {enter}, bracket("lcd reverse text reverse")},
        {9, {down, enter}, bracket("lcd reverse text normal")},
        {9, {down, down, enter}, bracket("lcd reverse graphic reverse")},
        {9, {down, down, down, enter}, bracket("lcd reverse graphic normal")},
        {9, {down, down, down, up, enter}, bracket("lcd reverse graphic reverse")},
        {10, {enter}, bracket("lcd intensity high")},
        {10, {down, enter}, bracket("lcd intensity low")},
        {11, {enter}, bracket("lcd cache on")},
        {11, {down, enter}, bracket("lcd cache off")},
        {11, {down, esc}, {}},
        {3, {"x", "P", f2, down, enter}, bracket("lcd lcdborder off")},
    };
    for (const Choice& choice : choices) {
        SCOPED_TRACE(testing::Message() << "item " << choice.item << ", " << choice.script.size() << " keys");
        HeadlessBackend backend(choice.script);
        Console console(backend);
        MainScreen::compose(console);
        ChoicePanel::run(console, ChoicePanel::optionsFor(choice.item));
        EXPECT_EQ(backend.launchedLines(), choice.launched);
        EXPECT_EQ(backend.keysLeft(), 0u);
    }
}

TEST(ChoicePanel, DrawsBodyShadowAndOptionsOverTheMainScreen)
{
    HeadlessBackend backend({keys::down});
    Console console(backend);
    MainScreen::compose(console);
    MainMenu::drawItems(console, 9);
    ChoicePanel::run(console, ChoicePanel::optionsFor(9));
    const TextScreen& screen = backend.lastShown();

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
    EXPECT_EQ(colourAt(screen, 12, 62), (ColourPair{14, 3}));  // the longest label ends at 62
    EXPECT_EQ(colourAt(screen, 9, 40), (ColourPair{14, 3}));
    EXPECT_EQ(colourAt(screen, 10, 63), (ColourPair{14, 6}));  // shadow: 14/14 shows as brown background
    EXPECT_EQ(colourAt(screen, 15, 42), (ColourPair{14, 6}));
    EXPECT_EQ(colourAt(screen, 15, 41), (ColourPair{1, 1}));   // the window shows through
}

TEST(ChoicePanel, TwoOptionPanelsUseTheMiddleRows)
{
    HeadlessBackend backend;
    Console console(backend);
    MainScreen::compose(console);
    ChoicePanel::run(console, ChoicePanel::optionsFor(8));
    const TextScreen& screen = backend.lastShown();
    EXPECT_EQ(screen.shownCell(11, 41).glyph, 'S');
    EXPECT_EQ(screen.shownCell(12, 41).glyph, 'C');
    EXPECT_EQ(screen.shownCell(10, 41).glyph, ' ');
    EXPECT_EQ(screen.shownCell(13, 41).glyph, ' ');
    EXPECT_EQ(colourAt(screen, 11, 41), (ColourPair{14, 1}));
}

}  // namespace
