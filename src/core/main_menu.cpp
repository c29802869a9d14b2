#include "core/main_menu.h"

#include "console/console.h"
#include "console/model/input_event.h"
#include "console/model/key_string.h"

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

// The item whose label holds the cell, or 0: the rest of the row is the
// window, not the item.
int itemAt(int row, int col)
{
    for (int n = 1; n <= MainMenu::itemCount; ++n) {
        const MainMenu::Item& item = MainMenu::items[n - 1];
        const int labelEnd = labelCol + static_cast<int>(std::string_view(item.label).size());
        if (item.row == row && col >= labelCol && col < labelEnd)
            return n;
    }
    return 0;
}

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
        console.waitInput();
        const InputEvent input = console.readInput();
        // A click on an item highlights it, and a click on the highlighted
        // item opens it as Enter does; the wheel moves as the arrows do.
        KeyString key = input.key;
        if (input.mouse) {
            const MouseEvent& mouse = *input.mouse;
            const int clicked = mouse.action == MouseEvent::Action::press ? itemAt(mouse.row, mouse.col) : 0;
            if (clicked != 0 && clicked != selection) {
                selection = clicked;
                drawItems(console, selection);
            } else if (clicked != 0) {
                key = keys::enter;
            } else if (mouse.action == MouseEvent::Action::wheelUp) {
                key = keys::up;
            } else if (mouse.action == MouseEvent::Action::wheelDown) {
                key = keys::down;
            }
        }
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
