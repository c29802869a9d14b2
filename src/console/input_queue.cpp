#include "console/input_queue.h"

#include <utility>

// Takes events from the backend until one is for the reader or none is
// waiting, acting on those no screen sees. A pending event is looked at
// again each time: the display may have become too small since it came.
bool InputQueue::settle(Reading reading)
{
    for (;;) {
        if (leaveAsked_)
            return true;
        if (!next_) {
            InputEvent input = backend_.pollInput();
            if (input.isEmpty())
                return false;
            next_ = std::move(input);
        }
        const KeyString& key = next_->key;
        if (key == keys::ctrlL) {
            next_.reset();
            backend_.repaint();
        } else if (key == keys::ctrlZ && backend_.suspend()) {
            next_.reset();
        } else if (backend_.isTooSmall()) {
            // The user cannot see what the key would do; Ctrl-C, which the
            // notice names, leaves.
            leaveAsked_ = key == keys::ctrlC;
            next_.reset();
        } else if (reading == Reading::keys && next_->mouse) {
            next_.reset();
        } else {
            return true;
        }
    }
}

InputEvent InputQueue::take(Reading reading)
{
    if (!settle(reading))
        return {};
    if (leaveAsked_)
        return InputEvent(keys::leave);
    InputEvent input = std::move(*next_);
    next_.reset();
    return input;
}

void InputQueue::wait(Reading reading)
{
    while (!settle(reading))
        backend_.waitInput();
}
