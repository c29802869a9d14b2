#include "console/vt/mouse_reports.h"

#include "console/vt/csi_parameters.h"

namespace {

// A mouse report's button number, the same in both forms: the button in
// its low two bits, Shift, Meta and Ctrl above them, then motion and the
// wheel.
struct MouseButton {
    char32_t number;
    MouseEvent::Action action;
};

constexpr MouseButton mouseButtons[] = {
    {0, MouseEvent::Action::press},  // left
    {64, MouseEvent::Action::wheelUp},
    {65, MouseEvent::Action::wheelDown},
};
constexpr char32_t mouseModifierBits = 4 | 8 | 16;
// The X10 form's coordinates are single bytes from 33 up.
constexpr char32_t x10Offset = 32;

// The event a press of `button` at `col`, `row` makes; none for a button
// without a use here or for a place before the first cell.
std::optional<MouseEvent> mouseEvent(char32_t button, char32_t col, char32_t row)
{
    if (col == 0 || row == 0)
        return std::nullopt;
    for (const MouseButton& known : mouseButtons)
        if (known.number == (button & ~mouseModifierBits))
            return MouseEvent{known.action, static_cast<int>(row), static_cast<int>(col)};
    return std::nullopt;
}

}  // namespace

std::optional<MouseEvent> mouseReports::fromSgr(std::string_view params, char final)
{
    CsiParameters numbers;
    if (!numbers.parse(params) || numbers.fields() != 3 || final != 'M')
        return std::nullopt;
    return mouseEvent(numbers.at(0), numbers.at(1), numbers.at(2));
}

std::optional<MouseEvent> mouseReports::fromX10(std::string_view bytes)
{
    const auto byte = [bytes](std::size_t at) -> char32_t { return static_cast<unsigned char>(bytes[at]); };
    const auto number = [&byte](std::size_t at) -> char32_t { return byte(at) < x10Offset ? 0 : byte(at) - x10Offset; };
    if (byte(0) < x10Offset)
        return std::nullopt;
    return mouseEvent(number(0), number(1), number(2));
}
