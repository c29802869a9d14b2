#pragma once

// The small cyan panel over the main window that offers two or four values
// of one setting and launches the chosen value's command lines.

class Console;

namespace ChoicePanel {

// The settings chosen from a panel, one panel each. A new panel goes
// before count.
enum class Panel {
    cursorSize,
    panelPosition,
    lcdBorder,
    graphicsStretch,
    textStretch,
    switchDisplay,
    reverseVideo,
    highIntensity,
    cache,
    count,  // not a panel: how many there are
};

// Draws the panel over the current screen with its first option
// highlighted, lets the user choose, and launches at most one option's
// command lines.
void run(Console& console, Panel panel);

}  // namespace ChoicePanel
