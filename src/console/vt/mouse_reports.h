#pragma once

// Turns the mouse reports of xterm's two forms into mouse events: the SGR
// form (ESC [ < button ; col ; row M) and the older X10 form (ESC [ M and
// three bytes). Only what the screens use becomes an event: the left
// button's press and the wheel, over a cell.

#include "console/model/input_event.h"

#include <optional>
#include <string_view>

namespace mouseReports {

// ESC [ < button ; col ; row, then M for a press or m for a release;
// `params` is what follows the <. A release is no event.
std::optional<MouseEvent> fromSgr(std::string_view params, char final);

// The three bytes after ESC [ M, each its number plus 32: the button (3 for
// a release), the column and the row, so nothing past column or row 223.
std::optional<MouseEvent> fromX10(std::string_view bytes);

}  // namespace mouseReports
