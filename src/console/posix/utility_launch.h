#pragma once

// Runs the display utility as a shell runs a command: found through PATH,
// forked and executed directly with the dispositions a shell's child gets,
// and waited for to the end, a stop of it included.

#include "console/posix/terminal_signals.h"
#include "console/utility_run.h"

#include <functional>
#include <string>
#include <vector>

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
