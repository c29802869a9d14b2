/*
 * Runs a program through fork and execve with its streams redirected, and gathers what it writes
 * through two pipes. runChild prepares whatever allocates memory before the fork; execChild then
 * applies the options in the child, in an order that matters, while collect drains the pipes in
 * the parent until both end or time runs out. Only after that does runChild reap the child. A
 * setup step that fails in the child shows up just as an exit status from 124 to 127.
 */
#include "support/child_process.h"

#include <gtest/gtest.h>

#include "support/scratch_directory.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

std::vector<char*> pointersTo(const std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (const std::string& text : strings)
        pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

namespace {

// From here on, the system call `number` fails with `error` in this
// process and what it runs: a seccomp filter, which lets every other call
// through. Only async-signal-safe calls, for a child before exec.
bool failSystemCall(long number, int error)
{
    // Jump offsets count the instructions to skip. On x86-64 the first test skips one, over the
    // ALLOW; any other architecture falls into it, since call numbers differ there. A matching
    // number falls through to the ERRNO return, any other skips one to the last ALLOW.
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
    // Without no_new_privs the kernel refuses a filter from an unprivileged process, which this is
    // once execChild has switched user.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

// Where the files of ChildOptions::accounts were written.
struct AccountFiles {
    std::string passwd;
    std::string group;
};

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void execChild(char* const* argv, char* const* envp, int inFd, int outFd, int errFd,
                            const AccountFiles& accounts, const ChildOptions& options)
{
    // The descriptors dup2 makes lack close-on-exec, so they survive execve while the originals
    // close.
    if (dup2(inFd, 0) < 0 || dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0)
        _exit(126);
    if (options.stderrClosed)
        close(2);
    if (options.umask)
        umask(*options.umask);
    // Made private first, so that the bind mounts do not spread back to the machine's own mounts.
    // This needs root, hence before the change of user.
    if (options.accounts &&
        (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
         mount(accounts.passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0 ||
         mount(accounts.group.c_str(), "/etc/group", nullptr, MS_BIND, nullptr) != 0))
        _exit(125);
    // As a shell starts it, whatever this test program ignores.
    if (signal(SIGPIPE, SIG_DFL) == SIG_ERR || signal(SIGXFSZ, SIG_DFL) == SIG_ERR)
        _exit(126);
    // Before execve, so a relative argv[0] is looked up from the new directory.
    if (options.workingDirectory && chdir(options.workingDirectory->c_str()) != 0)
        _exit(126);
    if (options.fileSizeLimit) {
        const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(126);
    }
    // The user goes last: after setuid the process may no longer change its groups. The group
    // takes the same number as the user.
    if (options.user) {
        const gid_t group = *options.user;
        if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(*options.user) != 0)
            _exit(126);
    }
    // Last before execve, so the failing call cannot upset the steps above.
    if (options.failingCall && !failSystemCall(options.failingCall->first, options.failingCall->second))
        _exit(124);
    // Returns only on failure.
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
    // One deadline for the whole run: each round waits only for what is left of it.
    const auto end = std::chrono::steady_clock::now() + options.deadline;
    while (streams[0].fd >= 0 || streams[1].fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        // poll skips a negative descriptor and leaves its revents 0, so a stream that has ended is
        // passed over below.
        pollfd ready[2] = {{streams[0].fd, POLLIN, 0}, {streams[1].fd, POLLIN, 0}};
        if (poll(ready, 2, static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // A hangup without data counts too: the read then returns 0 and closes the stream.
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
    // Taken before the leftovers are closed, as that loop does not set them to -1.
    const bool ended = streams[0].fd < 0 && streams[1].fd < 0;
    for (const Stream& stream : streams)
        if (stream.fd >= 0)
            close(stream.fd);
    return ended;
}

}  // namespace

ChildOutcome runChild(const std::vector<std::string>& argv, const ChildOptions& options)
{
    // Written here, bound over the machine's in the child.
    std::optional<ScratchDirectory> accountFolder;
    AccountFiles accounts;
    if (options.accounts) {
        accountFolder.emplace("lcdshell-accounts");
        if (accountFolder->path().empty())
            return {};
        accounts = {accountFolder->path() + "/passwd", accountFolder->path() + "/group"};
        writeFile(accounts.passwd, options.accounts->passwd);
        writeFile(accounts.group, options.accounts->group);
        // chmod ignores the umask, so a program run as another user can read both files.
        chmod(accounts.passwd.c_str(), 0644);
        chmod(accounts.group.c_str(), 0644);
    }
    std::vector<char*> args = pointersTo(argv);
    std::vector<std::string> ownEnvironment;
    if (options.environment)
        ownEnvironment = *options.environment;
    std::vector<char*> envp = pointersTo(ownEnvironment);
    // An empty list is not the same as none given: it starts the program with no variables at all.
    char* const* environment = options.environment ? envp.data() : environ;

    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    EXPECT_EQ(pipe2(outPipe, O_CLOEXEC), 0) << std::strerror(errno);
    EXPECT_EQ(pipe2(errPipe, O_CLOEXEC), 0) << std::strerror(errno);
    // A given descriptor wins over a path, and is duplicated so that the close below leaves the
    // caller's open.
    const int outFd = options.stdoutFd ? fcntl(*options.stdoutFd, F_DUPFD_CLOEXEC, 0)
                      : options.stdoutPath
                          ? open(options.stdoutPath->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
                          : outPipe[1];
    const int errFd = options.stderrFd ? fcntl(*options.stderrFd, F_DUPFD_CLOEXEC, 0) : errPipe[1];
    const int inFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(outFd, 0) << std::strerror(errno);
    EXPECT_GE(errFd, 0) << std::strerror(errno);
    const pid_t pid = fork();
    if (pid == 0)
        execChild(args.data(), environment, inFd, outFd, errFd, accounts, options);
    EXPECT_GT(pid, 0) << argv[0] << ": " << std::strerror(errno);
    if (outFd != outPipe[1])
        close(outFd);
    if (errFd != errPipe[1])
        close(errFd);
    // While this process holds a write end, collect would never see the end of that pipe.
    close(outPipe[1]);
    close(errPipe[1]);
    close(inFd);

    ChildOutcome outcome;
    outcome.finished = collect(outPipe[0], errPipe[0], outcome, options);
    // After a failed fork pid is -1, with which kill would signal every process it may.
    if (pid <= 0)
        return outcome;
    if (!outcome.finished)
        kill(pid, SIGKILL);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    // Death by a signal or at the deadline leaves the status at -1.
    if (outcome.finished && WIFEXITED(status))
        outcome.status = WEXITSTATUS(status);
    return outcome;
}
