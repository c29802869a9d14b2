#include "console/terminal/terminal_backend.h"

#include "console/cp437.h"
#include "console/terminal/key_decoder.h"
#include "console/terminal/path_search.h"
#include "console/terminal/terminal_presenter.h"
#include "console/terminal/terminfo_facts.h"
#include "console/text_screen.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int inputFd = STDIN_FILENO;
constexpr int outputFd = STDOUT_FILENO;

// Every signal not named here ends a process by default (real-time ones
// included); the shell puts the terminal back before any of them ends it.
constexpr int nonEndingSignals[] = {SIGCHLD, SIGCONT, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU, SIGURG, SIGWINCH, SIGKILL};
// Sent by the fault itself, so the handler cannot wait for a safe point:
// it restores at once and meets the default action.
constexpr int crashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
// Their handlers only note them; waitKey(), readKey() and launch() act.
constexpr int notedSignals[] = {SIGWINCH, SIGTSTP, SIGCONT};

template <std::size_t size>
bool isIn(const int (&signals)[size], int signal)
{
    return std::find(std::begin(signals), std::end(signals), signal) != std::end(signals);
}

// Noted like the others, and the shell ends by it at the next safe point.
bool isEnding(int signal)
{
    return !isIn(nonEndingSignals, signal) && !isIn(crashSignals, signal);
}

// While a launched utility runs, the shell stands aside as system(3) does.
constexpr int ignoredWhileLaunched[] = {SIGINT, SIGQUIT};
// The utility gets these at their defaults (unless the shell itself was
// started with them ignored).
constexpr int defaultForUtility[] = {SIGINT, SIGQUIT, SIGTSTP, SIGCHLD};

// The restore text is the presenter's, fixed at start-up so that a signal
// handler can write it as it is; the second form also puts back the cursor
// shape once a frame has changed it.
struct RestoreText {
    char bytes[512];
    std::size_t length;
};
RestoreText restoreSequence;
RestoreText restoreWithShapeSequence;

// Shared with the signal handlers, which is why they are globals.
volatile std::sig_atomic_t pendingSignal[NSIG];
volatile std::sig_atomic_t endingSignal = 0;     // the first ending signal noted
volatile std::sig_atomic_t wakeFd = -1;          // write end of the self-pipe
volatile std::sig_atomic_t terminalTaken = 0;    // there is something to restore
volatile std::sig_atomic_t cursorShapeChanged = 0;
termios savedTermios;

// A terminal that takes nothing for this long is not reading (held with
// Ctrl-S, or frozen): the restore text is given up rather than waited on
// for ever, so that an ending signal still ends the shell.
constexpr int restoreTimeout = 500;  // milliseconds

// Async-signal-safe. False when the terminal has gone, the write failed for
// good or the terminal took nothing for restoreTimeout.
bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        // Writable means there is room, and a few dozen bytes nearly always
        // fit: the write then does not wait.
        pollfd ready{fd, POLLOUT, 0};
        const int count = poll(&ready, 1, restoreTimeout);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        const ssize_t written = write(fd, data, size);
        if (written > 0) {
            data += written;
            size -= static_cast<std::size_t>(written);
        } else if (written < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

// Async-signal-safe; does nothing the second time.
void restoreTerminal()
{
    if (!terminalTaken)
        return;
    terminalTaken = 0;
    const RestoreText& text = cursorShapeChanged ? restoreWithShapeSequence : restoreSequence;
    writeAll(outputFd, text.bytes, text.length);
    // TCSANOW: what the user typed ahead stays for the program that reads next.
    tcsetattr(inputFd, TCSANOW, &savedTermios);
}

void noteSignal(int signal)
{
    const int savedErrno = errno;
    pendingSignal[signal] = 1;
    if (isEnding(signal) && endingSignal == 0)
        endingSignal = signal;
    if (wakeFd >= 0) {
        const char byte = static_cast<char>(signal);
        if (write(wakeFd, &byte, 1) < 0) {
            // The pipe is full: a wake-up is already waiting.
        }
    }
    errno = savedErrno;
}

// Installed with SA_RESETHAND, on its own stack (the fault may be a stack
// overflow): the raise meets the default action.
void crashed(int signal)
{
    restoreTerminal();
    raise(signal);
}

void setHandler(int signal, void (*handler)(int), int flags = 0)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal, &action, nullptr);
}

void unblock(int signal)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Dies the way the parent expects from `signal`, so it sees 128 + signal.
[[noreturn]] void dieBy(int signal)
{
    restoreTerminal();
    setHandler(signal, SIG_DFL);
    unblock(signal);
    raise(signal);
    _exit(128 + signal);
}

// Retried when a signal cuts it short: a stop and continue does.
bool setModes(const termios& modes)
{
    for (;;) {
        if (tcsetattr(inputFd, TCSANOW, &modes) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// Stopped by SIGTTOU, as any background process that sets a terminal's
// modes is, until a job-control shell brings the shell's group to the
// foreground. False when nobody can: the kernel then answers EIO. A
// terminal that is not the shell's controlling one has no foreground.
bool waitForeground()
{
    for (;;) {
        const pid_t foreground = tcgetpgrp(inputFd);
        if (foreground == getpgrp())
            return true;
        if (foreground < 0) {
            if (errno == EINTR)
                continue;
            return errno == ENOTTY;
        }
        termios current{};
        if (tcgetattr(inputFd, &current) != 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (tcsetattr(inputFd, TCSANOW, &current) == 0)
            return true;  // SIGTTOU ignored or blocked: nothing will stop it
        if (errno != EINTR)
            return false;
    }
}

// A utility's child may have made its own group the terminal's foreground
// and left it so; the shell had the terminal when it launched the utility
// and takes it back. Not from the job-control shell above, which has it
// when the shell was put in the background meanwhile: then it waits.
void reclaimForeground()
{
    const pid_t foreground = tcgetpgrp(inputFd);
    if (foreground < 0 || foreground == getpgrp() || foreground == getpgid(getppid()) || foreground == getsid(0))
        return;
    sigset_t ttou;
    sigset_t before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &before);
    tcsetpgrp(inputFd, getpgrp());
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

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

// In the child between fork and exec, so async-signal-safe calls only: the
// utility starts with the dispositions `defaults` names at their defaults,
// no signal blocked, and reports a failed exec through `reportFd`.
[[noreturn]] void runUtility(const char* file, char* const argv[], const sigset_t& defaults, int reportFd)
{
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) != 0)
            continue;
        // A handler would run here, in the shell's code, until the exec.
        const bool caught = current.sa_handler != SIG_IGN && current.sa_handler != SIG_DFL;
        if (caught || sigismember(&defaults, signal) == 1)
            setHandler(signal, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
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

Spawned spawn(const std::string& file, char* const argv[], const sigset_t& defaults)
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
        runUtility(file.c_str(), argv, defaults, report[1]);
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

// End of input, a hang-up or a failed write: nobody is left to answer, so
// the shell ends as a hang-up would end it.
[[noreturn]] void terminalGone()
{
    dieBy(SIGHUP);
}

[[noreturn]] void failStart(const char* message)
{
    std::fprintf(stderr, "lcdshell: %s\n", message);
    std::exit(1);
}

void fix(RestoreText& fixed, const std::string& text)
{
    assert(text.size() <= sizeof fixed.bytes);
    fixed.length = std::min(text.size(), sizeof fixed.bytes);
    std::memcpy(fixed.bytes, text.data(), fixed.length);
}

TerminalCapabilities capabilitiesHere(const char* term, const termios& modes)
{
    const char* setLocale = std::setlocale(LC_CTYPE, "");
    const bool utf8 = localeIsUtf8(setLocale, nl_langinfo(CODESET), std::getenv("LC_ALL"), std::getenv("LC_CTYPE"),
                                   std::getenv("LANG"));
    TerminalCapabilities capabilities = detectCapabilities(term != nullptr ? term : "", std::getenv("COLORTERM"), utf8);
    capabilities.lineFeedReturns = (modes.c_oflag & OPOST) != 0 && (modes.c_oflag & ONLCR) != 0;
    return capabilities;
}

termios rawFrom(const termios& cooked)
{
    termios raw = cooked;
    // Ctrl-C, Ctrl-S, Ctrl-Z and Ctrl-V reach the shell as bytes; output
    // processing stays as the user had it.
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

bool isRaw(const termios& mode)
{
    return (mode.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0 && (mode.c_iflag & (IXON | ICRNL)) == 0;
}

struct RunFailure {
    int error;
    const char* text;
};

// Why a utility that is missing or cannot be run did not run: the user sees
// a line, as a command interpreter would print it, and the shell goes on.
const RunFailure runFailures[] = {
    {ENOENT, "not found"},
    {ENOTDIR, "not found"},
    {EACCES, "permission denied"},
    {ENOEXEC, "cannot execute"},
    {ETXTBSY, "text file busy"},
    {ELOOP, "too many levels of symbolic links"},
    {ENAMETOOLONG, "file name too long"},
};

std::string runFailureText(int error)
{
    for (const RunFailure& failure : runFailures)
        if (failure.error == error)
            return failure.text;
    return std::strerror(error);
}

// Where execvp looks when PATH is unset.
constexpr std::string_view defaultPath = "/bin:/usr/bin";

}  // namespace

struct TerminalBackend::State {
    explicit State(const TerminalCapabilities& capabilities) : presenter(capabilities) {}

    void installHandlers();
    void noteUnlessIgnored(int signal);
    void restoreHandlers();
    void takeTerminal();
    void querySize();
    void repaint();
    void write(std::string_view bytes);

    void handlePending();
    bool canStop() const;
    void takeSuspendKeys();
    void suspend();
    void resumed();
    void readInput();
    void readOnce();
    void resolveQuiet();
    std::chrono::milliseconds seenQuiet() const;
    void drainWake();
    int waitChild(pid_t child);
    void utilityStopped(pid_t child);

    std::string encode(const std::string& text) const
    {
        return cp437::toProgramText(text, presenter.capabilities().utf8);
    }
    void noteFrame(const std::string& frame);
    void discardKeysWhileTooSmall();

    TerminalPresenter presenter;
    KeyDecoder decoder;
    TextScreen lastShown;
    bool hasShown = false;
    termios rawTermios{};
    int wakeRead = -1;
    int wakeWrite = -1;
    Clock::time_point lastByte = Clock::now();
    // When the input was last found empty. Bytes found waiting may have come
    // long before they were read (while a frame was written to a slow
    // terminal, say), so only silence seen here counts as silence.
    Clock::time_point lastEmpty = Clock::now();
    // The dispositions the shell was started with.
    struct sigaction previous[NSIG] {};
    // Where the crash handler runs, and what was there before.
    // Left uninitialised, so that its pages cost memory only once a crash
    // handler runs on them.
    std::unique_ptr<char[]> crashStack;
    stack_t previousStack{};
};

void TerminalBackend::State::installHandlers()
{
    endingSignal = 0;
    for (int signal = 1; signal < NSIG; ++signal) {
        pendingSignal[signal] = 0;
        sigaction(signal, nullptr, &previous[signal]);
    }
    for (int signal = 1; signal < NSIG; ++signal)
        if (isEnding(signal) || isIn(notedSignals, signal))
            noteUnlessIgnored(signal);
    for (int signal : crashSignals)
        if (previous[signal].sa_handler != SIG_IGN)
            setHandler(signal, crashed, SA_RESETHAND | SA_ONSTACK);
}

void TerminalBackend::State::noteUnlessIgnored(int signal)
{
    // Started with a signal ignored (nohup, a background job, Ctrl-Z under
    // a shell without job control): it stays ignored. A size change or a
    // continue is only ever news.
    if (previous[signal].sa_handler == SIG_IGN && signal != SIGWINCH && signal != SIGCONT)
        setHandler(signal, SIG_IGN);
    else
        setHandler(signal, noteSignal);
}

void TerminalBackend::State::restoreHandlers()
{
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP)
            sigaction(signal, &previous[signal], nullptr);
}

void TerminalBackend::State::takeTerminal()
{
    waitForeground();
    setModes(rawTermios);
    terminalTaken = 1;
    write(presenter.start(false));
}

void TerminalBackend::State::querySize()
{
    winsize size{};
    if (ioctl(outputFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        presenter.resize(size.ws_row, size.ws_col);
    else
        presenter.resize(TextScreen::rows, TextScreen::textColumns);
}

void TerminalBackend::State::repaint()
{
    presenter.invalidate();
    if (!hasShown)
        return;
    noteFrame(presenter.frame(lastShown));
}

void TerminalBackend::State::noteFrame(const std::string& frame)
{
    if (frame.empty())
        return;
    if (presenter.hasChangedCursorShape())
        cursorShapeChanged = 1;
    write(frame);
}

// Keys pressed while the terminal is too small for the picture are not
// acted on: the user cannot see what they would do.
void TerminalBackend::State::discardKeysWhileTooSmall()
{
    if (!presenter.isTooSmall())
        return;
    while (decoder.hasKey())
        decoder.takeKey();
}

// One write call for the whole text, resumed after partial writes.
void TerminalBackend::State::write(std::string_view bytes)
{
    const char* data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
        // A terminal that stopped reading must not keep a SIGTERM waiting;
        // the signal cuts a write short, with or without a part written.
        if (endingSignal != 0)
            dieBy(endingSignal);
        const ssize_t written = ::write(outputFd, data, size);
        if (written > 0) {
            data += written;
            size -= static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{outputFd, POLLOUT, 0};
            poll(&ready, 1, -1);
        } else {
            terminalGone();
        }
    }
}

void TerminalBackend::State::handlePending()
{
    if (endingSignal != 0)
        dieBy(endingSignal);
    if (pendingSignal[SIGTSTP]) {
        pendingSignal[SIGTSTP] = 0;
        suspend();
    }
    if (pendingSignal[SIGCONT]) {
        // Continued after a stop the shell did not see coming (SIGSTOP): the
        // parent shell may have put its own modes back meanwhile.
        pendingSignal[SIGCONT] = 0;
        waitForeground();
        setModes(rawTermios);
        write(presenter.takeBack());
        querySize();
        repaint();
    }
    if (pendingSignal[SIGWINCH]) {
        pendingSignal[SIGWINCH] = 0;
        querySize();
        repaint();
    }
}

// Only where the stop is seen (otherwise the kernel discards it) and the
// shell was not started with stops ignored.
bool TerminalBackend::State::canStop() const
{
    return previous[SIGTSTP].sa_handler != SIG_IGN && hasJobControl();
}

// Ctrl-Z comes as a byte in raw mode. Where a stop can be seen it suspends
// the shell, as the terminal's own Ctrl-Z would; elsewhere it stays a key
// that nothing uses.
void TerminalBackend::State::takeSuspendKeys()
{
    while (decoder.hasKey() && decoder.peekKey() == keys::ctrlZ && canStop()) {
        decoder.takeKey();
        suspend();
    }
}

void TerminalBackend::State::suspend()
{
    if (!canStop())
        return;
    restoreTerminal();
    setHandler(SIGTSTP, SIG_DFL);
    unblock(SIGTSTP);
    raise(SIGTSTP);
    // Continued (or never stopped, in an orphaned process group).
    setHandler(SIGTSTP, noteSignal);
    pendingSignal[SIGCONT] = 0;
    resumed();
}

void TerminalBackend::State::resumed()
{
    takeTerminal();
    querySize();
    repaint();
}

void TerminalBackend::State::drainWake()
{
    char bytes[64];
    while (read(wakeRead, bytes, sizeof bytes) > 0) {
    }
}

// Reads only while no key is queued, so a flood of input waits in the
// kernel rather than in the decoder.
void TerminalBackend::State::readInput()
{
    while (!decoder.hasKey()) {
        const Clock::time_point looked = Clock::now();
        pollfd ready{inputFd, POLLIN, 0};
        const int count = poll(&ready, 1, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            terminalGone();
        if (count == 0) {
            lastEmpty = looked;
            return;
        }
        if ((ready.revents & POLLIN) != 0)
            readOnce();
        else if ((ready.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            terminalGone();
        else
            return;
    }
}

void TerminalBackend::State::readOnce()
{
    char bytes[4096];
    const ssize_t count = read(inputFd, bytes, sizeof bytes);
    if (count > 0) {
        // The silence before these bytes ends whatever was held.
        decoder.elapse(seenQuiet());
        decoder.feed(std::string_view(bytes, static_cast<std::size_t>(count)));
        if (decoder.hasSynchronizedOutput())
            presenter.useSynchronizedOutput();
        lastByte = Clock::now();
        return;
    }
    if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    terminalGone();
}

void TerminalBackend::State::resolveQuiet()
{
    decoder.elapse(seenQuiet());
}

// How long the input has been seen to stay empty since the last byte read.
std::chrono::milliseconds TerminalBackend::State::seenQuiet() const
{
    if (lastEmpty <= lastByte)
        return std::chrono::milliseconds(0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(lastEmpty - lastByte);
}

int TerminalBackend::State::waitChild(pid_t child)
{
    for (;;) {
        int status = 0;
        const pid_t reaped = waitpid(child, &status, WNOHANG | WUNTRACED);
        if (reaped == child && WIFSTOPPED(status)) {
            utilityStopped(child);
            continue;
        }
        if (reaped == child)
            return status;
        if (reaped < 0 && errno != EINTR)
            return 0;
        // The utility may be left to finish on its own. Terminal interrupts
        // are ignored meanwhile, so what is noted came from elsewhere.
        if (endingSignal != 0)
            dieBy(endingSignal);
        if (reaped == 0) {
            // SIGCHLD writes to the self-pipe, so an exit between the
            // waitpid above and this poll still wakes it.
            pollfd ready{wakeRead, POLLIN, 0};
            poll(&ready, 1, -1);
            drainWake();
        }
    }
}

// The utility has stopped while the shell waits for it.
void TerminalBackend::State::utilityStopped(pid_t child)
{
    if (pendingSignal[SIGCONT]) {
        // Stopped with it, as one job (Ctrl-Z), and continued since.
        pendingSignal[SIGCONT] = 0;
    } else if (canStop()) {
        // It stopped on its own: the shell stops too, so that the shell
        // above sees one stopped job, and fg continues both. SIGTSTP is at
        // its default while a utility runs.
        raise(SIGTSTP);
        pendingSignal[SIGCONT] = 0;
    }
    // Without job control nothing else would ever continue it.
    kill(child, SIGCONT);
}

TerminalBackend::TerminalBackend()
{
    if (isatty(inputFd) == 0 || isatty(outputFd) == 0)
        failStart("standard input and output must be a terminal");
    // Unset or without an entry: the VT100's sequences, which every
    // terminal knows.
    const char* term = std::getenv("TERM");
    if (term != nullptr && std::string_view(term) == "dumb")
        failStart("the terminal (TERM=dumb) cannot show a full screen");
    // Started in the background (`lcdshell &`): the modes to put back are
    // the ones the terminal has once fg has given it to the shell.
    if (!waitForeground())
        failStart("the terminal belongs to another job, and nothing can bring this one forward");
    int got = 0;
    while ((got = tcgetattr(inputFd, &savedTermios)) != 0 && errno == EINTR) {
    }
    if (got != 0)
        failStart("cannot read the terminal's settings");

    state_ = std::make_unique<State>(capabilitiesHere(term, savedTermios));
    State& state = *state_;
    fix(restoreSequence, state.presenter.restoreText(false));
    fix(restoreWithShapeSequence, state.presenter.restoreText(true));

    int wakePipe[2];
    if (pipe(wakePipe) != 0)
        failStart("cannot make a pipe");
    for (int fd : wakePipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    state.wakeRead = wakePipe[0];
    state.wakeWrite = wakePipe[1];
    wakeFd = wakePipe[1];
    // A stack overflow leaves no room on the stack for the crash handler.
    const std::size_t crashStackSize = std::max<std::size_t>(64 * 1024, static_cast<std::size_t>(sysconf(_SC_SIGSTKSZ)));
    state.crashStack.reset(new char[crashStackSize]);
    stack_t crashStack{};
    crashStack.ss_sp = state.crashStack.get();
    crashStack.ss_size = crashStackSize;
    sigaltstack(&crashStack, &state.previousStack);
    state.installHandlers();

    state.rawTermios = rawFrom(savedTermios);
    termios applied{};
    if (!setModes(state.rawTermios) || tcgetattr(inputFd, &applied) != 0 || !isRaw(applied)) {
        setModes(savedTermios);
        state.restoreHandlers();
        failStart("the terminal refused raw mode");
    }
    static bool atExitRegistered = false;
    if (!atExitRegistered) {
        // A stray exit() elsewhere must not leave the terminal raw either.
        std::atexit([] { restoreTerminal(); });
        atExitRegistered = true;
    }
    terminalTaken = 1;
    state.write(state.presenter.start(true));
    state.querySize();
}

TerminalBackend::~TerminalBackend()
{
    restoreTerminal();
    state_->restoreHandlers();
    sigaltstack(&state_->previousStack, nullptr);
    wakeFd = -1;
    close(state_->wakeRead);
    close(state_->wakeWrite);
}

void TerminalBackend::show(const TextScreen& screen)
{
    State& state = *state_;
    state.lastShown = screen;
    state.hasShown = true;
    state.noteFrame(state.presenter.frame(screen));
}

KeyString TerminalBackend::readKey()
{
    State& state = *state_;
    state.handlePending();
    if (!state.decoder.hasKey()) {
        state.readInput();
        state.resolveQuiet();
    }
    state.takeSuspendKeys();
    state.discardKeysWhileTooSmall();
    return state.decoder.hasKey() ? state.decoder.takeKey() : KeyString{};
}

void TerminalBackend::waitKey()
{
    using std::chrono::milliseconds;
    State& state = *state_;
    for (;;) {
        state.handlePending();
        state.takeSuspendKeys();
        state.discardKeysWhileTooSmall();
        if (state.decoder.hasKey())
            return;
        state.readInput();
        state.resolveQuiet();
        state.takeSuspendKeys();
        state.discardKeysWhileTooSmall();
        if (state.decoder.hasKey())
            return;

        // Idle means asleep: no timeout unless held bytes wait to be told
        // apart from the start of a sequence, or for its end.
        int timeout = -1;
        if (state.decoder.isAwaiting()) {
            const auto quiet = Clock::now() - state.lastByte;
            const auto left = std::chrono::ceil<milliseconds>(state.decoder.awaitLimit() - quiet);
            timeout = static_cast<int>(std::max<milliseconds::rep>(left.count(), 1));
        }
        pollfd ready[] = {{inputFd, POLLIN, 0}, {state.wakeRead, POLLIN, 0}};
        const int count = poll(ready, 2, timeout);
        if (count < 0 && errno != EINTR && errno != EAGAIN)
            terminalGone();
        if ((ready[1].revents & POLLIN) != 0)
            state.drainWake();
        if ((ready[0].revents & POLLIN) == 0 && (ready[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            terminalGone();
    }
}

void TerminalBackend::bell()
{
    state_->write("\a");
}

LaunchResult TerminalBackend::launch(const std::vector<std::string>& args, const TextScreen& screen)
{
    State& state = *state_;
    state.handlePending();

    std::vector<std::string> encoded;
    encoded.reserve(args.size());
    for (const std::string& arg : args)
        encoded.push_back(state.encode(arg));
    std::vector<char*> argv;
    for (std::string& arg : encoded)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // Ctrl-C and Ctrl-\ are ignored before the terminal is cooked, and
    // until it is raw again, so neither can reach the shell's own handlers
    // while the terminal makes signals of them.
    for (int signal : ignoredWhileLaunched)
        setHandler(signal, SIG_IGN);
    // Ctrl-Z in the utility stops the shell with it, as one job.
    if (state.previous[SIGTSTP].sa_handler != SIG_IGN)
        setHandler(SIGTSTP, SIG_DFL);
    setHandler(SIGCHLD, noteSignal);

    // The utility writes on the same screen, as it would on the PC.
    state.write(state.presenter.handOver(screen));
    setModes(savedTermios);

    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : defaultForUtility)
        if (state.previous[signal].sa_handler != SIG_IGN)
            sigaddset(&defaults, signal);

    // Found as a shell finds it; one that is there but cannot be run is
    // reported like a missing one. Only a process that cannot be made at
    // all stops the shell.
    const char* pathVariable = std::getenv("PATH");
    const PathSearch found = searchPath(encoded.front(), pathVariable != nullptr ? pathVariable : defaultPath);
    int notRun = found.error;
    LaunchResult result = LaunchResult::finished;
    if (notRun == 0) {
        const Spawned spawned = spawn(found.file, argv.data(), defaults);
        if (spawned.child > 0)
            state.waitChild(spawned.child);
        else if (spawned.created)
            notRun = spawned.error;
        else if (spawned.error == EAGAIN || spawned.error == ENOMEM)
            result = LaunchResult::outOfMemory;
        else
            result = LaunchResult::cannotStart;
    }
    if (notRun != 0)
        state.write("lcdshell: " + encoded.front() + ": " + runFailureText(notRun) + "\r\n");

    reclaimForeground();
    waitForeground();
    setModes(state.rawTermios);
    sigaction(SIGCHLD, &state.previous[SIGCHLD], nullptr);
    for (int signal : {SIGINT, SIGQUIT, SIGTSTP})
        state.noteUnlessIgnored(signal);
    // The next show() paints everything; a bracket of launches costs one
    // repaint, not one each.
    state.write(state.presenter.takeBack());
    // Stopped with the utility and continued: the terminal is taken back
    // just now anyway.
    pendingSignal[SIGCONT] = 0;
    return result;
}

void TerminalBackend::endProcess(const TextScreen& screen, int status)
{
    State& state = *state_;
    state.write(state.presenter.leave(screen));
    terminalTaken = 0;
    tcsetattr(inputFd, TCSANOW, &savedTermios);
    state.restoreHandlers();
    std::fflush(stdout);
    std::exit(status);
}
