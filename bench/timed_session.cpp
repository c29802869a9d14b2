#include "timed_session.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Without a pidfd the exit is only seen by asking: this often.
const Nanos exitPollInterval = fromMillis(5);
// How long a program gets to end on SIGTERM before SIGKILL.
const Nanos termGrace = fromMillis(1000);
// The child tells the parent that exec failed through a close-on-exec pipe;
// this long is far more than any fork and exec takes.
const Nanos execDeadline = fromMillis(10000);

// Splits a span into seconds and the rest: 1500 ms becomes {1, 500000000}. Negative spans become
// zero, as reapOrphans' deadline can pass between its check and its subtraction.
timespec toTimespec(Nanos ns)
{
    ns = std::max<Nanos>(ns, 0);
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// A pidfd turns readable when the process exits, so ppoll can wait for output and exit together;
// it ignores the -1 returned otherwise.
int openPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    const long fd = syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#else
    (void)pid;
#endif
    return -1;
}

// The pointers lead into the strings' own buffers, so the vector passed in must outlive the result
// and stay unchanged.
std::vector<char*> pointersTo(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

Nanos monotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<Nanos>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

Nanos Output::firstReaction() const
{
    // -1 means never seen, and a plain min would prefer it to a real time.
    if (firstByte >= 0 && endedAt >= 0)
        return std::min(firstByte, endedAt);
    return firstByte >= 0 ? firstByte : endedAt;
}

void adoptOrphans()
{
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}

void reapOrphans(Nanos deadline)
{
    for (;;) {
        // Takes any child, so with a session open it could swallow the status that session waits
        // for.
        const pid_t got = waitpid(-1, nullptr, WNOHANG);
        if (got > 0)
            continue;
        if (got < 0 && errno == EINTR)
            continue;
        // A negative result is normally ECHILD, no children left; 0 means some still run.
        if (got < 0 || monotonicNow() >= deadline)
            return;
        const timespec pause = toTimespec(std::min(fromMillis(10), deadline - monotonicNow()));
        nanosleep(&pause, nullptr);
    }
}

std::string describeWaitStatus(int status)
{
    if (WIFEXITED(status))
        return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

TimedSession::TimedSession(const LaunchSpec& launch) : terminal_(launch.rows, launch.columns)
{
    if (launch.argv.empty())
        throw std::runtime_error("nothing to run");
    // Everything the child touches is made before the fork.
    std::vector<std::string> argvStrings = launch.argv;
    std::vector<std::string> envStrings = launch.environment;
    std::vector<char*> argv = pointersTo(argvStrings);
    std::vector<char*> envp = pointersTo(envStrings);

    // A successful exec closes the child's write end, so the parent reads end of file; a failed
    // one sends its errno first.
    int execPipe[2];
    if (pipe2(execPipe, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));

    winsize size{};
    size.ws_row = static_cast<unsigned short>(launch.rows);
    size.ws_col = static_cast<unsigned short>(launch.columns);
    started_ = monotonicNow();
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) {
        const int error = errno;
        close(execPipe[0]);
        close(execPipe[1]);
        throw std::runtime_error(std::string("forkpty: ") + std::strerror(error));
    }
    if (pid_ == 0) {
        close(execPipe[0]);
        // The harness may have blocked or ignored signals; the program starts
        // as a login shell would start it.
        sigset_t none;
        sigemptyset(&none);
        // exec keeps the signal mask and ignored signals, so both are reset by hand.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        environ = envp.data();
        // The search for the program uses the PATH of the environment just installed, not the
        // harness's.
        execvp(argv[0], argv.data());
        const int error = errno;
        if (write(execPipe[1], &error, sizeof error) < 0) {
            // The parent sees a closed pipe and no number; it still fails.
        }
        _exit(127);
    }
    // With this end still open here, the read below would never see end of file.
    close(execPipe[1]);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    pidFd_ = openPidFd(pid_);

    int error = 0;
    pollfd ready{execPipe[0], POLLIN, 0};
    const int count = poll(&ready, 1, static_cast<int>(execDeadline / 1000000));
    const ssize_t got = count > 0 ? read(execPipe[0], &error, sizeof error) : -1;
    close(execPipe[0]);
    // Only 0, end of file, is success. The destructor does not run when a constructor throws, so
    // stop() has to clean up here.
    if (got != 0) {
        stop();
        throw std::runtime_error("cannot run " + launch.argv[0] + ": " +
                                 (got > 0 ? std::strerror(error) : "no word from the child"));
    }
}

TimedSession::~TimedSession()
{
    stop();
}

Output TimedSession::readUntilQuiet(Nanos quiet, Nanos deadline)
{
    return collect(Until::quiet, quiet, deadline);
}

Output TimedSession::readFirst(Nanos deadline)
{
    return collect(Until::firstByte, 0, deadline);
}

Output TimedSession::readUntilEnd(Nanos deadline)
{
    return collect(Until::end, 0, deadline);
}

Output TimedSession::collect(Until until, Nanos quiet, Nanos deadline)
{
    Output output;
    for (;;) {
        drain(output);
        if (!reaped_)
            reapIfExited();
        // Comes before the first-byte check, so a program seen to have written and ended gets its
        // endedAt too.
        if (reaped_) {
            // The exit came after the last write, so one more drain has it all.
            drain(output);
            output.endedAt = monotonicNow();
            return output;
        }
        if (until == Until::firstByte && output.firstByte >= 0)
            return output;

        const Nanos now = monotonicNow();
        Nanos wake = deadline;
        // With a quiet of 50 ms and the last byte at 100 ms this wakes at 150 ms; a byte at 130 ms
        // moves that to 180 ms. Being ahead of the deadline check, it keeps output that is already
        // quiet from counting as timed out.
        if (until == Until::quiet && output.lastByte >= 0) {
            if (now >= output.lastByte + quiet)
                return output;
            wake = std::min(wake, output.lastByte + quiet);
        }
        if (now >= deadline) {
            output.timedOut = true;
            return output;
        }
        if (pidFd_ < 0 || hungUp_)
            wake = std::min(wake, now + exitPollInterval);

        // A hung-up master stays readable for ever; then only the exit counts.
        pollfd ready[] = {{hungUp_ ? -1 : master_, POLLIN, 0}, {pidFd_, POLLIN, 0}};
        const timespec timeout = toTimespec(wake - now);
        // The result is not needed: whatever ended the sleep, the next turn drains and checks
        // again.
        ppoll(ready, 2, &timeout, nullptr);
    }
}

void TimedSession::drain(Output& output)
{
    if (hungUp_ || master_ < 0)
        return;
    char buffer[65536];
    for (;;) {
        const ssize_t count = read(master_, buffer, sizeof buffer);
        if (count > 0) {
            const Nanos now = monotonicNow();
            if (output.firstByte < 0)
                output.firstByte = now;
            output.lastByte = now;
            const std::string_view bytes(buffer, static_cast<std::size_t>(count));
            output.bytes.append(bytes);
            const std::string reply = terminal_.feed(bytes);
            if (!reply.empty())
                writeAll(reply);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // EIO: every holder of the other side has closed it.
        hungUp_ = true;
        return;
    }
}

void TimedSession::reapIfExited()
{
    int status = 0;
    const pid_t got = waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
        reaped_ = true;
        status_ = status;
    } else if (got < 0 && errno == ECHILD) {
        // No such child is left to wait for, so collect() must not go on waiting for its exit;
        // status_ is not updated.
        reaped_ = true;
    }
}

Nanos TimedSession::send(std::string_view bytes)
{
    // Taken first, so that time spent in the write counts towards the reaction.
    const Nanos at = monotonicNow();
    writeAll(bytes);
    return at;
}

void TimedSession::writeAll(std::string_view bytes)
{
    // One deadline for the whole text, however many partial writes it takes.
    const Nanos deadline = monotonicNow() + fromMillis(2000);
    while (!bytes.empty() && !hungUp_ && master_ >= 0) {
        const ssize_t written = write(master_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && monotonicNow() < deadline) {
            // A program that reads nothing fills its input queue; it loses
            // the rest once the deadline passes.
            pollfd ready{master_, POLLOUT, 0};
            poll(&ready, 1, 10);
        } else {
            return;
        }
    }
}

void TimedSession::stop()
{
    // Once reaped, the number may belong to another process, so it must not be signalled.
    if (pid_ > 0 && !reaped_) {
        // forkpty made the child a session and process group leader, so the
        // group holds whatever it started too.
        kill(-pid_, SIGTERM);
        kill(pid_, SIGTERM);
        // Reading on while the program ends keeps it from blocking on a full terminal; the output
        // is dropped.
        readUntilEnd(monotonicNow() + termGrace);
        if (!reaped_) {
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
            while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
            }
            reaped_ = true;
        }
    }
    // -1 marks a descriptor as closed, so the destructor can follow an explicit stop().
    if (master_ >= 0) {
        close(master_);
        master_ = -1;
    }
    if (pidFd_ >= 0) {
        close(pidFd_);
        pidFd_ = -1;
    }
}
