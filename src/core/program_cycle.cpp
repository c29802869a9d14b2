#include "core/program_cycle.h"

#include "console/console.h"
#include "core/main_menu.h"
#include "core/main_screen.h"
#include "dialogs/choice_panel.h"
#include "dialogs/value_entry_screen.h"

#include "version.h"

namespace {

const char* const exitBanner[] = {
    "",
    "lcdshell " LCDSHELL_VERSION " - settings for the handheld's LCD, run through the lcd utility.",
    "Manual: man lcdshell, or man -l man/lcdshell.1 in a source tree (needs man-db).",
    "Twelve display settings, each a menu item away; nothing is stored by the shell.",
    "Returning to OS...",
};

void openDialog(Console& console, int item)
{
    if (item == 6 || item == 7)
        ValueEntryScreen::run(console, item);
    else
        ChoicePanel::run(console, ChoicePanel::optionsFor(item));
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
