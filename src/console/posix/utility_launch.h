#pragma once

// Runs the display utility as a shell runs a command: found through PATH,
// forked and executed directly with the dispositions a shell's child gets,
// and waited for to the end, a stop of it included.

#include "console/console_backend.h"
#include "console/model/launch_failures.h"
#include "console/posix/terminal_signals.h"

#include <functional>
#include <string>
#include <vector>

struct UtilityRun {
    LaunchResult result = LaunchResult::finished;
    // The line the user sees when the utility is missing or cannot be run,
    // as a command interpreter would print it; empty when it ran.
    std::string failure;
    // Then also why, for the summary at the end; the reason's text for
    // LaunchFailure::other.
    LaunchFailure why = LaunchFailure::other;
    std::string detail;
};

// What the backend does when the job stops while the utility runs (its own
// stop, or Ctrl-Z, which the shell leaves to it): before the stop the user's
// shell gets its screen back; once continued, in the foreground, the
// utility gets the shell's screen again.
struct AroundStop {
    std::function<void()> before;
    std::function<void()> after;
};

// `args` is the name and the arguments in the locale's text. SIGCHLD must
// be noted meanwhile, since its wake-up ends each wait; an ending signal
// noted while the utility runs ends the shell by it.
UtilityRun launchUtility(const std::vector<std::string>& args, const terminalSignals::SignalHandlers& handlers,
                         const AroundStop& aroundStop);
