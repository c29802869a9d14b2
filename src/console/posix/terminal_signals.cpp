#include "console/posix/terminal_signals.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace terminalSignals {

namespace {

// Every signal not named here ends a process by default (real-time ones
// included); the shell puts the terminal back before any of them ends it.
constexpr int nonEndingSignals[] = {SIGCHLD, SIGCONT, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU, SIGURG, SIGWINCH, SIGKILL};
// Sent by the fault itself, so the handler cannot wait for a safe point:
// it restores at once and meets the default action.
constexpr int crashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
// Their handlers only note them; pollInput() and launch() act.
constexpr int notedSignals[] = {SIGWINCH, SIGTSTP, SIGCONT, SIGTTIN, SIGTTOU};
// What the terminal makes of Ctrl-C, Ctrl-\ and Ctrl-Z while it is cooked.
constexpr int terminalInterrupts[] = {SIGINT, SIGQUIT, SIGTSTP};
// The stops of a background job. Sent by a process (`kill -TTOU`) they
// suspend the shell as Ctrl-Z does; sent by the kernel, the shell touched the
// terminal from the background and stops there and then, as by default.
constexpr int backgroundStops[] = {SIGTTIN, SIGTTOU};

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

// The restore text is the presenter's, kept at start-up so that a signal
// handler can write it as it is; the second form also puts back the cursor
// shape once a frame has changed it.
struct RestoreText {
    char bytes[512];
    std::size_t length;
};
RestoreText restoreSequence;
RestoreText restoreWithShapeSequence;
termios savedTermios;
int inputFd = -1;
int outputFd = -1;
int inputFileFlags = -1;
int outputFileFlags = -1;

volatile std::sig_atomic_t pendingSignal[NSIG];
volatile std::sig_atomic_t endingSignal = 0;  // the first ending signal noted
volatile std::sig_atomic_t wakeRead = -1;     // the self-pipe
volatile std::sig_atomic_t wakeWrite = -1;
// What there is to restore.
volatile std::sig_atomic_t modesTaken = 0;
volatile std::sig_atomic_t screenTaken = 0;
volatile std::sig_atomic_t cursorShapeChanged = 0;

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

void copyText(RestoreText& kept, const std::string& text)
{
    assert(text.size() <= sizeof kept.bytes);
    kept.length = std::min(text.size(), sizeof kept.bytes);
    std::memcpy(kept.bytes, text.data(), kept.length);
}

// Set by a late interrupt: what the shell wrote may never have reached the
// terminal.
volatile std::sig_atomic_t outputDiscarded = 0;

void wake(int signal)
{
    if (wakeWrite >= 0) {
        const char byte = static_cast<char>(signal);
        if (write(wakeWrite, &byte, 1) < 0) {
            // The pipe is full: a wake-up is already waiting.
        }
    }
}

// The terminal is raw whenever this handler is in place (or about to be,
// at start-up), so it makes no signals of keys; yet one it decided while
// still cooked can arrive after the change to raw mode has returned, since
// the tty layer sends it after dropping its locks. Such a late one comes
// from the kernel and does not end the shell; one sent by a process (kill)
// is noted as ever. With the late signal the tty layer also flushes the
// terminal's output, unless NOFLSH is set: the take-back and the frame the
// shell wrote since the change may be gone, so they are to be sent again.
void noteUnlessLate(int signal, siginfo_t* info, void*)
{
    if (info != nullptr && info->si_code == SI_KERNEL) {
        const int savedErrno = errno;
        outputDiscarded = 1;
        wake(signal);
        errno = savedErrno;
        return;
    }
    noteSignal(signal);
}

void installWithInfo(int signal, void (*handler)(int, siginfo_t*, void*))
{
    struct sigaction action {};
    action.sa_sigaction = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    sigaction(signal, &action, nullptr);
}

void noteOrStop(int signal, siginfo_t* info, void*)
{
    if (info == nullptr || info->si_code != SI_KERNEL) {
        noteSignal(signal);
        return;
    }
    const int savedErrno = errno;
    setHandler(signal, SIG_DFL);
    unblock(signal);
    raise(signal);
    // Continued: the interrupted call fails with EINTR and is tried again.
    installWithInfo(signal, noteOrStop);
    errno = savedErrno;
}

// Installed with SA_RESETHAND, on its own stack (the fault may be a stack
// overflow): the raise meets the default action.
void crashed(int signal)
{
    restoreTerminal();
    raise(signal);
}

}  // namespace

void keepRestore(int input, int output, const termios& found, const std::string& text, const std::string& textWithShape)
{
    inputFd = input;
    outputFd = output;
    savedTermios = found;
    copyText(restoreSequence, text);
    copyText(restoreWithShapeSequence, textWithShape);
}

void keepFileFlags(int inputFlags, int outputFlags)
{
    inputFileFlags = inputFlags;
    outputFileFlags = outputFlags;
}

void noteModesTaken()
{
    modesTaken = 1;
}

void noteScreenTaken()
{
    screenTaken = 1;
}

void noteScreenLeft()
{
    screenTaken = 0;
}

void noteCursorShapeChanged()
{
    cursorShapeChanged = 1;
}

void restoreTerminal()
{
    // In the background (`kill %1` of a stopped job, say) the terminal is the
    // foreground job's, and changing its modes would stop the shell again.
    const pid_t foreground = tcgetpgrp(inputFd);
    if (foreground > 0 && foreground != getpgrp())
        return;
    if (screenTaken) {
        screenTaken = 0;
        const RestoreText& text = cursorShapeChanged ? restoreWithShapeSequence : restoreSequence;
        writeAll(outputFd, text.bytes, text.length);
    }
    if (modesTaken) {
        modesTaken = 0;
        // TCSANOW: what the user typed ahead stays for the program that
        // reads next. Retried when a signal cuts it short.
        while (tcsetattr(inputFd, TCSANOW, &savedTermios) != 0 && errno == EINTR) {
        }
        if (inputFileFlags >= 0)
            fcntl(inputFd, F_SETFL, inputFileFlags);
        if (outputFileFlags >= 0)
            fcntl(outputFd, F_SETFL, outputFileFlags);
    }
}

bool openWakePipe()
{
    int wakePipe[2];
    if (pipe(wakePipe) != 0)
        return false;
    for (int fd : wakePipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    wakeRead = wakePipe[0];
    wakeWrite = wakePipe[1];
    return true;
}

void closeWakePipe()
{
    const int readEnd = wakeRead;
    const int writeEnd = wakeWrite;
    wakeWrite = -1;
    wakeRead = -1;
    close(readEnd);
    close(writeEnd);
}

int wakeFd()
{
    return wakeRead;
}

void drainWake()
{
    char bytes[64];
    while (read(wakeRead, bytes, sizeof bytes) > 0) {
    }
}

bool takeNoted(int signal)
{
    if (!pendingSignal[signal])
        return false;
    pendingSignal[signal] = 0;
    return true;
}

void forget(int signal)
{
    pendingSignal[signal] = 0;
}

bool takeDiscardedOutput()
{
    if (!outputDiscarded)
        return false;
    outputDiscarded = 0;
    return true;
}

void dieIfEnding()
{
    if (endingSignal != 0)
        dieBy(endingSignal);
}

void dieBy(int signal)
{
    restoreTerminal();
    setHandler(signal, SIG_DFL);
    unblock(signal);
    raise(signal);
    _exit(128 + signal);
}

void noteSignal(int signal)
{
    const int savedErrno = errno;
    pendingSignal[signal] = 1;
    if (isEnding(signal) && endingSignal == 0)
        endingSignal = signal;
    wake(signal);
    errno = savedErrno;
}

void setHandler(int signal, void (*handler)(int), int flags)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal, &action, nullptr);
}

void note(int signal)
{
    if (isIn(terminalInterrupts, signal))
        installWithInfo(signal, noteUnlessLate);
    else if (isIn(backgroundStops, signal))
        installWithInfo(signal, noteOrStop);
    else
        setHandler(signal, noteSignal);
}

void unblock(int signal)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void SignalHandlers::install()
{
    // A stack overflow leaves no room on the stack for the crash handler.
    const std::size_t crashStackSize =
        std::max<std::size_t>(64 * 1024, static_cast<std::size_t>(sysconf(_SC_SIGSTKSZ)));
    crashStack_.reset(new char[crashStackSize]);
    stack_t crashStack{};
    crashStack.ss_sp = crashStack_.get();
    crashStack.ss_size = crashStackSize;
    sigaltstack(&crashStack, &previousStack_);

    endingSignal = 0;
    for (int signal = 1; signal < NSIG; ++signal) {
        pendingSignal[signal] = 0;
        sigaction(signal, nullptr, &previous_[signal]);
    }
    for (int signal = 1; signal < NSIG; ++signal)
        if (isEnding(signal) || isIn(notedSignals, signal))
            noteUnlessIgnored(signal);
    for (int signal : crashSignals)
        if (previous_[signal].sa_handler != SIG_IGN)
            setHandler(signal, crashed, SA_RESETHAND | SA_ONSTACK);

    // A parent may have blocked some of them (a blocked SIGCHLD would hang
    // every launch, a blocked SIGWINCH hide every resize, a blocked SIGTTOU
    // let it take the terminal from the background).
    sigset_t reliedOn;
    sigemptyset(&reliedOn);
    sigaddset(&reliedOn, SIGCHLD);
    for (int signal = 1; signal < NSIG; ++signal)
        if (isEnding(signal) || isIn(notedSignals, signal) || isIn(crashSignals, signal))
            sigaddset(&reliedOn, signal);
    sigprocmask(SIG_UNBLOCK, &reliedOn, &startMask_);
}

void SignalHandlers::restore()
{
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP)
            sigaction(signal, &previous_[signal], nullptr);
    sigaltstack(&previousStack_, nullptr);
    sigprocmask(SIG_SETMASK, &startMask_, nullptr);
}

void SignalHandlers::noteUnlessIgnored(int signal) const
{
    // Started with a signal ignored (nohup, a background job, Ctrl-Z under
    // a shell without job control): it stays ignored. A size change or a
    // continue is only ever news.
    if (previous_[signal].sa_handler == SIG_IGN && signal != SIGWINCH && signal != SIGCONT)
        setHandler(signal, SIG_IGN);
    else
        note(signal);
}

void SignalHandlers::restoreOne(int signal) const
{
    sigaction(signal, &previous_[signal], nullptr);
}

}  // namespace terminalSignals
