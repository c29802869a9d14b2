// Built for Windows, run under Wine by the end-to-end tests: starts the
// program its arguments name on this console, waits for it, and prints its
// exit status and whether the console's modes, output code page, cursor
// and colours came back as they were. With LCD_CURSOR_LOG set, it also
// keeps that file saying where the active screen buffer's cursor is while
// the program runs ("row col shown", 1-based in the window), which Wine's
// console does not pass on to the terminal while the cursor is hidden.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <windows.h>

namespace {

struct ConsoleState {
    DWORD inputMode = 0;
    DWORD outputMode = 0;
    UINT outputCodePage = 0;
    CONSOLE_CURSOR_INFO cursor{};
    WORD attributes = 0;
};

ConsoleState stateNow()
{
    ConsoleState state;
    GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &state.inputMode);
    GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &state.outputMode);
    state.outputCodePage = GetConsoleOutputCP();
    GetConsoleCursorInfo(GetStdHandle(STD_OUTPUT_HANDLE), &state.cursor);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info);
    state.attributes = info.wAttributes;
    return state;
}

BOOL WINAPI ignoreControlEvent(DWORD)
{
    return TRUE;
}

void compare(const char* name, unsigned long before, unsigned long after, bool& same)
{
    if (before == after)
        return;
    std::printf("%s was %lx, is %lx\n", name, before, after);
    same = false;
}

DWORD WINAPI logCursor(LPVOID path)
{
    std::string last;
    for (;;) {
        const HANDLE active = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, 0, nullptr);
        CONSOLE_SCREEN_BUFFER_INFO info{};
        CONSOLE_CURSOR_INFO cursor{};
        if (active != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(active, &info) &&
            GetConsoleCursorInfo(active, &cursor)) {
            const std::string now = std::to_string(info.dwCursorPosition.Y - info.srWindow.Top + 1) + " " +
                                    std::to_string(info.dwCursorPosition.X - info.srWindow.Left + 1) + " " +
                                    (cursor.bVisible ? "shown" : "hidden") + "\n";
            if (now != last) {
                const std::string temporary = std::string(static_cast<const char*>(path)) + ".new";
                if (FILE* file = std::fopen(temporary.c_str(), "wb")) {
                    std::fputs(now.c_str(), file);
                    std::fclose(file);
                    MoveFileExA(temporary.c_str(), static_cast<const char*>(path), MOVEFILE_REPLACE_EXISTING);
                    last = now;
                }
            }
        }
        if (active != INVALID_HANDLE_VALUE)
            CloseHandle(active);
        Sleep(20);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::string commandLine;
    for (int i = 1; i < argc; ++i)
        commandLine += std::string(i > 1 ? " " : "") + "\"" + argv[i] + "\"";
    // As cmd.exe does while a program runs: Ctrl-C is the program's alone. A
    // handler rather than SetConsoleCtrlHandler(nullptr, TRUE), whose
    // ignoring the program would inherit.
    SetConsoleCtrlHandler(ignoreControlEvent, TRUE);
    const ConsoleState before = stateNow();
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(argv[1], commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return 3;
    if (const char* log = std::getenv("LCD_CURSOR_LOG"))
        CreateThread(nullptr, 0, logCursor, const_cast<char*>(log), 0, nullptr);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    const ConsoleState after = stateNow();

    std::printf("\nexit status %lu\n", status);
    bool same = true;
    compare("input mode", before.inputMode, after.inputMode, same);
    compare("output mode", before.outputMode, after.outputMode, same);
    compare("output code page", before.outputCodePage, after.outputCodePage, same);
    compare("cursor size", before.cursor.dwSize, after.cursor.dwSize, same);
    compare("cursor visible", before.cursor.bVisible, after.cursor.bVisible, same);
    compare("colours", before.attributes, after.attributes, same);
    if (same)
        std::printf("console as before\n");
    std::fflush(stdout);
    return 0;
}
