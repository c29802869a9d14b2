#pragma once

// The mouse through its driver (INT 33h), where one is loaded: presses of
// the left button and, with a driver that has CuteMouse's wheel interface,
// the wheel, as the cells they happened over.

#include "console/model/input_event.h"

#include <optional>

class PcMouse {
public:
    // Looks for a driver; without one, or with `wanted` false, there is no
    // mouse and every call does nothing.
    explicit PcMouse(bool wanted);

    bool isPresent() const { return present_; }

    // The next thing the mouse did since the last call, if anything; in
    // mode 13h's 40 columns when `graphics`.
    std::optional<MouseEvent> poll(bool graphics);

    // The driver draws its pointer into video memory: hidden while the
    // display changes it, and shown only in text mode.
    void hidePointer();
    void showPointer();

    // Puts the driver back as a program starting afresh finds it.
    void release();

private:
    bool present_ = false;
    bool wheel_ = false;
    bool shown_ = false;
    std::optional<MouseEvent> pending_;
};
