#pragma once

// Runs the display utility as a Windows program: found through PATH,
// started directly with CreateProcessW on a command line its C runtime
// splits back into the same arguments, and waited for to the end.

#include "console/utility_run.h"
#include "console/windows/utility_lookup.h"

#include <string>
#include <vector>

#include <windows.h>

// Where `name` (UTF-8) runs from, through the environment's PATH.
UtilityLookup lookUpUtility(const std::string& name);

// Runs what was found for `name` with `arguments` (UTF-8). With a
// `cellBuffer`, the utility is given it and `input` as its own handles.
UtilityRun runUtility(const UtilityLookup& found, const std::string& name, const std::vector<std::string>& arguments,
                      HANDLE input, HANDLE cellBuffer);
