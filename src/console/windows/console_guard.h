#pragma once

// The console as the shell found it and what the shell changed, put back
// on every way out: the end, a closed window, a logoff or shutdown, a
// crash, abort() and a stray exit(). Shared with the control handler's
// thread and the crash filter, which is why it is global; the handlers
// live here too.

#include "console/model/input_event.h"
#include "console/model/key_string.h"

#include <atomic>
#include <deque>
#include <string>
#include <string_view>

#include <windows.h>

// Writes all of `text`; false when the console takes nothing.
bool writeConsole(HANDLE output, std::wstring_view text);

// The lock is a critical section, so a crash in the middle of a write can
// still restore on the same thread.
struct ConsoleGuard {
    CRITICAL_SECTION lock;
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE output = INVALID_HANDLE_VALUE;
    // The cell API's own screen buffer; null with virtual terminal sequences.
    HANDLE cellBuffer = nullptr;
    DWORD inputMode = 0;
    DWORD outputMode = 0;
    // The shell turns QuickEdit off while it takes the mouse; only a mode
    // with ENABLE_EXTENDED_FLAGS sets it, on again or not, as found.
    bool quickEditTaken = false;
    DWORD inputModeFound() const { return inputMode | (quickEditTaken ? ENABLE_EXTENDED_FLAGS : 0); }
    UINT outputCodePage = 0;
    CONSOLE_CURSOR_INFO cursor{};
    WORD attributes = 0x07;

    // With sequences: the presenter's fixed text that leaves the alternate
    // screen, for the control handler and the crash filter to write as it is.
    std::wstring restoreText;
    bool screenTaken = false;  // the alternate screen or the cell buffer is shown
    bool modesTaken = false;
    // Read by the control handler's thread without the lock.
    std::atomic<bool> launching = false;
    std::deque<KeyString> posted;  // keys from control events
    HANDLE wake = nullptr;         // set when a key is posted

    void restoreScreen();
    void restoreModes();
};

extern ConsoleGuard guard;

// Notes the console as the shell found it, before anything is changed;
// false when standard input or output is not a console.
bool findConsole();

// Both, under the lock; each only once after it was taken.
void restoreConsole();

// The control handler, the crash filter and the abort handler, and an exit
// handler for a stray exit().
void installConsoleHandlers();
// What the destructor leaves: the console put back, the control handler
// gone and the guard's handles closed.
void releaseConsole();
