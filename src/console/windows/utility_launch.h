#pragma once

// Runs the display utility as a Windows program: found through PATH,
// started directly with CreateProcessW on a command line its C runtime
// splits back into the same arguments, and waited for to the end.

#include "console/console_backend.h"
#include "console/model/launch_failures.h"
#include "console/windows/utility_lookup.h"

#include <string>
#include <vector>

#include <windows.h>

struct UtilityRun {
    LaunchResult result = LaunchResult::finished;
    // The line the user sees when the utility is missing or cannot be run,
    // as a command interpreter would print it; empty when it ran.
    std::string failure;
    // Then also why and of what, for the summary at the end.
    LaunchFailure why = LaunchFailure::other;
    std::string subject;
};

// Where `name` (UTF-8) runs from, through the environment's PATH.
UtilityLookup lookUpUtility(const std::string& name);

// Runs what was found for `name` with `arguments` (UTF-8). With a
// `cellBuffer`, the utility is given it and `input` as its own handles.
UtilityRun runUtility(const UtilityLookup& found, const std::string& name, const std::vector<std::string>& arguments,
                      HANDLE input, HANDLE cellBuffer);
