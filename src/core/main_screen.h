#pragma once

// The static picture behind the main menu: frame, desktop, title, the blue
// window with its shadow, the band and the key hint.

class Console;

namespace MainScreen {

// Composes the picture on the work page and makes it the shown page; the
// console puts it on the terminal when it next waits for a key. Leaves the
// colours at 7/0.
void compose(Console& console);

}  // namespace MainScreen
