#pragma once

// Shows the 256-colour palette after a colour-summing change, so the user
// can judge the new setting, and waits for a key.

class Console;

namespace ColourPreview {

// Leaves the 256-colour mode on, and the key that ended the wait pending.
void run(Console& console);

}  // namespace ColourPreview
