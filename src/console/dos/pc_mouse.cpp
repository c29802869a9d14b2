/*
 * Turns the mouse driver's counters into at most one event a poll, in 1-based cells. The
 * constructor settles whether a driver answers and reports a wheel, and the other methods go by
 * that. When one poll finds both a press and a turn, the turn waits for the next.
 */
#include "console/dos/pc_mouse.h"

#include "common/dos/real_mode.h"

using realMode::Registers;

namespace {

// The driver counts in a virtual 640 x 200 screen: text cells are 8 x 8,
// mode 13h's 40 columns 16 wide.
constexpr int cellHeight = 8;

Registers call(std::uint16_t function, std::uint16_t bx = 0)
{
    Registers registers;
    registers.ax = function;
    registers.bx = bx;
    realMode::mouse(registers);
    return registers;
}

}  // namespace

PcMouse::PcMouse(bool wanted)
{
    // Calling through an empty vector would run whatever is at 0000:0000.
    if (!wanted || (realMode::peekWord(0, 0x33 * 4) == 0 && realMode::peekWord(0, 0x33 * 4 + 2) == 0))
        return;
    present_ = call(0x0000).ax == 0xFFFF;
    if (!present_)
        return;
    const Registers wheel = call(0x0011);
    wheel_ = wheel.ax == 0x574D && (wheel.cx & 1) != 0;
}

std::optional<MouseEvent> PcMouse::poll(bool graphics)
{
    if (!present_)
        return std::nullopt;
    if (pending_) {
        const MouseEvent event = *pending_;
        pending_.reset();
        return event;
    }
    // Virtual column 639 becomes cell 80 in text (639 / 8 + 1) and 40 in graphics.
    const int cellWidth = graphics ? 16 : 8;
    std::optional<MouseEvent> event;
    // Reading clears the driver's press count, so several presses between polls become one, at the
    // last one's position.
    const Registers pressed = call(0x0005, 0);
    if (pressed.bx != 0)
        event = mouse::press(pressed.dx / cellHeight + 1, pressed.cx / cellWidth + 1);
    if (wheel_) {
        const Registers state = call(0x0003);
        // Signed: FFh is -1, a wheelUp; several notches still make one event.
        const auto notches = static_cast<std::int8_t>(state.bx >> 8);
        if (notches != 0) {
            const int row = state.dx / cellHeight + 1;
            const int col = state.cx / cellWidth + 1;
            const MouseEvent turned = notches < 0 ? mouse::wheelUp(row, col) : mouse::wheelDown(row, col);
            if (event)
                pending_ = turned;
            else
                event = turned;
        }
    }
    return event;
}

void PcMouse::hidePointer()
{
    // The driver counts hides, so a second one would outlast the next show.
    if (present_ && shown_) {
        call(0x0002);
        shown_ = false;
    }
}

void PcMouse::showPointer()
{
    if (present_ && !shown_) {
        call(0x0001);
        shown_ = true;
    }
}

void PcMouse::release()
{
    if (present_)
        call(0x0000);
    // The reset leaves the pointer hidden.
    shown_ = false;
}
