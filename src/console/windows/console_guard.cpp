#include "console/windows/console_guard.h"

#include <csignal>
#include <cstdlib>

ConsoleGuard guard;

namespace {

void postKey(const KeyString& key)
{
    EnterCriticalSection(&guard.lock);
    guard.posted.push_back(key);
    LeaveCriticalSection(&guard.lock);
    SetEvent(guard.wake);
}

// Runs on a thread of its own. With processed input off, Ctrl-C reaches the
// shell as a key; Ctrl-Break still comes here and becomes a key, so a
// prompt stops with "*Break*". While the utility runs, both are its alone.
BOOL WINAPI onControlEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        if (!guard.launching)
            postKey(event == CTRL_C_EVENT ? keys::ctrlC : keys::ctrlBreak);
        return TRUE;
    default:
        // The window is closing, or the user logging off, or Windows
        // shutting down: the next handler, Windows' own, ends the process.
        restoreConsole();
        return FALSE;
    }
}

LONG WINAPI onCrash(EXCEPTION_POINTERS*)
{
    restoreConsole();
    return EXCEPTION_CONTINUE_SEARCH;
}

// abort() and failed asserts raise SIGABRT before the C runtime ends the
// process.
void onAbort(int)
{
    restoreConsole();
}

}  // namespace

bool writeConsole(HANDLE output, std::wstring_view text)
{
    while (!text.empty()) {
        DWORD written = 0;
        if (!WriteConsoleW(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written == 0)
            return false;
        text.remove_prefix(written);
    }
    return true;
}

void ConsoleGuard::restoreScreen()
{
    if (!screenTaken)
        return;
    screenTaken = false;
    if (cellBuffer != nullptr)
        SetConsoleActiveScreenBuffer(output);
    else
        writeConsole(output, restoreText);
}

void ConsoleGuard::restoreModes()
{
    if (!modesTaken)
        return;
    modesTaken = false;
    SetConsoleCursorInfo(output, &cursor);
    SetConsoleMode(input, inputModeFound());
    SetConsoleMode(output, outputMode);
    SetConsoleOutputCP(outputCodePage);
}

void restoreConsole()
{
    EnterCriticalSection(&guard.lock);
    guard.restoreScreen();
    guard.restoreModes();
    LeaveCriticalSection(&guard.lock);
}

bool findConsole()
{
    InitializeCriticalSection(&guard.lock);
    guard.input = GetStdHandle(STD_INPUT_HANDLE);
    guard.output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!GetConsoleMode(guard.input, &guard.inputMode) || !GetConsoleMode(guard.output, &guard.outputMode))
        return false;
    guard.outputCodePage = GetConsoleOutputCP();
    GetConsoleCursorInfo(guard.output, &guard.cursor);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(guard.output, &info))
        guard.attributes = info.wAttributes;
    guard.wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return true;
}

void installConsoleHandlers()
{
    SetConsoleCtrlHandler(onControlEvent, TRUE);
    SetUnhandledExceptionFilter(onCrash);
    std::signal(SIGABRT, onAbort);
    static bool atExitRegistered = false;
    if (!atExitRegistered) {
        // A stray exit() elsewhere must not leave the console taken either.
        std::atexit(restoreConsole);
        atExitRegistered = true;
    }
}

void releaseConsole()
{
    restoreConsole();
    SetConsoleCtrlHandler(onControlEvent, FALSE);
    if (guard.cellBuffer != nullptr)
        CloseHandle(guard.cellBuffer);
    guard.cellBuffer = nullptr;
    CloseHandle(guard.wake);
}
