#include "console/posix/job_control.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

#include <termios.h>
#include <unistd.h>

namespace {

pid_t parentOf(pid_t process)
{
    if (process == getpid())
        return getppid();
    std::ifstream file("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    if (!std::getline(file, line) || line.rfind(')') == std::string::npos)
        return -1;
    // The name in parentheses may hold anything: the state and the parent
    // follow its end.
    char state = '?';
    long parent = -1;
    if (std::sscanf(line.c_str() + line.rfind(')') + 1, " %c %ld", &state, &parent) != 2)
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
