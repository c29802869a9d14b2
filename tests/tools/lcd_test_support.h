#pragma once

// Helpers shared by the simulator's tests: the state file's entries, and
// the built program run as a separate process with a deadline.

#include "support/child_process.h"
#include "support/folder_contents.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lcdtest {

namespace fs = std::filesystem;

using Args = std::vector<std::string>;
using State = std::map<std::string, std::string>;

// What every setting holds until it is first changed.
inline const State defaultState = {
    {"display", "simul"},         {"cursor", "normal"},        {"position", "center"},
    {"lcdborder", "off"},         {"stretch-graphic", "normal"}, {"stretch-text", "normal"},
    {"reverse-text", "normal"},   {"reverse-graphic", "normal"}, {"intensity", "high"},
    {"cache", "on"},              {"blinkrate", "3"},          {"colorsum", "0"},
};

// How a refused first word's message ends.
inline const std::string notASetting =
    " is not a setting; try display, cursor, position, lcdborder, stretch, reverse, intensity, "
    "cache, blinkrate or colorsum\n";

// The state file's entries, or nothing when any line is not key=value or
// the last line is cut short: what a half-written file would look like.
inline std::optional<State> stateEntries(const std::string& text)
{
    if (text.empty() || text.back() != '\n')
        return std::nullopt;
    State entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0 || equals + 1 == line.size())
            return std::nullopt;
        entries[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return entries;
}

struct ProgramOutcome {
    bool finished = false;  // false when it was still running at the deadline
    int exitStatus = -1;    // -1 unless it exited normally
    std::string out;
    std::string err;
};

// The account database lcd is to see, as /etc/passwd and /etc/group hold
// it: lcd runs in a mount namespace of its own with these two files bound
// over the machine's (the test must be root).
struct Accounts {
    std::string passwd;
    std::string group;
};

struct ProgramOptions {
    std::vector<std::string> environment;
    std::optional<fs::path> stdoutPath;  // otherwise a pipe read while it runs
    std::optional<int> stdoutFd;         // or this descriptor, left open for the caller
    std::optional<int> stderrFd;         // standard error to this descriptor instead of the pipe
    std::optional<fs::path> workingDirectory;
    std::optional<uid_t> user;           // run as this user (the test must be root)
    std::optional<rlim_t> fileSizeLimit;  // as `ulimit -f` sets it, in bytes
    std::optional<mode_t> umask;
    std::optional<Accounts> accounts;
    bool stderrClosed = false;  // lcd starts with descriptor 2 closed
    // A system call that fails in lcd with this errno, whatever it is
    // asked: a fault no file system here makes on demand.
    std::optional<std::pair<long, int>> failingCall;
    // Called with what has arrived so far each time more arrives, while lcd
    // still runs: a test acts on what lcd says instead of on a clock.
    std::function<void(const ProgramOutcome& sofar)> whileRunning = {};
};

// A copy of the built lcd that any user can run: the build folder may sit
// where only its owner can pass (a clone in /root), so another user gets
// this copy in a folder of mode 0755 of its own, made on first use and
// removed when the tests end.
class ReachableLcd {
public:
    ReachableLcd()
    {
        program = fs::path(folder.path()) / "lcd";
        fs::copy_file(LCD_SIMULATOR_PATH, program);
        fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    }

    ScratchDirectory folder{"lcdsim-bin", 0755};
    fs::path program;
};

inline const fs::path& reachableLcd()
{
    static const ReachableLcd copy;
    return copy.program;
}

// The built lcd's argument vector for `args`, its own path first: the copy
// any user can reach when it is to run as another user.
inline Args lcdArguments(const Args& args, bool asOtherUser = false)
{
    Args text = {asOtherUser ? reachableLcd().string() : std::string(LCD_SIMULATOR_PATH)};
    text.insert(text.end(), args.begin(), args.end());
    return text;
}

// From here on, the system call `number` fails with `error` in this
// process and what it runs: a seccomp filter, which lets every other call
// through. Only async-signal-safe calls, for a child before exec.
inline bool failSystemCall(long number, int error)
{
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

// The null-terminated array exec takes; `strings` must outlive it.
inline std::vector<char*> pointersTo(const std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (const std::string& text : strings)
        pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// Runs the built lcd with `args` and collects what it writes, waiting at
// most until the deadline, after which it is killed and reported as not
// finished. Output comes through pipes that are read while it runs, so a
// chatty child never blocks on a full pipe and no file size limit applies.
inline ProgramOutcome runLcd(const Args& args, const ProgramOptions& options)
{
    const Args argvText = lcdArguments(args, options.user.has_value());
    std::vector<char*> argv = pointersTo(argvText);
    std::vector<char*> envp = pointersTo(options.environment);

    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    EXPECT_EQ(::pipe2(outPipe, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);
    int outFd = options.stdoutFd     ? ::fcntl(*options.stdoutFd, F_DUPFD_CLOEXEC, 0)
                : options.stdoutPath ? ::open(options.stdoutPath->c_str(), O_WRONLY | O_CLOEXEC)
                                     : outPipe[1];
    int inFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int errFd = options.stderrFd ? ::fcntl(*options.stderrFd, F_DUPFD_CLOEXEC, 0) : -1;
    EXPECT_GE(outFd, 0);
    std::optional<ScratchDirectory> accountFiles;
    std::string passwdFile;
    std::string groupFile;
    if (options.accounts) {
        accountFiles.emplace("lcdsim-accounts");
        if (accountFiles->path().empty())
            return {};
        passwdFile = accountFiles->path() + "/passwd";
        groupFile = accountFiles->path() + "/group";
        std::ofstream(passwdFile) << options.accounts->passwd;
        std::ofstream(groupFile) << options.accounts->group;
        ::chmod(passwdFile.c_str(), 0644);
        ::chmod(groupFile.c_str(), 0644);
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        if (::dup2(inFd, 0) < 0 || ::dup2(outFd, 1) < 0 || ::dup2(options.stderrFd ? errFd : errPipe[1], 2) < 0)
            ::_exit(126);
        if (options.stderrClosed)
            ::close(2);
        if (options.umask)
            ::umask(*options.umask);
        if (options.accounts &&
            (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
             ::mount(passwdFile.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0 ||
             ::mount(groupFile.c_str(), "/etc/group", nullptr, MS_BIND, nullptr) != 0))
            ::_exit(125);
        // As a shell starts it, whatever this test program ignores.
        if (::signal(SIGPIPE, SIG_DFL) == SIG_ERR || ::signal(SIGXFSZ, SIG_DFL) == SIG_ERR)
            ::_exit(126);
        if (options.workingDirectory && ::chdir(options.workingDirectory->c_str()) != 0)
            ::_exit(126);
        if (options.fileSizeLimit) {
            const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(126);
        }
        if (options.user) {
            gid_t group = *options.user;
            if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(*options.user) != 0)
                ::_exit(126);
        }
        if (options.failingCall && !failSystemCall(options.failingCall->first, options.failingCall->second))
            ::_exit(124);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (outFd != outPipe[1])
        ::close(outFd);
    if (errFd >= 0)
        ::close(errFd);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    ::close(inFd);
    EXPECT_GT(pid, 0) << std::strerror(errno);

    // Both pipes reach their end when lcd exits (it starts no process of its
    // own), so waiting for that with a deadline shows a run that hangs as a
    // failure instead of a stuck test.
    ProgramOutcome outcome;
    struct Stream {
        int fd;
        std::string* text;
    } streams[] = {{outPipe[0], &outcome.out}, {errPipe[0], &outcome.err}};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (streams[0].fd >= 0 || streams[1].fd >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd ready[2] = {{streams[0].fd, POLLIN, 0}, {streams[1].fd, POLLIN, 0}};
        if (::poll(ready, 2, static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (ready[i].revents == 0)
                continue;
            char buffer[4096];
            ssize_t count = ::read(streams[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                streams[i].text->append(buffer, static_cast<std::size_t>(count));
                if (options.whileRunning)
                    options.whileRunning(outcome);
            } else if (count == 0 || errno != EINTR) {
                ::close(streams[i].fd);
                streams[i].fd = -1;
            }
        }
    }
    outcome.finished = streams[0].fd < 0 && streams[1].fd < 0;
    for (const Stream& stream : streams)
        if (stream.fd >= 0)
            ::close(stream.fd);
    if (pid <= 0)
        return outcome;
    if (!outcome.finished)
        ::kill(pid, SIGKILL);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    if (outcome.finished && WIFEXITED(status))
        outcome.exitStatus = WEXITSTATUS(status);
    return outcome;
}

}  // namespace lcdtest
