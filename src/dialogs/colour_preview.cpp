#include "dialogs/colour_preview.h"

#include "console/console.h"

namespace {

// Colour 255 is left out; 255 blocks fill six rows of forty and fifteen
// cells of the seventh.
const int shownColours = 255;
const int textColour = 7;

}  // namespace

void ColourPreview::run(Console& console)
{
    console.setGraphicsMode();
    for (int colour = 0; colour < shownColours; ++colour) {
        console.setColour(colour);
        console.print("\xDB");
    }
    console.printLine();
    console.printLine();
    console.setColour(textColour);
    console.markFocus();
    console.printLine("Press any key to proceed...");
    // The key stays pending: the freshly composed main menu reads it.
    console.waitKeyPress();
}
