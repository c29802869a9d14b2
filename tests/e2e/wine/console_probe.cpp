// Built for Windows, run under Wine by the end-to-end tests: starts the
// program its arguments name on this console, waits for it, and prints its
// exit status and whether the console's modes, output code page, cursor
// and colours came back as they were.
//
// Options before the program: --quick-edit turns QuickEdit on first;
// --click ROW,COL, --wheel-up ROW,COL and --wheel-down ROW,COL (1-based)
// put mouse events into the console's input, in order, once the program
// has asked for mouse input; --scribble writes a line over the program's
// picture once its menu shows, as another program on the console might.
// Afterwards it also says whether QuickEdit was ever off and mouse input on
// while the program ran. With LCD_CURSOR_LOG set, it also keeps that file
// saying where the active screen buffer's cursor is while the program runs
// ("row col shown", 1-based in the window), which Wine's console does not
// pass on to the terminal while the cursor is hidden.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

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

INPUT_RECORD mouseRecord(int row, int col, DWORD buttons, DWORD flags)
{
    INPUT_RECORD record{};
    record.EventType = MOUSE_EVENT;
    record.Event.MouseEvent.dwMousePosition = COORD{static_cast<SHORT>(col - 1), static_cast<SHORT>(row - 1)};
    record.Event.MouseEvent.dwButtonState = buttons;
    record.Event.MouseEvent.dwEventFlags = flags;
    return record;
}

// A notch of the wheel: 120 in the high word, away from the user.
DWORD wheelTurn(bool up)
{
    return static_cast<DWORD>(static_cast<WORD>(up ? 120 : -120)) << 16;
}

// Reads an option's ROW,COL into `records`; false when it is no mouse
// option.
bool takeMouseOption(const char* option, const char* place, std::vector<INPUT_RECORD>& records)
{
    int row = 0;
    int col = 0;
    if (place == nullptr || std::sscanf(place, "%d,%d", &row, &col) != 2)
        return false;
    if (std::strcmp(option, "--click") == 0) {
        records.push_back(mouseRecord(row, col, FROM_LEFT_1ST_BUTTON_PRESSED, 0));
        records.push_back(mouseRecord(row, col, 0, 0));
    } else if (std::strcmp(option, "--wheel-up") == 0 || std::strcmp(option, "--wheel-down") == 0) {
        records.push_back(mouseRecord(row, col, wheelTurn(std::strcmp(option, "--wheel-up") == 0), MOUSE_WHEELED));
    } else {
        return false;
    }
    return true;
}

// Whether the active screen buffer shows the menu's first item (row 7,
// column 15) yet.
bool showsMenu(HANDLE screen)
{
    wchar_t cell = 0;
    DWORD read = 0;
    return ReadConsoleOutputCharacterW(screen, &cell, 1, COORD{14, 6}, &read) && read == 1 && cell == L'S';
}

void scribble(HANDLE screen)
{
    const wchar_t text[] = L"message from root";
    DWORD written = 0;
    WriteConsoleOutputCharacterW(screen, text, static_cast<DWORD>(std::size(text) - 1), COORD{9, 4}, &written);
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
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    std::vector<INPUT_RECORD> mouseInput;
    bool scribbling = false;
    int first = 1;
    while (first < argc && std::strncmp(argv[first], "--", 2) == 0) {
        if (std::strcmp(argv[first], "--scribble") == 0) {
            scribbling = true;
            ++first;
        } else if (std::strcmp(argv[first], "--quick-edit") == 0) {
            DWORD mode = 0;
            GetConsoleMode(input, &mode);
            SetConsoleMode(input, mode | ENABLE_QUICK_EDIT_MODE | ENABLE_EXTENDED_FLAGS);
            ++first;
        } else if (first + 1 < argc && takeMouseOption(argv[first], argv[first + 1], mouseInput)) {
            first += 2;
        } else {
            return 2;
        }
    }
    if (first >= argc)
        return 2;
    std::string commandLine;
    for (int i = first; i < argc; ++i)
        commandLine += std::string(i > first ? " " : "") + "\"" + argv[i] + "\"";
    // As cmd.exe does while a program runs: Ctrl-C is the program's alone. A
    // handler rather than SetConsoleCtrlHandler(nullptr, TRUE), whose
    // ignoring the program would inherit.
    SetConsoleCtrlHandler(ignoreControlEvent, TRUE);
    const ConsoleState before = stateNow();
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(argv[first], commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return 3;
    if (const char* log = std::getenv("LCD_CURSOR_LOG"))
        CreateThread(nullptr, 0, logCursor, const_cast<char*>(log), 0, nullptr);
    // Watches the input mode while the program runs, from when it has set
    // its own, and gives it the mouse events once it takes them.
    bool quickEditOff = false;
    bool mouseOn = false;
    while (WaitForSingleObject(process.hProcess, 10) == WAIT_TIMEOUT) {
        DWORD mode = 0;
        if (!GetConsoleMode(input, &mode) || mode == before.inputMode)
            continue;
        quickEditOff = quickEditOff || (mode & ENABLE_QUICK_EDIT_MODE) == 0;
        mouseOn = mouseOn || (mode & ENABLE_MOUSE_INPUT) != 0;
        if (scribbling) {
            // The screen buffer shown now: the program's own, where it has one.
            const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
            if (screen != INVALID_HANDLE_VALUE && showsMenu(screen)) {
                scribble(screen);
                scribbling = false;
            }
            if (screen != INVALID_HANDLE_VALUE)
                CloseHandle(screen);
        }
        if (mouseOn && !mouseInput.empty()) {
            DWORD written = 0;
            WriteConsoleInputW(input, mouseInput.data(), static_cast<DWORD>(mouseInput.size()), &written);
            mouseInput.clear();
        }
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    const ConsoleState after = stateNow();

    std::printf("\nexit status %lu\n", status);
    std::printf("while it ran: quick edit %s, mouse input %s\n", quickEditOff ? "off" : "kept", mouseOn ? "on" : "off");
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
