#pragma once

// The static picture behind the main menu: frame, desktop, title, the blue
// window with its shadow, the band and the key hint.

class Console;

namespace MainScreen {

// Composes the picture on the work page, then shows that page. Leaves the
// colours at 7/0.
void compose(Console& console);

}  // namespace MainScreen
