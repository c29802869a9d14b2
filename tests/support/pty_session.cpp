/*
 * Runs a program on a pseudo-terminal and plays the terminal for it. The constructor forks a
 * supervisor, which takes the slave side as its controlling terminal, forks the program, and sends
 * first its pid and then its wait statuses back through a pipe as plain ints. On the test's side
 * pump does the reading: terminal bytes go to the transcript and the emulated screen, whose
 * answers return to the program, and pipe bytes go to their buffers. No thread runs in the
 * background, so screen and statuses move on only while a method pumps. The waits do so until
 * their condition holds or a deadline passes, which is a test failure.
 */
#include "support/pty_session.h"

#include "support/lcd_free_path.h"
#include "support/processes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The settings a login shell leaves a terminal in between commands.
termios cookedModes()
{
    termios modes{};
    modes.c_iflag = ICRNL | IXON | BRKINT | IMAXBEL | IUTF8;
    modes.c_oflag = OPOST | ONLCR;
    modes.c_cflag = CS8 | CREAD | HUPCL;
    modes.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
    const struct {
        int index;
        cc_t value;
    } controls[] = {
        {VINTR, 0x03}, {VQUIT, 0x1C}, {VERASE, 0x7F}, {VKILL, 0x15}, {VEOF, 0x04},
        {VSTART, 0x11}, {VSTOP, 0x13}, {VSUSP, 0x1A}, {VREPRINT, 0x12}, {VDISCARD, 0x0F},
        {VWERASE, 0x17}, {VLNEXT, 0x16}, {VMIN, 1}, {VTIME, 0},
    };
    for (const auto& control : controls)
        modes.c_cc[control.index] = control.value;
    // The speeds come after c_cflag is assigned: on Linux they are kept in bits of that field, and
    // the assignment would wipe them.
    cfsetispeed(&modes, B38400);
    cfsetospeed(&modes, B38400);
    return modes;
}

std::vector<std::string> childEnvironment(const std::map<std::string, std::optional<std::string>>& overrides)
{
    // A setting without a value takes the variable away. Overrides replace these defaults by name,
    // so {"TERM", nullopt} runs the program without TERM.
    std::map<std::string, std::optional<std::string>> settings = {
        {"TERM", "xterm-256color"},  {"LANG", "C.UTF-8"},    {"LC_ALL", "C.UTF-8"}, {"PATH", lcdFreePath()},
        {"COLORTERM", std::nullopt}, {"TMUX", std::nullopt}, {"STY", std::nullopt}, {"NO_COLOR", std::nullopt},
    };
    for (const auto& [name, value] : overrides)
        settings[name] = value;

    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string name(text.substr(0, text.find('=')));
        // Inherited variables that have a setting are skipped, so no name is in the result twice
        // with the old value found first.
        if (settings.count(name) == 0)
            result.emplace_back(text);
    }
    for (const auto& [name, value] : settings)
        if (value)
            result.push_back(name + '=' + *value);
    return result;
}

// The pointers lead into the strings' own buffers, so `strings` must outlive the result and stay
// unchanged. The null at the end is what exec stops at.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (std::string& text : strings)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

void setNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// A full queue is waited for and an interrupted call repeated; on other errors the rest of the
// bytes is dropped without a report.
void writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EAGAIN) {
            pollfd ready{fd, POLLOUT, 0};
            poll(&ready, 1, 1000);
        } else if (!(written < 0 && errno == EINTR)) {
            return;
        }
    }
}

// Appends what `fd` has now; closes it (and sets it to -1) at its end.
bool readInto(int& fd, std::string& out)
{
    bool any = false;
    char bytes[8192];
    for (;;) {
        // `fd` must be non-blocking: the loop goes on until a read fails with EAGAIN or the end
        // comes, and a blocking read would hang once the data ran out.
        const ssize_t count = read(fd, bytes, sizeof bytes);
        if (count > 0) {
            out.append(bytes, static_cast<std::size_t>(count));
            any = true;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        // A pipe without writers ends with a count of 0, a pty master whose slave sides are all
        // closed with the error EIO; both count as the end.
        if (count == 0 || (count < 0 && errno != EAGAIN)) {
            close(fd);
            fd = -1;
        }
        return any;
    }
}

void sendStatus(int fd, int value)
{
    // An int is far smaller than PIPE_BUF, so it goes into the pipe whole or not at all, and the
    // reader can cut the stream into ints.
    const ssize_t written = ::write(fd, &value, sizeof value);
    (void)written;
}

// In the forked child: a stand-in for a job-control shell. It leads the
// terminal's session, runs the program as the foreground job in a process
// group of its own (so that SIGTSTP stops it, as under a shell) and reports
// the program's pid and every change of its state through `statusFd`.
[[noreturn]] void superviseChild(std::vector<std::string>& argv, std::vector<std::string>& environment,
                                 const PtyOptions& options, int statusFd, int outputFd, int errorFd)
{
    // The supervisor must outlive a hang-up of the terminal, which signals it as session leader,
    // to report how the program ended.
    signal(SIGHUP, SIG_IGN);
    // Ignored across the fork too: tcsetpgrp from a group in the background would otherwise stop
    // the new program with SIGTTOU.
    signal(SIGTTOU, SIG_IGN);
    // Sharing the program's group, the stand-in gets its terminal signals.
    if (!options.jobControl)
        for (int signal : {SIGINT, SIGQUIT, SIGTSTP})
            std::signal(signal, SIG_IGN);
    const pid_t program = fork();
    if (program < 0)
        _exit(126);
    if (program == 0) {
        if (options.jobControl) {
            // Set here and again by the supervisor, as either may run first: the group must exist
            // before tcsetpgrp names it, and before the test learns the pid and signals the group.
            setpgid(0, 0);
            tcsetpgrp(STDIN_FILENO, getpid());
        }
        // The defaults come back only after tcsetpgrp, which needs SIGTTOU ignored. Ignored
        // signals survive exec, so without this loop the program would inherit those of the
        // supervisor and the test runner.
        for (int signal = 1; signal < NSIG; ++signal)
            std::signal(signal, SIG_DFL);
        for (int signal : options.ignoredSignals)
            std::signal(signal, SIG_IGN);
        for (const auto& [resource, limit] : options.limits) {
            const rlimit both{limit, limit};
            setrlimit(resource, &both);
        }
        // Takes effect at the exec below, when the new address space is laid out.
        if (options.fixedAddresses)
            personality(ADDR_NO_RANDOMIZE);
        sigset_t blocked;
        sigemptyset(&blocked);
        for (int signal : options.blockedSignals)
            sigaddset(&blocked, signal);
        // Replaces the mask instead of adding to it, since a mask survives exec: with no
        // blockedSignals the program starts with nothing blocked, whatever the test runner had
        // blocked.
        sigprocmask(SIG_SETMASK, &blocked, nullptr);
        if (options.inputFromNull) {
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, STDIN_FILENO);
            close(null);
        }
        if (outputFd >= 0)
            dup2(outputFd, STDOUT_FILENO);
        if (errorFd >= 0)
            dup2(errorFd, STDERR_FILENO);
        // Nothing the test runner left open reaches the program: it starts
        // with its three descriptors only.
        closefrom(STDERR_FILENO + 1);
        // SIGQUIT and crashes leave no core files in the test's directory.
        const rlimit noCore{0, 0};
        // Comes after options.limits, so it wins over an RLIMIT_CORE given there.
        setrlimit(RLIMIT_CORE, &noCore);
        std::vector<char*> args = pointers(argv);
        std::vector<char*> env = pointers(environment);
        // A bare program name is searched for along the PATH of the calling process, not the one
        // in `environment`.
        execvpe(args[0], args.data(), env.data());
        _exit(127);
    }
    if (options.jobControl)
        setpgid(program, program);
    // With the supervisor's copies open, the pipes would not reach their end when the program
    // does, and waitStatus would wait for it until its deadline.
    for (int fd : {outputFd, errorFd})
        if (fd >= 0)
            close(fd);
    sendStatus(statusFd, program);
    for (;;) {
        int status = 0;
        // Stops and continuations are reported as well as the end: a program stopped, continued
        // and then exited sends three statuses after its pid.
        if (waitpid(program, &status, WUNTRACED | WCONTINUED) < 0) {
            if (errno == EINTR)
                continue;
            _exit(0);
        }
        sendStatus(statusFd, status);
        if (WIFEXITED(status) || WIFSIGNALED(status))
            _exit(0);
    }
}

// Whether a process of group `group`, not yet ended, is left: zombies, whose
// parents have not waited for them, no longer touch the terminal.
bool groupHasLiveProcess(pid_t group)
{
    const std::vector<ProcessEntry> processes = allProcesses();
    // An empty list means /proc could not be read. Signal 0 then only asks whether the group
    // exists, and zombies count as well.
    if (processes.empty())
        return kill(-group, 0) == 0;
    return std::any_of(processes.begin(), processes.end(), [&](const ProcessEntry& process) {
        return process.group == group && process.state != 'Z' && process.state != 'X';
    });
}

}  // namespace

PtySession::PtySession(std::vector<std::string> argv, PtyOptions options)
    : screen_(options.rows, options.columns), ownGroup_(options.jobControl)
{
    // Answers the emulator gives, such as reports the program asks for, go back as terminal input.
    // After hangUp, master_ is -1 and they are dropped.
    screen_.setOutputSink([this](std::string_view bytes) {
        if (master_ >= 0)
            writeAll(master_, bytes);
    });

    if (options.setUpScreen)
        options.setUpScreen(screen_);
    initialModes_ = cookedModes();
    winsize size{};
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.columns);
    // Modes and size are in place before the program starts, so it never sees others. This side
    // keeps slave_ open until the destructor, to read the modes and the unread input through it.
    if (openpty(&master_, &slave_, nullptr, &initialModes_, &size) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return;
    }
    // What the kernel made of the settings, so later comparisons are fair.
    tcgetattr(slave_, &initialModes_);

    int statusFds[2];
    int outputFds[2] = {-1, -1};
    int errorFds[2] = {-1, -1};
    // Pipes that are not asked for keep -1 at both ends, which the loops below and pump take as
    // "not there".
    if (pipe2(statusFds, O_CLOEXEC) != 0 || (options.outputToPipe && pipe2(outputFds, O_CLOEXEC) != 0) ||
        (options.errorToPipe && pipe2(errorFds, O_CLOEXEC) != 0)) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    std::vector<std::string> environment = childEnvironment(options.environment);

    supervisor_ = fork();
    if (supervisor_ < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return;
    }
    if (supervisor_ == 0) {
        // A copy of the master left open here would keep the terminal alive when hangUp closes the
        // test's own.
        close(master_);
        close(statusFds[0]);
        for (int fd : {outputFds[0], errorFds[0]})
            if (fd >= 0)
                close(fd);
        // The pipes' write ends must survive the exec; the status pipe's is
        // kept by the supervisor only.
        for (int fd : {outputFds[1], errorFds[1]})
            if (fd >= 0)
                fcntl(fd, F_SETFD, 0);
        // Starts a new session with the slave as its controlling terminal and as descriptors 0 to
        // 2. A program without job control then shares this session leader's group.
        if (login_tty(slave_) != 0)
            _exit(125);
        superviseChild(argv, environment, options, statusFds[1], outputFds[1], errorFds[1]);
    }

    // With the last write end in the supervisor, the status pipe ends when the supervisor does.
    close(statusFds[1]);
    for (int fd : {outputFds[1], errorFds[1]})
        if (fd >= 0)
            close(fd);
    statusPipe_ = statusFds[0];
    outputPipe_ = outputFds[0];
    errorPipe_ = errorFds[0];
    // readInto relies on this to stop when there is nothing more to read.
    for (int fd : {master_, statusPipe_, outputPipe_, errorPipe_})
        if (fd >= 0)
            setNonBlocking(fd);

    // The first report is the program's pid.
    const Clock::time_point end = Clock::now() + deadline;
    while (statuses_.empty() && statusPipe_ >= 0 && Clock::now() < end)
        pump(std::chrono::duration_cast<milliseconds>(end - Clock::now()));
    if (statuses_.empty()) {
        ADD_FAILURE() << "the program did not start";
        return;
    }
    pid_ = statuses_.front();
    statuses_.erase(statuses_.begin());
}

PtySession::~PtySession()
{
    // Once ended_ is set, the supervisor has reaped the program and its pid may belong to another
    // process, so it must not be signalled.
    if (pid_ > 0 && !ended_)
        kill(pid_, SIGKILL);
    if (supervisor_ > 0) {
        int status = 0;
        // The supervisor ends as soon as it has reported the program's end.
        if (!ended_)
            kill(supervisor_, SIGKILL);
        // Reaps the supervisor, so that no zombie of this session stays with the test runner; a
        // signal that interrupts the wait only repeats it.
        while (waitpid(supervisor_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    for (int fd : {master_, slave_, statusPipe_, outputPipe_, errorPipe_})
        if (fd >= 0)
            close(fd);
}

void PtySession::write(std::string_view bytes)
{
    // A program that answers its keys (frames, bells) stops reading them
    // once nobody reads its answers: take them in while the input waits.
    while (master_ >= 0 && !bytes.empty()) {
        const ssize_t written = ::write(master_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EAGAIN) {
            pollfd ready{master_, POLLIN | POLLOUT, 0};
            poll(&ready, 1, 1000);
            if ((ready.revents & POLLIN) != 0)
                pump(milliseconds(0));
        } else if (!(written < 0 && errno == EINTR)) {
            return;
        }
    }
}

// What was sent and the program has not read yet. While the terminal is in line mode (ICANON),
// only complete lines count.
std::size_t PtySession::unreadInput() const
{
    int count = 0;
    if (slave_ < 0 || ioctl(slave_, FIONREAD, &count) != 0)
        return 0;
    return static_cast<std::size_t>(count);
}

std::size_t PtySession::unreadOutput() const
{
    int count = 0;
    if (master_ < 0 || ioctl(master_, FIONREAD, &count) != 0)
        return 0;
    return static_cast<std::size_t>(count);
}

void PtySession::lateInterrupt(int signal)
{
    // The line discipline flushes the terminal's queues both ways, which
    // drops the program's output still on its way to this side, and signals
    // the foreground process group with si_code SI_KERNEL. Under load none of
    // what the program wrote since the last read may have come across yet:
    // what has, and waits here to be read, goes too.
    if (slave_ < 0 || tcflush(slave_, TCIOFLUSH) != 0 || tcflush(master_, TCIFLUSH) != 0)
        ADD_FAILURE() << "cannot flush the terminal: " << std::strerror(errno);
    // Comes after the flushes, so what the program writes in answer to the signal is kept.
    if (master_ < 0 || ioctl(master_, TIOCSIG, signal) != 0)
        ADD_FAILURE() << "cannot signal the terminal's foreground job: " << std::strerror(errno);
}

// The screen turns the key into bytes, which reach the program through the sink set in the
// constructor. A mode the program has switched on counts only once its output has been pumped.
void PtySession::pressKey(int vtermKey)
{
    screen_.pressKey(vtermKey);
}

void PtySession::click(int row, int col)
{
    screen_.click(row, col);
}

void PtySession::turnWheel(int row, int col, bool up)
{
    screen_.turnWheel(row, col, up);
}

// Waits up to `timeout` for the first descriptor with something to read, then takes what all of
// them have. True means the terminal gave output: a status or piped bytes alone return false, so
// loops on the result end at the first round without terminal output.
bool PtySession::pump(milliseconds timeout)
{
    pollfd ready[4];
    int count = 0;
    for (int fd : {master_, statusPipe_, outputPipe_, errorPipe_})
        if (fd >= 0)
            ready[count++] = pollfd{fd, POLLIN, 0};
    if (count == 0)
        return false;
    // A negative timeout would make poll wait without limit, so it is raised to 0.
    if (poll(ready, static_cast<nfds_t>(count), static_cast<int>(std::max<milliseconds::rep>(timeout.count(), 0))) <= 0)
        return false;

    bool output = false;
    if (master_ >= 0) {
        const std::size_t before = transcript_.size();
        readInto(master_, transcript_);
        if (transcript_.size() > before) {
            // Only the new bytes: with 100 in the transcript and 20 more read, the screen is fed
            // those from 100 on.
            screen_.feed(std::string_view(transcript_).substr(before));
            output = true;
        }
    }
    if (statusPipe_ >= 0) {
        readInto(statusPipe_, statusBytes_);
        readStatus();
    }
    if (outputPipe_ >= 0)
        readInto(outputPipe_, pipedOutput_);
    if (errorPipe_ >= 0)
        readInto(errorPipe_, pipedError_);
    return output;
}

void PtySession::readStatus()
{
    // Bytes short of an int stay for the next read: with 4-byte ints, 10 bytes give two values and
    // leave 2.
    while (statusBytes_.size() >= sizeof(int)) {
        int value = 0;
        std::memcpy(&value, statusBytes_.data(), sizeof value);
        statusBytes_.erase(0, sizeof value);
        statuses_.push_back(value);
    }
}

// The condition is tried before anything is read, so a screen that already meets it returns at
// once, even if it dates from before the last key sent. Wait for something the awaited output
// alone brings.
bool PtySession::waitFor(const std::function<bool(const VtermScreen&)>& holds, std::string_view what)
{
    const Clock::time_point end = Clock::now() + deadline;
    for (;;) {
        if (holds(screen_))
            return true;
        const Clock::time_point now = Clock::now();
        if (now >= end)
            break;
        // The cast cuts off fractions: with 0.4 ms left it gives 0, and without the extra
        // millisecond poll would return at once and the loop spin.
        pump(std::chrono::duration_cast<milliseconds>(end - now) + milliseconds(1));
    }
    ADD_FAILURE() << "timed out waiting for " << what << "; the terminal shows:\n"
                  << screen_.picture(1, screen_.rows());
    return false;
}

// The quiet time counts from the call or from the last output since, whichever is later. With
// `quiet` at 50 ms and output 30 ms ago, the next pump waits 21 ms.
bool PtySession::waitQuiet(milliseconds quiet)
{
    const Clock::time_point end = Clock::now() + deadline;
    Clock::time_point lastOutput = Clock::now();
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now - lastOutput >= quiet)
            return true;
        if (now >= end)
            break;
        if (pump(std::chrono::duration_cast<milliseconds>(lastOutput + quiet - now) + milliseconds(1)))
            lastOutput = Clock::now();
    }
    ADD_FAILURE() << "the program's output did not settle";
    return false;
}

void PtySession::resize(int rows, int columns)
{
    // The emulator changes first: TIOCSWINSZ sends SIGWINCH to the foreground job, and what that
    // draws must meet a screen of the new size.
    screen_.resize(rows, columns);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);
}

void PtySession::sendSignal(int signal)
{
    if (pid_ > 0 && !ended_)
        kill(pid_, signal);
}

void PtySession::sendSignalToGroup(int signal)
{
    // The group is looked up because it depends on job control: without it the program is in the
    // supervisor's group, and the signal reaches the supervisor too.
    if (pid_ > 0 && !ended_)
        kill(-getpgid(pid_), signal);
}

// Closing the only master hangs the terminal up: the kernel sends SIGHUP to the session leader,
// which ignores it, and to the foreground job. Statuses and pipes can still be read.
void PtySession::hangUp()
{
    if (master_ >= 0)
        close(master_);
    master_ = -1;
}

// Takes one report, oldest first, and each only once: a stop, a continuation or the end. A caller
// that expects a stop must fetch it before it waits for what follows.
std::optional<int> PtySession::waitStatus()
{
    const Clock::time_point end = Clock::now() + deadline;
    while (statuses_.empty()) {
        const Clock::time_point now = Clock::now();
        if (now >= end || statusPipe_ < 0) {
            ADD_FAILURE() << "timed out waiting for the program to change state; the terminal shows:\n"
                          << screen_.picture(1, screen_.rows());
            return std::nullopt;
        }
        pump(std::chrono::duration_cast<milliseconds>(end - now) + milliseconds(1));
    }
    const int status = statuses_.front();
    statuses_.erase(statuses_.begin());
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
        ended_ = true;
        // Whatever it wrote before it ended is in the terminal or the pipes.
        while (pump(milliseconds(0))) {
        }
        const Clock::time_point pipesEnd = Clock::now() + deadline;
        // Read to their end, not just until empty. A descendant that still holds a write end keeps
        // a pipe open, hence the limit.
        while ((outputPipe_ >= 0 || errorPipe_ >= 0) && Clock::now() < pipesEnd)
            pump(milliseconds(50));
    }
    return status;
}

// Stops and continuations on the way are thrown away, and each status has its own full deadline. A
// program left stopped reports nothing more, so the wait fails.
std::optional<int> PtySession::waitExit()
{
    for (;;) {
        const std::optional<int> status = waitStatus();
        if (!status || WIFEXITED(*status) || WIFSIGNALED(*status))
            return status;
    }
}

bool PtySession::waitJobGone()
{
    // The stand-in leads its own session, so its pid is its group's.
    const pid_t group = ownGroup_ ? pid_ : supervisor_;
    const Clock::time_point end = Clock::now() + deadline;
    for (;;) {
        // Processes the program started may outlive it in its group. Without job control the
        // supervisor is a member as well and has to end too.
        if (group <= 0 || !groupHasLiveProcess(group)) {
            // Whatever the last of them wrote is in the terminal.
            while (pump(milliseconds(0))) {
            }
            return true;
        }
        const Clock::time_point now = Clock::now();
        if (now >= end)
            break;
        // Output wakes this early; otherwise look at the group again soon.
        pump(std::min(milliseconds(10), std::chrono::duration_cast<milliseconds>(end - now) + milliseconds(1)));
    }
    ADD_FAILURE() << "timed out waiting for the rest of the program's job to end; the terminal shows:\n"
                  << screen_.picture(1, screen_.rows());
    return false;
}

// Read through the slave side, so it needs no help from the program and also shows what modes it
// left behind.
termios PtySession::terminalModes() const
{
    termios modes{};
    tcgetattr(slave_, &modes);
    return modes;
}

// Ask while the program runs: the supervisor reaps it as soon as it ends, and the time is then
// zero.
milliseconds PtySession::cpuTime() const
{
    return cpuTimeOf(pid_);
}

// Counts the times the program gave up the processor of its own accord, mostly to wait, so the
// difference between two readings tells how often it woke in between. It is -1 once the program
// has been reaped.
long long PtySession::wakeUps() const
{
    return statusNumber(pid_, "voluntary_ctxt_switches");
}

// Sleeps between tries and does not pump, so a condition on a session's screen would not change
// here unless `holds` itself reads the terminal.
bool waitUntil(const std::function<bool()>& holds, std::string_view what)
{
    const auto end = std::chrono::steady_clock::now() + PtySession::deadline;
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= end) {
            ADD_FAILURE() << "timed out waiting for " << what;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Compares field by field, with the speeds through their accessors; c_line is left out.
bool sameModes(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc)) &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

std::string describeModes(const termios& modes)
{
    char text[128];
    // Each 32-bit value takes at most 12 characters in octal with its leading 0, 75 in all with
    // the labels, so the text fits.
    std::snprintf(text, sizeof text, "iflag %#o oflag %#o cflag %#o lflag %#o", modes.c_iflag, modes.c_oflag,
                  modes.c_cflag, modes.c_lflag);
    std::string result = text;
    result += " cc";
    for (cc_t control : modes.c_cc)
        result += ' ' + std::to_string(control);
    return result;
}
