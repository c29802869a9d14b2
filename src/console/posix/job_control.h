#pragma once

// The shell as one job of a job-control shell: it waits for the terminal's
// foreground, takes it back from a utility's child, knows whether a stop of
// it would be seen, and stops as the terminal's Ctrl-Z would stop it.

#include "console/posix/terminal_signals.h"

// Stopped by SIGTTOU, as any background process that sets a terminal's
// modes is, until a job-control shell brings the shell's group to the
// foreground. False when nobody can: the kernel then answers EIO. A
// terminal that is not the shell's controlling one has no foreground.
bool waitForeground(int terminal);

// A utility's child may have made its own group the terminal's foreground
// and left it so; the shell had the terminal when it launched the utility
// and takes it back. Not from the job-control shell above, which has it
// when the shell was put in the background meanwhile: then it waits.
void reclaimForeground(int terminal);

// Only where the stop is seen (otherwise the kernel discards it) and the
// shell was not started with stops ignored.
bool canStop(const terminalSignals::SignalHandlers& handlers);

// Stops the shell's whole process group by `stop`, as the terminal's
// Ctrl-Z stops the foreground job; `stop` must be at its default.
void stopGroup(int stop = SIGTSTP);

// Puts the terminal back and stops the shell's group by `stop` (SIGTSTP,
// or a SIGTTOU or SIGTTIN someone sent); returns once it is continued (or
// at once, in an orphaned group), with the terminal the caller's to take
// again. An ending signal noted meanwhile ends the shell first.
void suspendShell(int stop);
