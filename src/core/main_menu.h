#pragma once

// The items of menu_items.h listed in the main screen's window, one
// selected, with the selected item's description under the window.

#include "core/menu_items.h"

class Console;

namespace MainMenu {

// "Exit to DOS", the last item: confirming it leaves like Esc.
constexpr int exitItem = itemCount;
// The decision for Esc and for the exit item.
constexpr int leave = 0;

// Draws the items over the main screen and reads keys until the user
// confirms an item or presses Esc. Returns the item number (1 to exitItem - 1)
// or leave. `selection` (1 to itemCount) is updated in place.
int run(Console& console, int& selection);

// Draws every label with `selection` highlighted, and its description.
void drawItems(Console& console, int selection);

}  // namespace MainMenu
