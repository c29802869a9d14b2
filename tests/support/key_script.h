#pragma once

// Key scripts for the headless backend, written as the user types them:
// typed("abc") + keys::left + repeat(keys::down, 5) + typed("7\r"). A
// script may hold mouse events too: {mouse::press(9, 15), keys::enter}.

#include "console/model/input_event.h"
#include "console/model/key_string.h"

#include <string_view>
#include <vector>

using KeyScript = std::vector<InputEvent>;

// In a script: no key is waiting here. The program finds none and waits,
// and the script goes on, so the keys before it and those after it come as
// two bursts.
inline const KeyString inputPause{};

// A script that types `text`, one key per character ('\r' is Enter).
KeyScript typed(std::string_view text);

// One script, then the other.
KeyScript operator+(KeyScript first, const KeyScript& then);
// A script, then one more key or mouse event.
KeyScript operator+(KeyScript first, const InputEvent& event);

// `event` done `count` times.
KeyScript repeat(const InputEvent& event, int count);

// From the first item of a fresh main menu, Down to item `item` (1 to
// MainMenu::itemCount) and Enter.
KeyScript chooseItem(int item);
