#pragma once

// Runs one program in a new pseudo-terminal and watches what it writes: a
// CLOCK_MONOTONIC timestamp on every read, a deadline on every wait, the
// terminal's answers written back, and the program reaped by the end. The
// tests' PtySession shows a program on an emulator instead; this one only
// times what it writes.

#include "terminal_stand_in.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Nanoseconds on CLOCK_MONOTONIC.
using Nanos = std::int64_t;

Nanos monotonicNow();

constexpr Nanos fromMillis(double ms)
{
    return static_cast<Nanos>(ms * 1e6);
}

constexpr double toMillis(Nanos ns)
{
    return static_cast<double>(ns) / 1e6;
}

// What one wait brought.
struct Output {
    std::string bytes;
    Nanos firstByte = -1;  // when the read that brought the first byte returned
    Nanos lastByte = -1;   // when the read that brought the last byte returned
    Nanos endedAt = -1;    // when the program's exit was seen
    bool timedOut = false;

    bool ended() const { return endedAt >= 0; }
    // The first byte or the exit, whichever came first; -1 for neither.
    Nanos firstReaction() const;
};

struct LaunchSpec {
    std::vector<std::string> argv;
    std::vector<std::string> environment;  // NAME=value: the whole environment
    int rows = 25;
    int columns = 80;
};

class TimedSession {
public:
    // Throws std::runtime_error when there is no pseudo-terminal or the
    // program cannot be started; nothing is left running then.
    explicit TimedSession(const LaunchSpec& launch);
    ~TimedSession();

    TimedSession(const TimedSession&) = delete;
    TimedSession& operator=(const TimedSession&) = delete;

    pid_t pid() const { return pid_; }
    // Taken just before the fork.
    Nanos started() const { return started_; }
    bool exited() const { return reaped_; }
    // A wait status, as waitpid gives it; only once exited().
    int waitStatus() const { return status_; }
    const TerminalStandIn& terminal() const { return terminal_; }

    // Reads until `quiet` has passed after the last byte, the program ends,
    // or the deadline. Before the first byte only the deadline counts.
    Output readUntilQuiet(Nanos quiet, Nanos deadline);
    // Reads until the first byte or the program's end.
    Output readFirst(Nanos deadline);
    // Reads until the program ends or the deadline.
    Output readUntilEnd(Nanos deadline);

    // Returns the time taken just before the write.
    Nanos send(std::string_view bytes);
    Nanos press(BenchKey key) { return send(terminal_.keyBytes(key)); }

    // Ends the program if it still runs (TERM, then KILL, to its whole
    // process group) and reaps it. Safe to call twice.
    void stop();

private:
    enum class Until { quiet, firstByte, end };

    Output collect(Until until, Nanos quiet, Nanos deadline);
    void drain(Output& output);
    void reapIfExited();
    void writeAll(std::string_view bytes);

    TerminalStandIn terminal_;
    int master_ = -1;
    int pidFd_ = -1;  // -1 where the kernel has no pidfd: then waits poll briefly
    pid_t pid_ = -1;
    Nanos started_ = 0;
    bool reaped_ = false;
    bool hungUp_ = false;
    int status_ = 0;
};

// Makes this process the reaper of its descendants' orphans, so that what a
// stopped program left behind is reaped here rather than left to init.
void adoptOrphans();
// Reaps orphans that have ended; with a deadline in the future, waits for
// those still running until then. Call only while no session is open.
void reapOrphans(Nanos deadline);

// "exit 0", "exit 255", "signal 9".
std::string describeWaitStatus(int status);
