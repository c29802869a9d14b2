#pragma once

// Turns the Windows console's key events into PC keys, the same ones the key
// decoder makes of a terminal's bytes. Pure: the backend copies each event's
// fields in, so it builds and is tested anywhere.

#include "console/model/key_string.h"

#include <cstdint>
#include <vector>

// The fields of a KEY_EVENT_RECORD that matter here.
struct ConsoleKeyEvent {
    bool keyDown = true;
    int repeatCount = 1;
    std::uint16_t virtualKey = 0;
    char16_t character = 0;  // one UTF-16 unit; 0 when the key types none
};

class ConsoleKeyTranslator {
public:
    // Appends the keys `event` stands for (none, or one per repeat).
    void translate(const ConsoleKeyEvent& event, std::vector<KeyString>& keys);

private:
    KeyString characterKey(char16_t unit);

    // A character outside the Basic Multilingual Plane comes as two events.
    char16_t highSurrogate_ = 0;
};
