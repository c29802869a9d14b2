#pragma once

// The console backend for DOS on a PC: the picture on the VGA in text mode
// 3 or mode 13h (pc_display), keys from the BIOS (pc_keyboard), the mouse
// from its driver (pc_mouse), the utility started by EXEC
// (utility_launch). Ctrl-C and Ctrl-Break are keys like any other: DOS
// never ends the shell on its own.

#include "console/console_backend.h"
#include "console/dos/pc_display.h"
#include "console/dos/pc_mouse.h"
#include "console/model/launch_failures.h"
#include "console/platform_backend.h"

#include <cstdint>

class DosBackend : public ConsoleBackend {
public:
    explicit DosBackend(const BackendOptions& options = {});

    DosBackend(const DosBackend&) = delete;
    DosBackend& operator=(const DosBackend&) = delete;

    void show(const TextScreen& screen) override;
    InputEvent pollInput() override;
    void waitInput() override;
    void repaint() override;
    // The VGA's 80 x 25 is the picture's own size.
    bool isTooSmall() const override { return false; }
    void bell() override;
    LaunchResult launch(const std::vector<std::string>& args, const TextScreen& screen) override;
    [[noreturn]] void endProcess(const TextScreen& screen, int status) override;

private:
    PcDisplay display_;
    PcMouse mouse_;
    // DOS's Ctrl-C handler as found, for the utility.
    std::uint32_t dosBreakHandler_;
    LaunchFailures launchFailures_;
    // The console's screen, which outlives the backend's use of it.
    const TextScreen* shown_ = nullptr;
};
