#pragma once

// The console backend of the system the shell was built for: the terminal
// on POSIX systems, the console on Windows. Each backend's folder defines
// it, and the build takes one folder only.

#include "console/console_backend.h"

#include <memory>

// Takes over the terminal or console; on failure it prints one line to
// stderr and exits with status 1.
std::unique_ptr<ConsoleBackend> openPlatformBackend();
