#pragma once

// What the console needs from the machine it runs on: a display to show the
// virtual screen on, a keyboard, a bell, a way to run the display utility and
// a way to end. A terminal provides it in use, a script in tests.

#include "console/model/input_event.h"
#include "console/model/key_string.h"

#include <string>
#include <vector>

class TextScreen;

enum class LaunchResult {
    finished,      // it ran (or could not be found), whatever its outcome
    outOfMemory,   // no process could be made for lack of resources
    cannotStart,   // any other failure to start a process
};

class ConsoleBackend {
public:
    virtual ~ConsoleBackend() = default;

    // Makes the display show what `screen` shows now: its shown page (or the
    // graphics grid) and, when visible, the cursor.
    virtual void show(const TextScreen& screen) = 0;

    // The next key, or "" when none is waiting. Never blocks. Mouse events
    // before it are dropped.
    virtual KeyString readKey() = 0;

    // Blocks until a key is waiting, without consuming it. Mouse events
    // before it are dropped.
    virtual void waitKey() = 0;

    // The next key or mouse event, or an empty event when none is waiting.
    // Never blocks.
    virtual InputEvent readInput() = 0;

    // Blocks until a key or a mouse event is waiting, without consuming it.
    virtual void waitInput() = 0;

    virtual void bell() = 0;

    // Runs args[0] with the remaining arguments, found through PATH and never
    // through a command interpreter, and returns when it has finished. The
    // arguments are code page 437 text. `screen` is what the display shows;
    // the utility gets the terminal at its cursor.
    virtual LaunchResult launch(const std::vector<std::string>& args, const TextScreen& screen) = 0;

    // Ends the process with `status`, leaving what `screen` shows readable
    // once the process has gone.
    [[noreturn]] virtual void endProcess(const TextScreen& screen, int status) = 0;
};
