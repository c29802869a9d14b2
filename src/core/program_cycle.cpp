#include "core/program_cycle.h"

#include "console/console.h"
#include "core/main_menu.h"
#include "core/main_screen.h"
#include "dialogs/choice_panel.h"
#include "dialogs/value_entry_screen.h"

#include "version.h"

#include <iterator>
#include <string_view>
#include <variant>

namespace {

constexpr const char* exitBanner[] = {
    "",
    "lcdshell " LCDSHELL_VERSION " - settings for the handheld's LCD, run through the lcd utility.",
    "Manual: " LCDSHELL_MANUAL ".",
    "Twelve display settings, each a menu item away; nothing is stored by the shell.",
    "Returning to OS...",
};

// A longer line would wrap, and the banner would keep other rows than these.
constexpr bool bannerLinesFitOneRow()
{
    for (const char* line : exitBanner) {
        if (std::string_view(line).size() > static_cast<std::size_t>(TextScreen::textColumns))
            return false;
    }
    return true;
}
static_assert(bannerLinesFitOneRow(), "each line of the exit banner fits one row");

// What each confirmed menu item opens, in menu order. The exit item, the
// last, opens nothing: the menu answers leave for it.
using ChoicePanel::Panel;
using ValueEntryScreen::Setting;
using Dialog = std::variant<Panel, Setting>;

const Dialog dialogs[] = {
    Panel::cursorSize,       // Select Cursor Size
    Panel::panelPosition,    // Panel Position
    Panel::lcdBorder,        // LCD Border
    Panel::graphicsStretch,  // Graphics Stretching
    Panel::textStretch,      // Text Stretching
    Setting::blinkRate,      // Blink Rate
    Setting::colourSum,      // Color Summing, with the colour preview
    Panel::switchDisplay,    // Switch Display
    Panel::reverseVideo,     // Set Reverse Video
    Panel::highIntensity,    // Set High Intensity
    Panel::cache,            // Setup Cache
};
static_assert(std::size(dialogs) == static_cast<std::size_t>(MainMenu::exitItem - 1),
              "one dialog for each item before the exit");

struct DialogOpener {
    Console& console;
    void operator()(Panel panel) const { ChoicePanel::run(console, panel); }
    void operator()(Setting setting) const { ValueEntryScreen::run(console, setting); }
};

void openDialog(Console& console, int item)
{
    std::visit(DialogOpener{console}, dialogs[item - 1]);
}

}  // namespace

void ProgramCycle::printExitBanner(Console& console)
{
    console.setColour(0, 0);
    console.clear();
    console.setColour(15);
    for (const char* line : exitBanner)
        console.printLine(line);
}

void ProgramCycle::run(Console& console)
{
    console.setFarewell(printExitBanner);
    for (;;) {
        MainScreen::compose(console);
        int selection = 1;
        const int decision = MainMenu::run(console, selection);
        if (decision == MainMenu::leave)
            break;
        openDialog(console, decision);
    }
    printExitBanner(console);
    console.endProcess();
}
