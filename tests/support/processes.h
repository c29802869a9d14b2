#pragma once

// What /proc says about the processes a test started: their children and
// their states, for checking that nothing is left behind or stopped.

#include <string>
#include <vector>

#include <sys/types.h>

struct ProcessEntry {
    pid_t pid;
    char state;
    std::string name;
};

// The processes whose parent is `parent`.
std::vector<ProcessEntry> childrenOf(pid_t parent);

// A process's state letter (R, S, T, Z, ...), or '?' when it has gone.
char processState(pid_t pid);

// True once `pid` has ended, whether or not it has been reaped.
bool hasEnded(pid_t pid);

std::string describe(const std::vector<ProcessEntry>& processes);
