#pragma once

// What running the display utility came to, as each backend's launcher
// reports it: how the console goes on, the line the user sees when it did
// not run, and what the summary at the end counts.

#include "console/console_backend.h"
#include "console/model/launch_failures.h"

#include <string>

struct UtilityRun {
    LaunchResult result = LaunchResult::finished;
    // The line the user sees when the utility is missing or cannot be run,
    // as a command interpreter would print it; empty when it ran.
    std::string failure;
    // Then also why, of what (the name, or the file found) and, for
    // LaunchFailure::other, the system's reason: what LaunchFailures::note
    // takes.
    LaunchFailure why = LaunchFailure::other;
    std::string subject;
    std::string detail;
};
