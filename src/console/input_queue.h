#pragma once

// The rules every display's input follows, whichever backend delivers it:
// Ctrl-L paints the picture anew, Ctrl-Z stops the shell where there is job
// control, no key acts while the display is too small for the picture
// except Ctrl-C, which leaves, and a reader of keys alone passes over the
// mouse.

#include "console/console_backend.h"
#include "console/model/input_event.h"

#include <optional>

class InputQueue {
public:
    enum class Reading {
        keys,  // mouse events are passed over
        keysAndMouse,
    };

    // The backend must outlive the queue.
    explicit InputQueue(ConsoleBackend& backend) : backend_(backend) {}

    // The next event for `reading`, or an empty event when none is waiting.
    // Never waits. Once Ctrl-C was pressed at the too-small notice, every
    // event is keys::leave.
    InputEvent take(Reading reading);

    // Waits until take(reading) has an event to give; it stays pending.
    void wait(Reading reading);

private:
    bool settle(Reading reading);

    ConsoleBackend& backend_;
    // Taken from the backend and not yet given out: the key a screen waited
    // for, or one the display was too small for at the time.
    std::optional<InputEvent> next_;
    bool leaveAsked_ = false;
};
