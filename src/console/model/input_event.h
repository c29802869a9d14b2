#pragma once

// One thing the user did: a key, or a mouse button or wheel over a cell of
// the picture. A mouse event is no key: screens that only read keys never
// see one.

#include "console/model/key_string.h"

#include <cstddef>
#include <optional>

struct MouseEvent {
    enum class Action {
        press,      // the left button went down
        wheelUp,    // one notch away from the user
        wheelDown,  // one notch towards the user
    };
    Action action;
    // The cell under the pointer, 1-based as the screen counts; it may lie
    // outside the picture.
    int row;
    int col;
    bool operator==(const MouseEvent&) const = default;
};

struct InputEvent {
    InputEvent() = default;
    InputEvent(KeyString pressed) : key(pressed) {}
    template <std::size_t length>
    InputEvent(const char (&pressed)[length]) : key(pressed)
    {
    }
    InputEvent(MouseEvent done) : mouse(done) {}

    // Nothing happened: no key and no mouse event waiting.
    bool isEmpty() const { return key.empty() && !mouse; }
    bool operator==(const InputEvent&) const = default;

    KeyString key;  // empty for a mouse event
    std::optional<MouseEvent> mouse;
};

namespace mouse {

inline MouseEvent press(int row, int col)
{
    return {MouseEvent::Action::press, row, col};
}
inline MouseEvent wheelUp(int row, int col)
{
    return {MouseEvent::Action::wheelUp, row, col};
}
inline MouseEvent wheelDown(int row, int col)
{
    return {MouseEvent::Action::wheelDown, row, col};
}

}  // namespace mouse
