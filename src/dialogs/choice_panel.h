#pragma once

// The small cyan panel over the main window that offers two or four values
// of one setting and launches the chosen value's command lines.

#include <span>

class Console;

namespace ChoicePanel {

enum class Launch {
    bracketed,  // between "lcd display lcd" and "lcd display simul"
    alone,
};

struct ChoiceOption {
    // Also the option's place: it is printed on row 9 + number.
    int number;
    const char* label;
    const char* command;
    Launch launch;
};

// The options of menu item `item`, one of 1-5 and 8-11.
std::span<const ChoiceOption> optionsFor(int item);

// Draws the panel over the current screen with its first option
// highlighted, lets the user choose, and launches at most one option's
// command lines.
void run(Console& console, std::span<const ChoiceOption> options);

}  // namespace ChoicePanel
