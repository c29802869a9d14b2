/*
 * Hands callers the terminal backend, whose constructor may exit the process instead.
 */
#include "console/platform_backend.h"

#include "console/posix/terminal_backend.h"

std::unique_ptr<ConsoleBackend> openPlatformBackend(const BackendOptions& options)
{
    return std::make_unique<TerminalBackend>(options);
}
