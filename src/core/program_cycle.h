#pragma once

// The program's only loop: each turn composes the main screen, runs the menu
// and opens the confirmed item's dialog, until the user leaves.

class Console;

namespace ProgramCycle {

// Returns only by ending the process, after the exit banner.
[[noreturn]] void run(Console& console);

// Clears the screen and prints the exit banner in white on black.
void printExitBanner(Console& console);

}  // namespace ProgramCycle
