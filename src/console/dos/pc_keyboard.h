#pragma once

// The PC keyboard through the BIOS (INT 16h, the enhanced functions, which
// know F11, F12 and the grey keys): each key as a KeyString.

#include "console/model/key_string.h"

namespace pcKeyboard {

// The next key, or "" when none is waiting. An extended key comes with
// either prefix, 00h or the grey keys' E0h, as character 0 and its scan
// code; Ctrl-Break, which the BIOS stores as the word 0, as keys::ctrlBreak.
KeyString takeKey();

// The key the BIOS word `word` (scan code high, character low) stands for.
KeyString keyOf(unsigned word);

}  // namespace pcKeyboard
