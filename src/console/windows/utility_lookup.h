#pragma once

// Finds the display utility through PATH as Windows programs are found, one
// directory at a time, trying in each the extensions PATHEXT lists, in its
// order (.com, .exe, .bat and .cmd when it is unset). Only a program (.com,
// .exe) is started: a command script would be run by cmd.exe, which reads
// the typed value as commands again, and another extension's file by a
// script host, so one found first is refused.

#include <functional>
#include <string>
#include <string_view>

struct UtilityLookup {
    enum class Outcome { program, script, missing };
    Outcome outcome = Outcome::missing;
    std::string path;  // what was found, for program and script
};

// `pathVariable` is PATH as the environment holds it (';'-separated,
// entries possibly in quotes), `pathExtVariable` PATHEXT (';'-separated,
// empty when unset); `isFile` answers whether a path names a file.
UtilityLookup findUtility(std::string_view name, std::string_view pathVariable, std::string_view pathExtVariable,
                          const std::function<bool(const std::string&)>& isFile);
