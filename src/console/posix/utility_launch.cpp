#include "console/posix/utility_launch.h"

#include "console/posix/job_control.h"
#include "console/posix/utility_lookup.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The utility gets these at their defaults (unless the shell itself was
// started with them ignored).
constexpr int defaultForUtility[] = {SIGINT, SIGQUIT, SIGTSTP, SIGCHLD};

// Where execvp looks when PATH is unset.
constexpr std::string_view defaultPath = "/bin:/usr/bin";

// In the child between fork and exec, so async-signal-safe calls only: the
// utility starts with the dispositions `defaults` names at their defaults,
// the signals of `mask` blocked, as the shell was started, and reports a
// failed exec through `reportFd`.
[[noreturn]] void runUtility(const char* file, char* const argv[], const sigset_t& defaults, const sigset_t& mask,
                             int reportFd)
{
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) != 0)
            continue;
        // A handler would run here, in the shell's code, until the exec.
        const bool caught = current.sa_handler != SIG_IGN && current.sa_handler != SIG_DFL;
        if (caught || sigismember(&defaults, signal) == 1)
            terminalSignals::setHandler(signal, SIG_DFL);
    }
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    execve(file, argv, environ);
    const int error = errno;
    if (write(reportFd, &error, sizeof error) < 0) {
        // The shell then sees the child end with nothing said.
    }
    _exit(127);
}

struct Spawned {
    pid_t child = -1;
    int error = 0;
    // Whether a process was made at all: otherwise `error` is fork's or
    // pipe's, else the exec's.
    bool created = false;
};

Spawned spawn(const std::string& file, char* const argv[], const sigset_t& defaults, const sigset_t& mask)
{
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return {-1, errno, false};
    // Nothing is handled in the child before it has put its dispositions
    // right.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &before);
    const pid_t child = fork();
    if (child == 0)
        runUtility(file.c_str(), argv, defaults, mask, report[1]);
    const int forkError = errno;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        return {-1, forkError, false};
    }
    int execError = 0;
    ssize_t count = 0;
    do
        count = read(report[0], &execError, sizeof execError);
    while (count < 0 && errno == EINTR);
    close(report[0]);
    if (count != sizeof execError)
        return {child, 0, true};
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return {-1, execError, true};
}

// Stops the job the shell and the utility make, as one, the user's shell
// getting its screen meanwhile; returns once the job is continued.
void stopJob(const AroundStop& aroundStop)
{
    aroundStop.before();
    terminalSignals::setHandler(SIGTSTP, SIG_DFL);
    stopGroup();
    terminalSignals::setHandler(SIGTSTP, terminalSignals::noteSignal);
    terminalSignals::forget(SIGTSTP);
    terminalSignals::forget(SIGCONT);
    terminalSignals::dieIfEnding();
    aroundStop.after();
}

// The utility has stopped while the shell waits for it.
void utilityStopped(pid_t child, const terminalSignals::SignalHandlers& handlers, const AroundStop& aroundStop)
{
    if (terminalSignals::takeNoted(SIGCONT)) {
        // Stopped with it, as one job (a SIGSTOP to the group), and
        // continued since.
    } else if (canStop(handlers)) {
        // It stopped on its own: the shell stops too, so that the shell
        // above sees one stopped job, and fg continues both.
        stopJob(aroundStop);
    }
    // Without job control nothing else would ever continue it.
    kill(child, SIGCONT);
}

int waitChild(pid_t child, const terminalSignals::SignalHandlers& handlers, const AroundStop& aroundStop)
{
    for (;;) {
        int status = 0;
        const pid_t reaped = waitpid(child, &status, WNOHANG | WUNTRACED);
        if (reaped == child && WIFSTOPPED(status)) {
            utilityStopped(child, handlers, aroundStop);
            continue;
        }
        if (reaped == child)
            return status;
        if (reaped < 0 && errno != EINTR)
            return 0;
        // The utility may be left to finish on its own. Terminal interrupts
        // are ignored meanwhile, so what is noted came from elsewhere.
        terminalSignals::dieIfEnding();
        // Ctrl-Z, which the utility may never be seen to stop by (a shell
        // script stopped in a vfork, say): the whole job stops at once.
        if (terminalSignals::takeNoted(SIGTSTP) && canStop(handlers)) {
            stopJob(aroundStop);
            kill(child, SIGCONT);
            continue;
        }
        if (reaped == 0) {
            // SIGCHLD writes to the self-pipe, so an exit between the
            // waitpid above and this poll still wakes it.
            pollfd ready{terminalSignals::wakeFd(), POLLIN, 0};
            poll(&ready, 1, -1);
            terminalSignals::drainWake();
        }
    }
}

struct RunFailure {
    int error;
    const char* text;
    LaunchFailure why;
};

// Why a utility that is missing or cannot be run did not run: the user sees
// a line, as a command interpreter would print it, and the shell goes on.
const RunFailure runFailures[] = {
    {ENOENT, "not found", LaunchFailure::notFound},
    {ENOTDIR, "not found", LaunchFailure::notFound},
    {EACCES, "permission denied", LaunchFailure::permissionDenied},
    {ENOEXEC, "cannot execute", LaunchFailure::cannotExecute},
    {ETXTBSY, "text file busy", LaunchFailure::other},
    {ELOOP, "too many levels of symbolic links", LaunchFailure::other},
    {ENAMETOOLONG, "file name too long", LaunchFailure::other},
};

RunFailure runFailureOf(int error)
{
    for (const RunFailure& failure : runFailures)
        if (failure.error == error)
            return failure;
    return {error, std::strerror(error), LaunchFailure::other};
}

}  // namespace

UtilityRun launchUtility(const std::vector<std::string>& args, const terminalSignals::SignalHandlers& handlers,
                         const AroundStop& aroundStop)
{
    std::vector<std::string> owned = args;
    std::vector<char*> argv;
    for (std::string& arg : owned)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : defaultForUtility)
        if (!handlers.wasIgnored(signal))
            sigaddset(&defaults, signal);

    // Found as a shell finds it; one that is there but cannot be run is
    // reported like a missing one. Only a process that cannot be made at
    // all stops the shell.
    const char* pathVariable = std::getenv("PATH");
    const UtilityLookup found = findUtility(args.front(), pathVariable != nullptr ? pathVariable : defaultPath);
    int notRun = found.error;
    UtilityRun run;
    if (notRun == 0) {
        const Spawned spawned = spawn(found.path, argv.data(), defaults, handlers.startMask());
        if (spawned.child > 0)
            waitChild(spawned.child, handlers, aroundStop);
        else if (spawned.created)
            notRun = spawned.error;
        else if (spawned.error == EAGAIN || spawned.error == ENOMEM)
            run.result = LaunchResult::outOfMemory;
        else
            run.result = LaunchResult::cannotStart;
    }
    if (notRun != 0) {
        const RunFailure failure = runFailureOf(notRun);
        run.failure = "lcdshell: " + args.front() + ": " + failure.text + "\r\n";
        run.why = failure.why;
        run.subject = args.front();
        run.detail = failure.text;
    }
    return run;
}
