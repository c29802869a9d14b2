#pragma once

// The console backend for a real terminal on standard input and output: raw
// mode and the alternate screen while running, frames through the presenter,
// keys through the decoder, the utility run directly, and the terminal put
// back exactly as it was on every way out.

#include "console/console_backend.h"
#include "console/platform_backend.h"

#include <memory>

class TerminalBackend : public ConsoleBackend {
public:
    // Takes over the terminal. If standard input or output is not a terminal,
    // TERM is "dumb", or raw mode is refused, it undoes what it changed,
    // prints one line to stderr and exits with status 1.
    explicit TerminalBackend(const BackendOptions& options = {});
    ~TerminalBackend() override;

    TerminalBackend(const TerminalBackend&) = delete;
    TerminalBackend& operator=(const TerminalBackend&) = delete;

    void show(const TextScreen& screen) override;
    InputEvent pollInput() override;
    void waitInput() override;
    void repaint() override;
    bool isTooSmall() const override;
    bool suspend() override;
    void bell() override;
    LaunchResult launch(const std::vector<std::string>& args, const TextScreen& screen) override;
    [[noreturn]] void endProcess(const TextScreen& screen, int status) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};
