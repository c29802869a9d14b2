#pragma once

// Runs a built program to its end without a terminal and hands back its exit
// status and what it wrote, for tests of what a process answers on its own
// (options, usage, failed writes, files it leaves).

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>

// An unprivileged account (nobody's) to run a program as, for what root
// cannot be refused, such as reading a file without read permission.
inline constexpr uid_t otherUser = 65534;

struct ChildOutcome {
    // False when it was still running at the deadline and was killed.
    bool finished = false;
    // The exit status, or -1 when the program did not exit normally.
    int status = -1;
    std::string out;
    std::string err;
};

// The account database a program is to see, as /etc/passwd and /etc/group
// hold it.
struct Accounts {
    std::string passwd;
    std::string group;
};

struct ChildOptions {
    // The whole environment, NAME=value each; this process's when not given.
    std::optional<std::vector<std::string>> environment;
    // Standard output into this file (made or emptied; say /dev/full), or
    // onto this descriptor, which stays the caller's; otherwise captured.
    std::optional<std::string> stdoutPath;
    std::optional<int> stdoutFd;
    // Standard error onto this descriptor, which stays the caller's;
    // otherwise captured.
    std::optional<int> stderrFd;
    // Standard error closed, as `2>&-` starts a program.
    bool stderrClosed = false;
    std::optional<std::string> workingDirectory;
    // The file mode creation mask it starts with; otherwise this process's.
    std::optional<mode_t> umask;
    // Run in a mount namespace of its own with these accounts bound over
    // the machine's /etc/passwd and /etc/group (the test must be root).
    std::optional<Accounts> accounts;
    // Run as this user, with no supplementary groups (the test must be root).
    std::optional<uid_t> user;
    // As `ulimit -f` sets it, in bytes.
    std::optional<rlim_t> fileSizeLimit;
    // A system call that fails in the program with this errno, whatever it
    // is asked: a fault no file system here makes on demand. A seccomp
    // filter written for x86-64; elsewhere the call goes through.
    std::optional<std::pair<long, int>> failingCall;
    // Killed, and reported as not finished, if it runs longer.
    std::chrono::milliseconds deadline{20000};
    // Called with what has come so far each time more comes, while the
    // program still runs: a test acts on what it says instead of on a clock.
    std::function<void(const ChildOutcome& sofar)> whileRunning;
};

// The null-terminated array exec takes; `strings` must outlive it.
std::vector<char*> pointersTo(const std::vector<std::string>& strings);

// `argv[0]` is a path. Standard input is /dev/null; what goes to standard
// output and error is read while the program runs, so a chatty one never
// blocks on a full pipe. SIGPIPE and SIGXFSZ are at their defaults in the
// program, as a shell starts it, whatever the test program ignores.
ChildOutcome runChild(const std::vector<std::string>& argv, const ChildOptions& options = {});
