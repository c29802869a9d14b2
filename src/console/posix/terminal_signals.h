#pragma once

// The terminal backend's signals: the handlers that only note a signal, the
// crash handler that puts the terminal back at once, the text kept for them
// to write, and the death by an ending signal. Everything a handler touches is
// here, global because a handler can reach nothing else, and
// async-signal-safe.

#include <csignal>
#include <memory>
#include <string>

#include <termios.h>

namespace terminalSignals {

// Kept once, before any handler is installed: the terminal's fds, its
// modes as the shell found them, and the presenter's restore text, plain
// and in the form that also puts back the cursor shape.
void keepRestore(int input, int output, const termios& found, const std::string& text,
                 const std::string& textWithShape);

// The terminal's file status flags as the shell found them (-1: not
// known), put back with its modes.
void keepFileFlags(int inputFlags, int outputFlags);

// Marked just before the change, so that a signal in between puts it back
// too.
void noteModesTaken();
void noteScreenTaken();
// The shell has left the screen itself (its banner stays): only the modes
// are left to put back.
void noteScreenLeft();
void noteCursorShapeChanged();

// Async-signal-safe. Writes the restore text if the screen is taken, then
// puts the modes back if they are; each only once until taken again.
void restoreTerminal();

// The self-pipe each noted signal writes a byte to, so that a poll on its
// read end wakes. -1 before it is opened.
bool openWakePipe();
void closeWakePipe();
int wakeFd();
void drainWake();

// Whether `signal` was noted since it was last taken; forgets it.
bool takeNoted(int signal);
// Forgets a noted `signal` that has been dealt with already.
void forget(int signal);
// Whether a late Ctrl-C, Ctrl-\ or Ctrl-Z has come since this was last
// asked: the terminal threw away the output it had not taken in yet.
bool takeDiscardedOutput();
// At a safe point: an ending signal noted so far ends the shell by it.
void dieIfEnding();
// Dies the way the parent expects from `signal`, so it sees 128 + signal.
[[noreturn]] void dieBy(int signal);

// The handler that only notes a signal.
void noteSignal(int signal);
// Puts the noting handler in place for `signal`; Ctrl-C, Ctrl-\ and Ctrl-Z's
// signals are noted only when a process sent them, since the terminal is
// raw meanwhile and any the terminal itself sends come late (and only say
// that output was discarded).
void note(int signal);
void setHandler(int signal, void (*handler)(int), int flags = 0);
void unblock(int signal);

// The dispositions and signal mask the shell was started with, and its own
// over them: every ending signal and the size change, stop and continue
// noted, the crash signals restored at once on a stack of their own, and
// all of those and SIGCHLD unblocked.
class SignalHandlers {
public:
    void install();
    // Back as they were, the crash stack and the mask too.
    void restore();
    // Noted again, unless the shell was started with `signal` ignored.
    void noteUnlessIgnored(int signal) const;
    // Back to the disposition the shell was started with.
    void restoreOne(int signal) const;
    bool wasIgnored(int signal) const { return previous_[signal].sa_handler == SIG_IGN; }
    // What was blocked when the shell started, for a launched utility.
    const sigset_t& startMask() const { return startMask_; }

private:
    struct sigaction previous_[NSIG] {};
    // Where the crash handler runs, and what was there before. Left
    // uninitialised, so that its pages cost memory only once a crash
    // handler runs on them.
    std::unique_ptr<char[]> crashStack_;
    stack_t previousStack_{};
    sigset_t startMask_{};
};

}  // namespace terminalSignals
