#include "support/child_process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The null-terminated array exec takes; `strings` must outlive it.
std::vector<char*> pointersTo(const std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (const std::string& text : strings)
        pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void execChild(char* const* argv, char* const* envp, int inFd, int outFd, int errFd,
                            const ChildOptions& options)
{
    if (dup2(inFd, 0) < 0 || dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0)
        _exit(126);
    if (signal(SIGPIPE, SIG_DFL) == SIG_ERR || signal(SIGXFSZ, SIG_DFL) == SIG_ERR)
        _exit(126);
    if (options.workingDirectory && chdir(options.workingDirectory->c_str()) != 0)
        _exit(126);
    if (options.fileSizeLimit) {
        const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(126);
    }
    if (options.user) {
        const gid_t group = *options.user;
        if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(*options.user) != 0)
            _exit(126);
    }
    execve(argv[0], argv, envp);
    _exit(127);
}

// Reads both pipes until each reaches its end or the deadline passes.
// Both reach their end once the program and whatever it started have
// closed them; true then.
bool collect(int outFd, int errFd, ChildOutcome& outcome, const ChildOptions& options)
{
    struct Stream {
        int fd;
        std::string* text;
    } streams[] = {{outFd, &outcome.out}, {errFd, &outcome.err}};
    const auto end = std::chrono::steady_clock::now() + options.deadline;
    while (streams[0].fd >= 0 || streams[1].fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd ready[2] = {{streams[0].fd, POLLIN, 0}, {streams[1].fd, POLLIN, 0}};
        if (poll(ready, 2, static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (ready[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t count = read(streams[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                streams[i].text->append(buffer, static_cast<std::size_t>(count));
                if (options.whileRunning)
                    options.whileRunning(outcome);
            } else if (count == 0 || errno != EINTR) {
                close(streams[i].fd);
                streams[i].fd = -1;
            }
        }
    }
    const bool ended = streams[0].fd < 0 && streams[1].fd < 0;
    for (const Stream& stream : streams)
        if (stream.fd >= 0)
            close(stream.fd);
    return ended;
}

}  // namespace

ChildOutcome runChild(const std::vector<std::string>& argv, const ChildOptions& options)
{
    std::vector<char*> args = pointersTo(argv);
    std::vector<std::string> ownEnvironment;
    if (options.environment)
        ownEnvironment = *options.environment;
    std::vector<char*> envp = pointersTo(ownEnvironment);
    char* const* environment = options.environment ? envp.data() : environ;

    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    EXPECT_EQ(pipe2(outPipe, O_CLOEXEC), 0) << std::strerror(errno);
    EXPECT_EQ(pipe2(errPipe, O_CLOEXEC), 0) << std::strerror(errno);
    const int outFd = options.stdoutFd ? fcntl(*options.stdoutFd, F_DUPFD_CLOEXEC, 0)
                      : options.stdoutPath
                          ? open(options.stdoutPath->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
                          : outPipe[1];
    const int inFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(outFd, 0) << std::strerror(errno);
    const pid_t pid = fork();
    if (pid == 0)
        execChild(args.data(), environment, inFd, outFd, errPipe[1], options);
    EXPECT_GT(pid, 0) << argv[0] << ": " << std::strerror(errno);
    if (outFd != outPipe[1])
        close(outFd);
    close(outPipe[1]);
    close(errPipe[1]);
    close(inFd);

    ChildOutcome outcome;
    outcome.finished = collect(outPipe[0], errPipe[0], outcome, options);
    if (pid <= 0)
        return outcome;
    if (!outcome.finished)
        kill(pid, SIGKILL);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    if (outcome.finished && WIFEXITED(status))
        outcome.status = WEXITSTATUS(status);
    return outcome;
}
