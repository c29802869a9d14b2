#include "console/console.h"
#include "console/headless_backend.h"
#include "core/main_menu.h"
#include "core/program_cycle.h"
#include "support/key_script.h"
#include "support/picture.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

// Runs the whole program over `script`; returns the exit status.
int runProgram(HeadlessBackend& backend)
{
    Console console(backend);
    try {
        ProgramCycle::run(console);
    } catch (const HeadlessBackend::ProcessEnded& ended) {
        return ended.status;
    }
    ADD_FAILURE() << "the program returned without ending the process";
    return -1;
}

TEST(ProgramCycle, EveryWayOutLeavesThroughTheSameBanner)
{
    using namespace keys;
    // keys::leave is what a backend reports for Ctrl-C at the too-small
    // notice, whichever screen the program is on behind it.
    const std::vector<KeyScript> ways = {
        {esc},
        chooseItem(MainMenu::exitItem),
        KeyScript{down, down} + leave,
        chooseItem(3) + down + leave,
        chooseItem(6) + typed("4") + leave,
    };
    std::vector<std::string> banners;
    for (const auto& script : ways) {
        HeadlessBackend backend(script);
        EXPECT_EQ(runProgram(backend), 0);
        const TextScreen& screen = backend.lastShown();
        banners.push_back(picture(screen, 1, 25));
        EXPECT_EQ(colourAt(screen, 5, 1), (ColourPair{15, 0}));
        EXPECT_EQ(colourAt(screen, 20, 40), (ColourPair{0, 0}));
        EXPECT_EQ(screen.cursorRow(), 6);
        EXPECT_TRUE(backend.launchedLines().empty());
    }
    for (const std::string& other : banners)
        EXPECT_EQ(other, banners[0]);
    const std::string& banner = banners[0];
    EXPECT_EQ(banner.substr(0, 1), "\n");  // row 1 stays empty
    EXPECT_NE(banner.find("\nReturning to OS...\n"), std::string::npos);
    EXPECT_NE(banner.find("lcdshell"), std::string::npos);
}

TEST(ProgramCycle, EveryDialogEndsTheTurnWithTheFirstItemSelected)
{
    using namespace keys;
    const struct {
        const char* name;
        KeyScript script;
    } dialogs[] = {
        {"panel applied", chooseItem(3) + enter},
        {"panel abandoned", chooseItem(4) + esc},
        {"switch display", chooseItem(8) + down + enter},
        {"blink rate typed", chooseItem(6) + typed("3\r")},
        {"colour summing with the preview", chooseItem(7) + typed("1\rx")},
    };
    const std::string expected = picture(mainScreen(1), 1, 25);
    for (const auto& dialog : dialogs) {
        SCOPED_TRACE(dialog.name);
        HeadlessBackend backend(dialog.script);
        EXPECT_EQ(runProgram(backend), 0);
        // The key after the script is the Esc that leaves, read on the
        // freshly composed main screen.
        ASSERT_EQ(backend.keysRead(), dialog.script.size() + 1);
        const TextScreen& screen = backend.shownAtKey(dialog.script.size());
        EXPECT_EQ(screen.mode(), ScreenMode::text);
        EXPECT_EQ(picture(screen, 1, 25), expected);
        EXPECT_EQ(colourAt(screen, itemRow(1), 15), (ColourPair{14, 3}));
        EXPECT_FALSE(screen.isCursorVisible());
    }
}

// Enter straight away in each item's dialog takes its first value, or at a
// prompt the empty line, so what is launched names the dialog.
TEST(ProgramCycle, EachItemOpensItsOwnDialog)
{
    using Lines = std::vector<std::string>;
    auto bracket = [](const char* setting) { return Lines{"lcd display lcd", setting, "lcd display simul"}; };
    // In menu order, one row for each item before the exit.
    const Lines launched[] = {
        bracket("lcd cursor full"),              // Select Cursor Size
        bracket("lcd position center"),          // Panel Position
        bracket("lcd lcdborder on"),             // LCD Border
        bracket("lcd stretch graphic stretch"),  // Graphics Stretching
        bracket("lcd stretch text stretch"),     // Text Stretching
        {"lcd blinkrate"},                       // Blink Rate
        {"lcd colorsum"},                        // Color Summing
        {"lcd display simul"},                   // Switch Display
        bracket("lcd reverse text reverse"),     // Set Reverse Video
        bracket("lcd intensity high"),           // Set High Intensity
        bracket("lcd cache on"),                 // Setup Cache
    };
    ASSERT_EQ(std::size(launched), static_cast<std::size_t>(MainMenu::exitItem - 1))
        << "one row for each item before the exit";
    for (int item = 1; item < MainMenu::exitItem; ++item) {
        SCOPED_TRACE(testing::Message() << "item " << item << ", " << MainMenu::items[item - 1].label);
        HeadlessBackend backend(chooseItem(item) + keys::enter);
        EXPECT_EQ(runProgram(backend), 0);
        EXPECT_EQ(backend.launchedLines(), launched[item - 1]);
    }
}

}  // namespace
