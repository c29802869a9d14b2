#include "console/windows/windows_backend.h"

#include "console/cp437.h"
#include "console/platform_backend.h"
#include "console/small_screen_notice.h"
#include "console/text_screen.h"
#include "console/vt/terminal_presenter.h"
#include "console/windows/command_line_quoting.h"
#include "console/windows/console_cell_picture.h"
#include "console/windows/console_key_translator.h"
#include "console/windows/utility_lookup.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

namespace {

// Ctrl-C arrives as a key (processed input off); the window's size is
// reported with the input.
constexpr DWORD inputModeOn = ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS;
constexpr DWORD inputModeKept = ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE;
constexpr DWORD outputModeCells = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
constexpr DWORD outputModeSequences =
    outputModeCells | ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN;

// The classic console reports a change of its buffer but not of its window
// alone, so a wait looks at the window this often.
constexpr DWORD sizeCheckInterval = 250;  // milliseconds

// What a console control event or a closed window ends the process with,
// as Windows' own handler would.
constexpr UINT closedStatus = 0xC000013A;  // STATUS_CONTROL_C_EXIT

std::wstring widen(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

std::string narrow(std::wstring_view wide)
{
    if (wide.empty())
        return {};
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::wstring environmentVariable(const wchar_t* name)
{
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return {};
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

bool isFile(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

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

// Wine's console (8.0) takes the mode but misplaces text written with
// sequences (after a carriage return, at the last column), while it shows
// the cell API's pictures exactly; so under Wine the cells are used.
bool isWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool takesSequences(HANDLE output, DWORD mode)
{
    DWORD applied = 0;
    return SetConsoleMode(output, mode) && GetConsoleMode(output, &applied) &&
           (applied & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

[[noreturn]] void failStart(const char* message)
{
    std::fprintf(stderr, "lcdshell: %s\n", message);
    std::exit(1);
}

// What a console with virtual terminal processing takes: 24-bit colour,
// UTF-8 from the code page set below, and the sequences of xterm that the
// console has had since Windows 10 (REP came later, so it is not used).
TerminalCapabilities sequenceCapabilities()
{
    TerminalCapabilities capabilities;
    capabilities.depth = ColourDepth::direct;
    capabilities.utf8 = true;
    capabilities.repeat = false;
    return capabilities;
}

struct CreateFailure {
    DWORD error;
    LaunchResult result;
};

// Errors of CreateProcessW that mean resources ran short; the rest but a
// missing or unrunnable file are failures of their own.
const CreateFailure shortOfResources[] = {
    {ERROR_NOT_ENOUGH_MEMORY, LaunchResult::outOfMemory},
    {ERROR_OUTOFMEMORY, LaunchResult::outOfMemory},
    {ERROR_NO_SYSTEM_RESOURCES, LaunchResult::outOfMemory},
    {ERROR_COMMITMENT_LIMIT, LaunchResult::outOfMemory},
};

struct RunFailure {
    DWORD error;
    const char* text;
};

// The file went or cannot be run: the user sees a line, as a command
// interpreter would print it, and the shell carries on.
const RunFailure unrunnable[] = {
    {ERROR_FILE_NOT_FOUND, "not found"},
    {ERROR_PATH_NOT_FOUND, "not found"},
    {ERROR_ACCESS_DENIED, "permission denied"},
    {ERROR_BAD_EXE_FORMAT, "cannot execute"},
    {ERROR_EXE_MACHINE_TYPE_MISMATCH, "cannot execute"},
};

// The console as the shell found it, and what it changed; shared with the
// control handler's thread and the crash filter, which is why it is global.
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

ConsoleGuard guard;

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
    SetConsoleMode(input, inputMode);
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

struct WindowsBackend::State {
    // `sequenceMode` is the output mode with virtual terminal processing,
    // or 0 where the cell API is used.
    explicit State(DWORD sequenceMode)
        : usesSequences(sequenceMode != 0), outputMode(usesSequences ? sequenceMode : outputModeCells),
          presenter(sequenceCapabilities())
    {
    }

    HANDLE screenBuffer() const { return guard.cellBuffer != nullptr ? guard.cellBuffer : guard.output; }
    void takeModes();
    void querySize();
    void checkSize();
    void repaint();
    void write(std::string_view utf8);
    void writePlain(std::string_view utf8);
    void paintCells(const TextScreen& screen);
    void readInput();
    void takePosted();
    void handOver(const TextScreen& screen);
    void takeBack();
    void writeBanner(const TextScreen& screen);
    void discardKeysWhileTooSmall();

    const bool usesSequences;
    const DWORD outputMode;
    TerminalPresenter presenter;
    ConsoleKeyTranslator translator;
    std::deque<KeyString> keys;
    TextScreen lastShown;
    bool hasShown = false;
    int rows = TextScreen::rows;
    int columns = TextScreen::textColumns;
    // What the cell path last wrote; empty when the console's cells are not
    // known.
    std::vector<ConsoleCell> cellsShown;
};

void WindowsBackend::State::takeModes()
{
    SetConsoleMode(guard.input, inputModeOn | (guard.inputMode & inputModeKept));
    SetConsoleMode(screenBuffer(), outputMode);
    SetConsoleOutputCP(CP_UTF8);
}

void WindowsBackend::State::querySize()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    int newRows = TextScreen::rows;
    int newColumns = TextScreen::textColumns;
    if (GetConsoleScreenBufferInfo(screenBuffer(), &info)) {
        newRows = info.srWindow.Bottom - info.srWindow.Top + 1;
        newColumns = info.srWindow.Right - info.srWindow.Left + 1;
    }
    rows = newRows;
    columns = newColumns;
    presenter.resize(rows, columns);
    cellsShown.clear();
}

void WindowsBackend::State::checkSize()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(screenBuffer(), &info))
        return;
    if (info.srWindow.Bottom - info.srWindow.Top + 1 == rows && info.srWindow.Right - info.srWindow.Left + 1 == columns)
        return;
    querySize();
    repaint();
}

void WindowsBackend::State::repaint()
{
    presenter.invalidate();
    cellsShown.clear();
    if (!hasShown)
        return;
    if (usesSequences)
        write(presenter.frame(lastShown));
    else
        paintCells(lastShown);
}

// One write for the whole frame. A console that takes nothing has gone
// (its window closed under the shell): the process ends as it would then.
void WindowsBackend::State::write(std::string_view utf8)
{
    EnterCriticalSection(&guard.lock);
    const bool written = writeConsole(screenBuffer(), widen(utf8));
    LeaveCriticalSection(&guard.lock);
    if (!written) {
        restoreConsole();
        ExitProcess(closedStatus);
    }
}

// Text with no sequences in it, for either path (messages at a launch).
void WindowsBackend::State::writePlain(std::string_view utf8)
{
    writeConsole(screenBuffer(), widen(utf8));
}

void WindowsBackend::State::paintCells(const TextScreen& screen)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(guard.cellBuffer, &info);
    const std::vector<ConsoleCell> cells = consoleCells(screen, rows, columns);
    if (cells != cellsShown) {
        std::vector<CHAR_INFO> records(cells.size());
        for (std::size_t i = 0; i < cells.size(); ++i) {
            records[i].Char.UnicodeChar = static_cast<WCHAR>(cells[i].character);
            records[i].Attributes = cells[i].attributes;
        }
        SMALL_RECT region = info.srWindow;
        WriteConsoleOutputW(guard.cellBuffer, records.data(),
                            COORD{static_cast<SHORT>(columns), static_cast<SHORT>(rows)}, COORD{0, 0}, &region);
        cellsShown = cells;
    }
    const bool fits = !isTooSmallFor(rows, columns);
    const bool visible = fits && screen.isCursorVisible() && screen.mode() == ScreenMode::text;
    if (visible) {
        const int col = screen.isPastEnd() ? screen.columns() : screen.cursorColumn();
        SetConsoleCursorPosition(guard.cellBuffer, COORD{static_cast<SHORT>(info.srWindow.Left + col - 1),
                                                         static_cast<SHORT>(info.srWindow.Top + screen.cursorRow() - 1)});
    }
    // The console's cursor is a share of the cell's height: a line for the
    // underline, the whole cell for the overtyping block.
    const CONSOLE_CURSOR_INFO cursor{screen.cursorShape() == CursorShape::block ? 100u : 25u, visible ? TRUE : FALSE};
    SetConsoleCursorInfo(guard.cellBuffer, &cursor);
}

// Reads only while no key is queued, so a flood of input waits in the
// console rather than here.
void WindowsBackend::State::readInput()
{
    while (keys.empty()) {
        DWORD waiting = 0;
        if (!GetNumberOfConsoleInputEvents(guard.input, &waiting) || waiting == 0)
            return;
        INPUT_RECORD records[64];
        DWORD count = 0;
        if (!ReadConsoleInputW(guard.input, records, std::min<DWORD>(waiting, 64), &count))
            return;
        std::vector<KeyString> translated;
        for (DWORD i = 0; i < count; ++i) {
            const INPUT_RECORD& record = records[i];
            if (record.EventType == KEY_EVENT) {
                const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
                translator.translate({key.bKeyDown != FALSE, key.wRepeatCount, key.wVirtualKeyCode,
                                      static_cast<char16_t>(key.uChar.UnicodeChar)},
                                     translated);
            } else if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
                checkSize();
            }
        }
        keys.insert(keys.end(), translated.begin(), translated.end());
    }
}

// Keys pressed while the window is too small for the picture would act on
// a screen the user cannot see.
void WindowsBackend::State::discardKeysWhileTooSmall()
{
    if (isTooSmallFor(rows, columns))
        keys.clear();
}

void WindowsBackend::State::takePosted()
{
    EnterCriticalSection(&guard.lock);
    keys.insert(keys.end(), guard.posted.begin(), guard.posted.end());
    guard.posted.clear();
    ResetEvent(guard.wake);
    LeaveCriticalSection(&guard.lock);
}

// The utility writes where the shell's cursor is, on the same screen, as it
// would on the PC, with the console in the modes the user had.
void WindowsBackend::State::handOver(const TextScreen& screen)
{
    if (usesSequences) {
        write(presenter.handOver(screen));
    } else {
        const int col = screen.isPastEnd() ? screen.columns() : screen.cursorColumn();
        CONSOLE_SCREEN_BUFFER_INFO info{};
        GetConsoleScreenBufferInfo(guard.cellBuffer, &info);
        SetConsoleCursorPosition(guard.cellBuffer, COORD{static_cast<SHORT>(info.srWindow.Left + col - 1),
                                                         static_cast<SHORT>(info.srWindow.Top + screen.cursorRow() - 1)});
        SetConsoleTextAttribute(guard.cellBuffer, guard.attributes);
        SetConsoleCursorInfo(guard.cellBuffer, &guard.cursor);
    }
    EnterCriticalSection(&guard.lock);
    guard.launching = true;
    SetConsoleMode(guard.input, guard.inputMode);
    SetConsoleMode(screenBuffer(), usesSequences ? guard.outputMode : outputModeCells);
    SetConsoleOutputCP(guard.outputCodePage);
    LeaveCriticalSection(&guard.lock);
}

void WindowsBackend::State::takeBack()
{
    EnterCriticalSection(&guard.lock);
    guard.launching = false;
    takeModes();
    LeaveCriticalSection(&guard.lock);
    // The next show() paints everything; a bracket of launches costs one
    // repaint, not one each.
    if (usesSequences)
        write(presenter.takeBack());
    cellsShown.clear();
}

// The rows above the cursor stay on the console once the shell has gone.
void WindowsBackend::State::writeBanner(const TextScreen& screen)
{
    if (usesSequences) {
        writeConsole(guard.output, widen(presenter.leave(screen)));
        return;
    }
    const std::vector<std::vector<BannerRun>> banner = bannerRows(screen);
    SetConsoleActiveScreenBuffer(guard.output);
    for (const std::vector<BannerRun>& row : banner) {
        for (const BannerRun& run : row) {
            SetConsoleTextAttribute(guard.output, attributesOf(run.colour));
            writeConsole(guard.output, widen(run.text));
        }
        SetConsoleTextAttribute(guard.output, guard.attributes);
        writeConsole(guard.output, L"\r\n");
    }
}

WindowsBackend::WindowsBackend()
{
    InitializeCriticalSection(&guard.lock);
    guard.input = GetStdHandle(STD_INPUT_HANDLE);
    guard.output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!GetConsoleMode(guard.input, &guard.inputMode) || !GetConsoleMode(guard.output, &guard.outputMode))
        failStart("standard input and output must be a console");
    guard.outputCodePage = GetConsoleOutputCP();
    GetConsoleCursorInfo(guard.output, &guard.cursor);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(guard.output, &info))
        guard.attributes = info.wAttributes;
    guard.wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    // Asking for the mode is the only test there is: consoles before
    // Windows 10 refuse it, and some early ones refuse only the second flag.
    DWORD sequenceMode = outputModeSequences;
    bool sequences = !isWine() && takesSequences(guard.output, sequenceMode);
    if (!sequences && !isWine()) {
        sequenceMode = outputModeSequences & ~static_cast<DWORD>(DISABLE_NEWLINE_AUTO_RETURN);
        sequences = takesSequences(guard.output, sequenceMode);
    }
    if (!sequences) {
        SetConsoleMode(guard.output, guard.outputMode);
        // The cell API's stand-in for the alternate screen; inheritable so
        // that the utility can be given it as its output.
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        guard.cellBuffer = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                     &inherited, CONSOLE_TEXTMODE_BUFFER, nullptr);
        if (guard.cellBuffer == INVALID_HANDLE_VALUE)
            failStart("cannot make a screen buffer");
    }

    state_ = std::make_unique<State>(sequences ? sequenceMode : 0);
    State& state = *state_;

    SetConsoleCtrlHandler(onControlEvent, TRUE);
    SetUnhandledExceptionFilter(onCrash);
    std::signal(SIGABRT, onAbort);
    static bool atExitRegistered = false;
    if (!atExitRegistered) {
        // A stray exit() elsewhere must not leave the console taken either.
        std::atexit(restoreConsole);
        atExitRegistered = true;
    }

    EnterCriticalSection(&guard.lock);
    guard.modesTaken = true;
    guard.screenTaken = true;
    state.takeModes();
    if (sequences) {
        // Fixed before the screen is taken, so that a control event in
        // between still finds it; the shape form, since a frame may change
        // the cursor's shape later.
        guard.restoreText = widen(state.presenter.restoreText(true));
        writeConsole(guard.output, widen(state.presenter.start(false)));
    } else {
        SetConsoleActiveScreenBuffer(guard.cellBuffer);
        const CONSOLE_CURSOR_INFO hidden{guard.cursor.dwSize, FALSE};
        SetConsoleCursorInfo(guard.cellBuffer, &hidden);
    }
    LeaveCriticalSection(&guard.lock);
    state.querySize();
}

WindowsBackend::~WindowsBackend()
{
    restoreConsole();
    SetConsoleCtrlHandler(onControlEvent, FALSE);
    if (guard.cellBuffer != nullptr)
        CloseHandle(guard.cellBuffer);
    guard.cellBuffer = nullptr;
    CloseHandle(guard.wake);
}

void WindowsBackend::show(const TextScreen& screen)
{
    State& state = *state_;
    state.lastShown = screen;
    state.hasShown = true;
    if (!state.usesSequences) {
        state.paintCells(screen);
        return;
    }
    const std::string frame = state.presenter.frame(screen);
    if (!frame.empty())
        state.write(frame);
}

KeyString WindowsBackend::readKey()
{
    State& state = *state_;
    state.takePosted();
    state.checkSize();
    state.readInput();
    state.discardKeysWhileTooSmall();
    if (state.keys.empty())
        return {};
    KeyString key = state.keys.front();
    state.keys.pop_front();
    return key;
}

void WindowsBackend::waitKey()
{
    State& state = *state_;
    for (;;) {
        state.takePosted();
        state.checkSize();
        state.readInput();
        state.discardKeysWhileTooSmall();
        if (!state.keys.empty())
            return;
        const HANDLE waitFor[] = {guard.input, guard.wake};
        if (WaitForMultipleObjects(2, waitFor, FALSE, sizeCheckInterval) == WAIT_FAILED) {
            restoreConsole();
            ExitProcess(closedStatus);
        }
    }
}

void WindowsBackend::bell()
{
    state_->write("\a");
}

LaunchResult WindowsBackend::launch(const std::vector<std::string>& args, const TextScreen& screen)
{
    State& state = *state_;
    state.takePosted();

    std::vector<std::string> arguments;
    for (std::size_t i = 1; i < args.size(); ++i)
        arguments.push_back(cp437::toProgramText(args[i], true));
    const std::string name = cp437::toProgramText(args.front(), true);
    const UtilityLookup found = findUtility(name, narrow(environmentVariable(L"PATH")), isFile);

    state.handOver(screen);
    LaunchResult result = LaunchResult::finished;
    switch (found.outcome) {
    case UtilityLookup::Outcome::missing:
        state.writePlain("lcdshell: " + name + ": not found\r\n");
        break;
    case UtilityLookup::Outcome::script:
        state.writePlain("lcdshell: " + found.path + ": not run, as cmd.exe would read the value as commands\r\n");
        break;
    case UtilityLookup::Outcome::program: {
        std::wstring commandLine = widen(buildCommandLine(found.path, arguments));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (guard.cellBuffer != nullptr) {
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = guard.input;
            startup.hStdOutput = guard.cellBuffer;
            startup.hStdError = guard.cellBuffer;
        }
        PROCESS_INFORMATION process{};
        if (CreateProcessW(widen(found.path).c_str(), commandLine.data(), nullptr, nullptr,
                           guard.cellBuffer != nullptr ? TRUE : FALSE, 0, nullptr, nullptr, &startup, &process)) {
            CloseHandle(process.hThread);
            WaitForSingleObject(process.hProcess, INFINITE);
            CloseHandle(process.hProcess);
            break;
        }
        const DWORD error = GetLastError();
        result = LaunchResult::cannotStart;
        for (const CreateFailure& failure : shortOfResources)
            if (failure.error == error)
                result = failure.result;
        for (const RunFailure& failure : unrunnable) {
            if (failure.error == error) {
                state.writePlain("lcdshell: " + found.path + ": " + failure.text + "\r\n");
                result = LaunchResult::finished;
            }
        }
        break;
    }
    }
    state.takeBack();
    return result;
}

void WindowsBackend::endProcess(const TextScreen& screen, int status)
{
    State& state = *state_;
    EnterCriticalSection(&guard.lock);
    if (guard.screenTaken) {
        guard.screenTaken = false;
        state.writeBanner(screen);
    }
    guard.restoreModes();
    LeaveCriticalSection(&guard.lock);
    std::fflush(stdout);
    std::exit(status);
}

std::unique_ptr<ConsoleBackend> openPlatformBackend()
{
    return std::make_unique<WindowsBackend>();
}
