#pragma once

// A console backend without a terminal, for tests: keys and mouse events
// come from a script, shown screens and launched command lines are recorded.
// An empty entry in the script is a pause: nothing is waiting there until
// the program waits. When the script runs out it answers Esc, so every loop
// ends; a poll limit stops a loop that never waits. The input queue's rules
// apply to the script as to a terminal's keys.

#include "console/console_backend.h"
#include "console/model/text_screen.h"

#include <stdexcept>
#include <string>
#include <vector>

class HeadlessBackend : public ConsoleBackend {
public:
    // Thrown by endProcess(); carries the exit status.
    struct ProcessEnded {
        int status;
    };
    // Thrown when the program polls far more often than any screen needs.
    struct PollLimitExceeded : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    explicit HeadlessBackend(std::vector<InputEvent> script = {});

    void show(const TextScreen& screen) override;
    InputEvent pollInput() override;
    void waitInput() override;
    void repaint() override { ++repaints_; }
    bool isTooSmall() const override;
    void bell() override { ++bells_; }
    LaunchResult launch(const std::vector<std::string>& args, const TextScreen& screen) override;
    [[noreturn]] void endProcess(const TextScreen& screen, int status) override;

    // Makes the next launches report `result` instead of finishing.
    void failLaunches(LaunchResult result) { launchResult_ = result; }
    // The display is `rows` x `columns` from the script's `entry`-th event on
    // (0-based; the script's length is the Esc after it): it changes as that
    // event comes. Until the first change it is 25 x 80.
    void resizeAt(std::size_t entry, int rows, int columns);

    // Each launch as a command line: the arguments joined by single spaces.
    const std::vector<std::string>& launchedLines() const { return launchedLines_; }
    // Each launch as its argument list.
    const std::vector<std::vector<std::string>>& launchedArgs() const { return launchedArgs_; }
    // The screen as last shown, and how many times show() was called.
    const TextScreen& lastShown() const { return lastShown_; }
    int showCount() const { return showCount_; }
    int repaints() const { return repaints_; }
    int bells() const { return bells_; }
    // What the display showed when the console took the script's n-th key
    // or mouse event (0-based; n equal to the script's length is the first
    // Esc after it). Events the input rules pass over count too.
    const TextScreen& shownAtKey(std::size_t n) const { return shownAtKey_.at(n); }
    std::size_t keysRead() const { return shownAtKey_.size(); }
    // Keys and mouse events of the script not yet taken.
    std::size_t keysLeft() const { return script_.size() - next_; }

private:
    struct Resize {
        std::size_t entry;
        int rows;
        int columns;
    };

    void countPoll(const char* what);

    std::vector<InputEvent> script_;
    std::size_t next_ = 0;
    long polls_ = 0;
    std::vector<Resize> resizes_;
    int rows_ = TextScreen::rows;
    int columns_ = TextScreen::textColumns;
    TextScreen lastShown_;
    int showCount_ = 0;
    int repaints_ = 0;
    int bells_ = 0;
    LaunchResult launchResult_ = LaunchResult::finished;
    std::vector<TextScreen> shownAtKey_;
    std::vector<std::string> launchedLines_;
    std::vector<std::vector<std::string>> launchedArgs_;
};
