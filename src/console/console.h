#pragma once

// The shell's only access to screen, keyboard and the display utility. It
// keeps the virtual screen (cursor, colours, pages) and shows it through a
// backend whenever the program waits for the user or hands over the terminal.

#include "console/console_backend.h"
#include "console/input_queue.h"
#include "console/model/input_event.h"
#include "console/model/key_string.h"
#include "console/model/text_screen.h"

#include <string>
#include <string_view>
#include <vector>

class Console {
public:
    // The longest command line the launcher takes.
    static constexpr std::size_t maxCommandLine = 124;

    // The backend must outlive the console.
    explicit Console(ConsoleBackend& backend) : backend_(backend), input_(backend) {}

    void setTextMode(int active, int shown) { screen_.setTextMode(active, shown); }
    void setGraphicsMode() { screen_.setGraphicsMode(); }
    void clear() { screen_.clear(); }
    void setColour(int fg) { screen_.setColour(fg); }
    void setColour(int fg, int bg) { screen_.setColour(fg, bg); }
    void locate(int row, int col) { screen_.locate(row, col); }
    void print(std::string_view text) { screen_.print(text); }
    void printLine(std::string_view text = {});
    // The cell at the cursor is the highlight the user is on: where a screen
    // reader finds it (TextScreen::markFocus).
    void markFocus() { screen_.markFocus(); }

    // Waits until a key is pressed; mouse events are passed over, and the
    // key stays pending for the next read.
    void waitKeyPress();
    // The next key or mouse event, or an empty event when none is waiting.
    // Never waits.
    InputEvent readInput();
    // Waits until a key is pressed or the mouse used; it stays pending for
    // readInput().
    void waitInput();
    // Prints "? " and reads one edited line of at most 255 characters.
    std::string readLine();

    // Runs the utility args[0] with its arguments and waits for it. The
    // arguments joined by spaces must not exceed maxCommandLine.
    void launch(const std::vector<std::string>& args);

    [[noreturn]] void endProcess();

    // What leaving prints before the process ends (the exit banner), for a
    // way out the program does not see: keys::leave from the input queue.
    void setFarewell(void (*farewell)(Console&)) { farewell_ = farewell; }

    // Prints `message`, a new line and "Hit any key to return to system",
    // waits for a key and ends the process with status 0.
    [[noreturn]] void stop(std::string_view message);

    const TextScreen& screen() const { return screen_; }

private:
    void show();
    KeyString takeKey();
    [[noreturn]] void leave();

    ConsoleBackend& backend_;
    InputQueue input_;
    void (*farewell_)(Console&) = nullptr;
    TextScreen screen_;
};
