#pragma once

// What /proc says about the processes a test started: their children, their
// states and groups, and what the kernel counts for them, for checking that
// nothing is left behind or stopped and what a program cost. The one place
// the tests read /proc.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

struct ProcessEntry {
    pid_t pid = 0;
    char state = '?';  // R, S, T, Z, ...
    std::string name;
    pid_t parent = 0;
    pid_t group = 0;
    // User plus system time, in clock ticks.
    long long cpuTicks = 0;
};

// `pid`'s entry; nullopt once it has gone (been reaped) or was never there.
std::optional<ProcessEntry> processEntry(pid_t pid);

// Every process there is; empty where /proc cannot be read.
std::vector<ProcessEntry> allProcesses();

// The processes whose parent is `parent`.
std::vector<ProcessEntry> childrenOf(pid_t parent);

// A process's state letter (R, S, T, Z, ...), or '?' when it has gone.
char processState(pid_t pid);

// True once `pid` has ended, whether or not it has been reaped.
bool hasEnded(pid_t pid);

// The user plus system time `pid` has used; zero once it has gone.
std::chrono::milliseconds cpuTimeOf(pid_t pid);

// A number from /proc/`pid`/status, such as "voluntary_ctxt_switches"; -1
// when there is none.
long long statusNumber(pid_t pid, std::string_view name);

std::string describe(const std::vector<ProcessEntry>& processes);
