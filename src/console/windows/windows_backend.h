#pragma once

// The console backend for a Windows console: the picture through virtual
// terminal sequences where the console takes them (Windows 10 and later,
// Windows Terminal), else through the console's cell API in its 16
// colours; keys and the mouse from the console's input events (QuickEdit
// off meanwhile, unless the mouse is left to the console); the utility started
// directly with CreateProcessW; and the console put back as it was on
// every way out.

#include "console/console_backend.h"
#include "console/platform_backend.h"

#include <memory>

class WindowsBackend : public ConsoleBackend {
public:
    // Takes over the console. If standard input or output is not a console,
    // it prints one line to stderr and exits with status 1.
    explicit WindowsBackend(const BackendOptions& options = {});
    ~WindowsBackend() override;

    WindowsBackend(const WindowsBackend&) = delete;
    WindowsBackend& operator=(const WindowsBackend&) = delete;

    void show(const TextScreen& screen) override;
    InputEvent pollInput() override;
    void waitInput() override;
    void repaint() override;
    bool isTooSmall() const override;
    void bell() override;
    LaunchResult launch(const std::vector<std::string>& args, const TextScreen& screen) override;
    [[noreturn]] void endProcess(const TextScreen& screen, int status) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};
