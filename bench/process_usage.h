#pragma once

// What the kernel counts for a running process: CPU time, context switches
// (its wake-ups), peak resident memory and what is resident now, read from
// /proc.

#include <sys/types.h>

#include <optional>

struct ProcessUsage {
    double cpuMs = 0;           // utime + stime, in clock ticks turned to ms
    double onCpuUs = -1;        // run time from schedstat, finer; -1 if absent
    long long contextSwitches = 0;  // voluntary + nonvoluntary, all threads
    long long peakKiB = 0;      // VmHWM
    long long fileKiB = -1;     // RssFile: pages of the program and its libraries
    long long anonKiB = -1;     // RssAnon: heap, stacks, written data
};

// Empty once the process is gone (or was never there).
std::optional<ProcessUsage> readProcessUsage(pid_t pid);
