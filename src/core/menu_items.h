#pragma once

// The main menu's items in screen order: where each label sits and the
// description shown under the window while it is selected. The menu draws
// them, and the benchmark offers the same labels to the programs it compares.

#include <iterator>

namespace MainMenu {

struct Item {
    int row;
    const char* label;
    // Every description has the same width, so each one covers the one before.
    const char* description;
};

inline constexpr Item items[] = {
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

constexpr int itemCount = static_cast<int>(std::size(items));

}  // namespace MainMenu
