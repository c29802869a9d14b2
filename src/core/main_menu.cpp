#include "core/main_menu.h"

#include "console/console.h"
#include "console/key_string.h"

#include <string_view>

namespace {

// The exit item is the last one, so every item before it opens a dialog.
static_assert(std::string_view(MainMenu::items[MainMenu::exitItem - 1].label) == "Exit to DOS");

constexpr bool descriptionsShareOneWidth()
{
    const std::size_t width = std::string_view(MainMenu::items[0].description).size();
    for (const MainMenu::Item& item : MainMenu::items) {
        if (std::string_view(item.description).size() != width)
            return false;
    }
    return true;
}
static_assert(descriptionsShareOneWidth());

const int labelCol = 15;
const int descriptionRow = 22;
const int descriptionCol = 2;

const int itemFg = 14;
const int itemBg = 1;
const int selectedBg = 3;

}  // namespace

void MainMenu::drawItems(Console& console, int selection)
{
    console.setColour(itemFg, itemBg);
    for (int n = 1; n <= itemCount; ++n) {
        const Item& item = items[n - 1];
        if (n == selection)
            console.setColour(itemFg, selectedBg);
        console.locate(item.row, labelCol);
        if (n == selection)
            console.markFocus();
        console.printLine(item.label);
        if (n == selection) {
            console.setColour(itemFg, itemBg);
            console.locate(descriptionRow, descriptionCol);
            console.setColour(7, 0);
            console.printLine(item.description);
            console.setColour(itemFg, itemBg);
        }
    }
}

int MainMenu::run(Console& console, int& selection)
{
    drawItems(console, selection);
    for (;;) {
        // Blocks until a key arrives; nothing is redrawn while waiting.
        console.waitKeyPress();
        const KeyString key = console.readKey();
        if (key == keys::esc)
            return leave;
        if (key == keys::enter)
            return selection == exitItem ? leave : selection;
        if (key == keys::up && selection > 1) {
            --selection;
            drawItems(console, selection);
        } else if (key == keys::down && selection < itemCount) {
            ++selection;
            drawItems(console, selection);
        }
    }
}
