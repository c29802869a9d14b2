#include "console/windows/console_mouse_translator.h"

namespace {

// From <wincon.h>, so that this builds without it.
constexpr std::uint32_t leftButton = 0x0001;     // FROM_LEFT_1ST_BUTTON_PRESSED
constexpr std::uint32_t moved = 0x0001;          // MOUSE_MOVED
constexpr std::uint32_t doubleClick = 0x0002;    // DOUBLE_CLICK
constexpr std::uint32_t wheeled = 0x0004;        // MOUSE_WHEELED
constexpr std::uint32_t sidewaysWheel = 0x0008;  // MOUSE_HWHEELED

}  // namespace

std::optional<MouseEvent> ConsoleMouseTranslator::translate(const ConsoleMouseEvent& event)
{
    const int row = event.y - event.windowTop + 1;
    const int col = event.x - event.windowLeft + 1;
    if (event.eventFlags & sidewaysWheel)
        return std::nullopt;
    if (event.eventFlags & wheeled) {
        // The high word is the wheel's turn, positive away from the user.
        const auto turn = static_cast<std::int16_t>(event.buttonState >> 16);
        if (turn == 0)
            return std::nullopt;
        return turn > 0 ? mouse::wheelUp(row, col) : mouse::wheelDown(row, col);
    }
    const std::uint32_t before = buttonsHeld_;
    buttonsHeld_ = event.buttonState;
    if (event.eventFlags & moved)
        return std::nullopt;
    // A double click's second press comes flagged as one; it is a press too.
    const bool pressed = (event.buttonState & leftButton) != 0 && (before & leftButton) == 0;
    if (!pressed || (event.eventFlags & ~doubleClick) != 0)
        return std::nullopt;
    return mouse::press(row, col);
}
