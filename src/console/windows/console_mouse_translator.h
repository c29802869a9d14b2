#pragma once

// Turns the Windows console's mouse events into the shell's mouse events,
// the same ones the key decoder makes of a terminal's reports. Pure: the
// backend copies each event's fields in, so it builds and is tested
// anywhere.

#include "console/model/input_event.h"

#include <cstdint>
#include <optional>

// The fields of a MOUSE_EVENT_RECORD that matter here, and where the
// console's window starts in its buffer.
struct ConsoleMouseEvent {
    int x = 0;  // buffer cell, 0-based
    int y = 0;
    std::uint32_t buttonState = 0;
    std::uint32_t eventFlags = 0;
    int windowLeft = 0;
    int windowTop = 0;
};

class ConsoleMouseTranslator {
public:
    // The event `event` stands for: a press of the left button, or a notch
    // of the wheel; nothing for anything else.
    std::optional<MouseEvent> translate(const ConsoleMouseEvent& event);

private:
    // The console reports the buttons held, not what changed.
    std::uint32_t buttonsHeld_ = 0;
};
