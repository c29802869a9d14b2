#pragma once

// The console backend of the system the shell was built for: the terminal
// on POSIX systems, the console on Windows. Each backend's folder defines
// it, and the build takes one folder only.

#include "console/console_backend.h"

#include <memory>

struct BackendOptions {
    // Whether the shell takes the mouse's clicks and wheel; without, the
    // terminal or console keeps its mouse for selecting text.
    bool mouse = true;
};

// Takes over the terminal or console; on failure it prints one line to
// stderr and exits with status 1.
std::unique_ptr<ConsoleBackend> openPlatformBackend(const BackendOptions& options);

// The parts of --help that differ between systems: what --no-mouse leaves
// the mouse to, and the sections after the keys (the environment, the exit
// statuses and what else the system brings). Each backend's folder defines
// it beside its backend.
struct PlatformHelp {
    // Continues the line "      --no-mouse  " under Options.
    const char* noMouse;
    const char* sections;
};
PlatformHelp platformHelp();
