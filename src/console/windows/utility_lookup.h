#pragma once

// Finds the display utility through PATH as Windows programs are found, one
// directory at a time, trying .com, .exe, .bat and .cmd in each. Only a
// program is started: a command script would be run by cmd.exe, which reads
// the typed value as commands again, so one found first is refused.

#include <functional>
#include <string>
#include <string_view>

struct UtilityLookup {
    enum class Outcome { program, script, missing };
    Outcome outcome = Outcome::missing;
    std::string path;  // what was found, for program and script
};

// `pathVariable` is PATH as the environment holds it (';'-separated,
// entries possibly in quotes); `isFile` answers whether a path names a file.
UtilityLookup findUtility(std::string_view name, std::string_view pathVariable,
                          const std::function<bool(const std::string&)>& isFile);
