#pragma once

// What the console needs from the machine it runs on: a display to show the
// virtual screen on, the user's keys and mouse as they come, a bell, a way
// to run the display utility and a way to end. A terminal provides it in
// use, a script in tests. The rules every display's input follows sit above
// it, in InputQueue.

#include "console/model/input_event.h"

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

    // The next key or mouse event the user made, or an empty event when none
    // is waiting. Never blocks.
    virtual InputEvent pollInput() = 0;

    // Blocks until input may be waiting; it may return sooner, after
    // something the backend acts on itself (a resize, a signal).
    virtual void waitInput() = 0;

    // Looks at the display's size again and paints what it last showed anew,
    // every cell, for a display another program's output has spoilt.
    virtual void repaint() = 0;

    // Whether the display is too small for the picture; it then shows the
    // notice saying so instead.
    virtual bool isTooSmall() const = 0;

    // Stops the shell as a job, as the terminal's own Ctrl-Z would, and
    // returns once it is continued, the picture painted anew. False, with
    // nothing done, where there is no job control.
    virtual bool suspend() { return false; }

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
