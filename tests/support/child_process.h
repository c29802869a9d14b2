#pragma once

// Runs a built program to its end without a terminal and hands back its exit
// status and what it wrote, for tests of what a process answers on its own
// (options, usage, failed writes).

#include <string>
#include <vector>

struct ChildOutcome {
    // The exit status, or -1 when the program did not exit normally.
    int status = -1;
    std::string out;
    std::string err;
};

// `argv[0]` is a path. Standard input is /dev/null; standard output goes to
// `outputPath` when given (say /dev/full), otherwise it is captured.
ChildOutcome runChild(const std::vector<std::string>& argv, const char* outputPath = nullptr);
