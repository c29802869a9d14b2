#pragma once

// Runs the display utility on DOS as COMMAND.COM finds it, but never
// through COMMAND.COM where that can be helped: LCD.COM, else LCD.EXE, in
// the current folder and then in each folder of PATH, is started directly
// (INT 21h EXEC) with the line's words as its command tail, so nothing in
// a typed value can redirect, pipe or start another program. Only an lcd
// that is nowhere but as LCD.BAT goes through COMSPEC /C, and not with a
// line that COMMAND.COM would read a pipe or a redirection in, nor with
// one too long for its command tail.

#include "console/utility_run.h"

#include <string>
#include <vector>

// `args` is the name and the arguments, code page 437 text; joined by
// spaces they are at most 124 characters. EXEC's "not enough memory" is
// LaunchResult::outOfMemory, any other failure to start cannotStart.
UtilityRun launchUtility(const std::vector<std::string>& args);
