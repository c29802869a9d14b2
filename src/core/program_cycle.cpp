#include "core/program_cycle.h"

#include "console/console.h"
#include "core/main_menu.h"
#include "core/main_screen.h"
#include "dialogs/choice_panel.h"
#include "dialogs/value_entry_screen.h"

#include "version.h"

#include <iterator>
#include <variant>

namespace {

const char* const exitBanner[] = {
    "",
    "lcdshell " LCDSHELL_VERSION " - settings for the handheld's LCD, run through the lcd utility.",
    "Manual: " LCDSHELL_MANUAL ".",
    "Twelve display settings, each a menu item away; nothing is stored by the shell.",
    "Returning to OS...",
};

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
