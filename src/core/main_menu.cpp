#include "core/main_menu.h"

#include "console/console.h"
#include "console/key_string.h"

namespace {

struct MenuItem {
    int row;
    const char* label;
    // Every description has the same width, so each one covers the one before.
    const char* description;
};

const MenuItem menuItems[MainMenu::itemCount] = {
    {7, "Select Cursor Size", "Select different size of cursor.               "},
    {8, "Panel Position", "Set display position at top or center.         "},
    {9, "LCD Border", "Set LCD border ON/OFF.                         "},
    {10, "Graphics Stretching", "Stretch graphics modes to whole screen.        "},
    {11, "Text Stretching", "Stretch text modes to whole screen.            "},
    {12, "Blink Rate", "Setup cursor or text blinking-rate.            "},
    {13, "Color Summing", "Select different color-summing values.         "},
    {14, "Switch Display", "Switch among CRT,LCD,or Simultaneous display.  "},
    {15, "Set Reverse Video", "Select reverse video on text or graphic mode   "},
    {16, "Set High Intensity", "Set High Intensity bit on/off                  "},
    {17, "Setup Cache", "Turn Cache ON/OFF                              "},
    {18, "Exit to DOS", "Exit to DOS                                    "},
};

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
        const MenuItem& item = menuItems[n - 1];
        if (n == selection)
            console.setColour(itemFg, selectedBg);
        console.locate(item.row, labelCol);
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
            return selection == itemCount ? leave : selection;
        if (key == keys::up && selection > 1) {
            --selection;
            drawItems(console, selection);
        } else if (key == keys::down && selection < itemCount) {
            ++selection;
            drawItems(console, selection);
        }
    }
}
