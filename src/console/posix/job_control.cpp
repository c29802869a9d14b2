#include "console/posix/job_control.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The start of /proc/PID/stat: "PID (NAME) STATE PPID ...". The kernel
// keeps a name short, so the parent's number lies well within the buffer,
// and no later field holds a ')'. A plain read serves: a file stream would
// bring in the C++ library's locale and stream buffers for one line.
pid_t parentOf(pid_t process)
{
    if (process == getpid())
        return getppid();
    const std::string path = "/proc/" + std::to_string(process) + "/stat";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buffer[512];
    std::size_t length = 0;
    while (length < sizeof buffer) {
        const ssize_t got = read(fd, buffer + length, sizeof buffer - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    close(fd);
    // The name in parentheses may hold anything: the state and the parent
    // follow its end.
    const std::string_view line(buffer, length);
    const std::size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string_view::npos || line.size() < nameEnd + 5 || line[nameEnd + 1] != ' ' ||
        line[nameEnd + 3] != ' ')
        return -1;
    const char* start = line.data() + nameEnd + 4;
    long parent = -1;
    const auto [end, error] = std::from_chars(start, line.data() + line.size(), parent);
    if (error != std::errc() || end == start)
        return -1;
    return static_cast<pid_t>(parent);
}

// Whether a stop of the shell's group is seen by a job-control shell. The
// kernel discards terminal stops in an orphaned group, one where no member
// has its parent in another group of the same session (under `ssh host
// lcdshell`, say); the shell's line of parents stands for its group.
bool hasJobControl()
{
    const pid_t group = getpgrp();
    const pid_t session = getsid(0);
    pid_t process = getpid();
    for (int depth = 0; depth < 64; ++depth) {
        const pid_t parent = parentOf(process);
        if (parent <= 1 || getsid(parent) != session)
            return false;
        if (getpgid(parent) != group)
            return true;
        process = parent;
    }
    return false;
}

}  // namespace

bool waitForeground(int terminal)
{
    for (;;) {
        const pid_t foreground = tcgetpgrp(terminal);
        if (foreground == getpgrp())
            return true;
        if (foreground < 0) {
            if (errno == EINTR)
                continue;
            return errno == ENOTTY;
        }
        termios current{};
        if (tcgetattr(terminal, &current) != 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (tcsetattr(terminal, TCSANOW, &current) == 0)
            return true;  // SIGTTOU ignored: nothing will stop it
        if (errno != EINTR)
            return false;
        // Woken in the background by a signal: one that ends the shell does
        // so here, before the terminal is ever taken back.
        terminalSignals::dieIfEnding();
    }
}

void reclaimForeground(int terminal)
{
    const pid_t foreground = tcgetpgrp(terminal);
    if (foreground < 0 || foreground == getpgrp() || foreground == getpgid(getppid()) || foreground == getsid(0))
        return;
    sigset_t ttou;
    sigset_t before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &before);
    tcsetpgrp(terminal, getpgrp());
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

void stopGroup(int stop)
{
    // A script that runs the shell without exec shares its group: stopping
    // only the shell would leave the script running, and the job shell would
    // never see its job stop.
    kill(0, stop);
}

bool canStop(const terminalSignals::SignalHandlers& handlers)
{
    return !handlers.wasIgnored(SIGTSTP) && hasJobControl();
}

void suspendShell(int stop)
{
    terminalSignals::restoreTerminal();
    terminalSignals::setHandler(stop, SIG_DFL);
    terminalSignals::unblock(stop);
    stopGroup(stop);
    // Continued (or never stopped, in an orphaned process group). `kill %1`
    // continues a stopped job after its SIGTERM, in the background: that
    // ends the shell before any attempt to take the terminal back.
    terminalSignals::dieIfEnding();
    terminalSignals::note(stop);
    terminalSignals::forget(SIGCONT);
}
