#pragma once

// Compact views of the virtual screen for test expectations: rows of text
// with CP437 glyphs shown as their Unicode look-alikes, and rows of colour
// letters.

#include "console/model/text_screen.h"
#include "dialogs/choice_panel.h"

#include <string>

// Rows firstRow..lastRow of what the screen shows, joined by '\n', trailing
// blanks trimmed.
std::string picture(const TextScreen& screen, int firstRow, int lastRow);

// The same for columns firstCol..lastCol only.
std::string picture(const TextScreen& screen, int firstRow, int lastRow, int firstCol, int lastCol);

// One character per cell: the colour the cell shows to the eye, as a hex
// digit 0-f. A full block shows its foreground, a blank its background, any
// other glyph its foreground.
std::string colourRows(const TextScreen& screen, int firstRow, int lastRow);

// The row item `item` (1 to MainMenu::itemCount) of the main menu is on,
// from the menu's own table: a test names the item, not where it sits.
int itemRow(int item);

// The main screen with `selection` highlighted, as the program composes it.
TextScreen mainScreen(int selection);

// The main screen with `item` highlighted and its choice panel over it, the
// panel's first option highlighted.
TextScreen choicePanelScreen(int item, ChoicePanel::Panel panel);

// The screen the program leaves behind: the exit banner.
TextScreen exitBanner();

// The colour pair of one shown cell.
ColourPair colourAt(const TextScreen& screen, int row, int col);
