#include "console/windows/windows_backend.h"

#include "common/utf16.h"
#include "console/model/cp437.h"
#include "console/model/launch_failures.h"
#include "console/model/small_screen_notice.h"
#include "console/model/text_screen.h"
#include "console/platform_backend.h"
#include "console/vt/terminal_presenter.h"
#include "console/windows/console_cell_picture.h"
#include "console/windows/console_guard.h"
#include "console/windows/console_key_translator.h"
#include "console/windows/console_mouse_translator.h"
#include "console/windows/utility_launch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

namespace {

// Ctrl-C arrives as a key (processed input off); the window's size is
// reported with the input. With the mouse, its events come too, and
// QuickEdit, which would take every click for a selection, is off.
constexpr DWORD inputModeOn = ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS;
constexpr DWORD inputModeKept = ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE;
constexpr DWORD inputModeMouse = ENABLE_MOUSE_INPUT;
constexpr DWORD inputModeKeptWithMouse = ENABLE_INSERT_MODE;
constexpr DWORD outputModeCells = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
constexpr DWORD outputModeSequences =
    outputModeCells | ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN;

// The classic console reports a change of its buffer but not of its window
// alone, so a wait looks at the window this often.
constexpr DWORD sizeCheckInterval = 250;  // milliseconds

// What a console control event or a closed window ends the process with,
// as Windows' own handler would.
constexpr UINT closedStatus = 0xC000013A;  // STATUS_CONTROL_C_EXIT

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
    // The mouse comes as the console's own events, never as sequences.
    capabilities.mouse = false;
    return capabilities;
}

}  // namespace

struct WindowsBackend::State {
    // `sequenceMode` is the output mode with virtual terminal processing,
    // or 0 where the cell API is used.
    State(DWORD sequenceMode, bool mouse)
        : usesSequences(sequenceMode != 0), outputMode(usesSequences ? sequenceMode : outputModeCells), mouse(mouse),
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
    void readWaiting();
    void translateMouse(const MOUSE_EVENT_RECORD& record);
    void takePosted();
    void handOver(const TextScreen& screen);
    void takeBack();
    void writeBanner(const TextScreen& screen);

    const bool usesSequences;
    const DWORD outputMode;
    // Whether the shell takes the console's mouse (no --no-mouse).
    const bool mouse;
    TerminalPresenter presenter;
    ConsoleKeyTranslator translator;
    ConsoleMouseTranslator mouseTranslator;
    // Keys and mouse events in the order they came.
    std::deque<InputEvent> keys;
    LaunchFailures launchFailures;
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
    const DWORD mode = mouse ? inputModeOn | inputModeMouse | (guard.inputMode & inputModeKeptWithMouse)
                             : inputModeOn | (guard.inputMode & inputModeKept);
    SetConsoleMode(guard.input, mode);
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
    const ConsoleCursor cursor = consoleCursor(screen, rows, columns);
    if (cursor.placed) {
        SetConsoleCursorPosition(guard.cellBuffer, COORD{static_cast<SHORT>(info.srWindow.Left + cursor.col),
                                                         static_cast<SHORT>(info.srWindow.Top + cursor.row)});
    }
    // The console's cursor is a share of the cell's height: a line for the
    // underline, the whole cell for the overtyping block.
    const CONSOLE_CURSOR_INFO shape{cursor.block ? 100u : 25u, cursor.visible ? TRUE : FALSE};
    SetConsoleCursorInfo(guard.cellBuffer, &shape);
}

// Reads only while no key is queued, so a flood of input waits in the
// console rather than here.
void WindowsBackend::State::readWaiting()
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
            } else if (record.EventType == MOUSE_EVENT && mouse) {
                keys.insert(keys.end(), translated.begin(), translated.end());
                translated.clear();
                translateMouse(record.Event.MouseEvent);
            } else if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
                checkSize();
            }
        }
        keys.insert(keys.end(), translated.begin(), translated.end());
    }
}

// The console reports the mouse in its buffer's cells; the picture starts
// at the window's top left.
void WindowsBackend::State::translateMouse(const MOUSE_EVENT_RECORD& record)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(screenBuffer(), &info);
    const std::optional<MouseEvent> event =
        mouseTranslator.translate({record.dwMousePosition.X, record.dwMousePosition.Y, record.dwButtonState,
                                   record.dwEventFlags, info.srWindow.Left, info.srWindow.Top});
    if (event)
        keys.push_back(*event);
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
    SetConsoleMode(guard.input, guard.inputModeFound());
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

WindowsBackend::WindowsBackend(const BackendOptions& options)
{
    if (!findConsole())
        failStart("standard input and output must be a console");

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

    state_ = std::make_unique<State>(sequences ? sequenceMode : 0, options.mouse);
    State& state = *state_;
    guard.quickEditTaken = options.mouse;

    installConsoleHandlers();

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
    releaseConsole();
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

InputEvent WindowsBackend::pollInput()
{
    State& state = *state_;
    state.takePosted();
    state.checkSize();
    state.readWaiting();
    if (state.keys.empty())
        return {};
    InputEvent input = std::move(state.keys.front());
    state.keys.pop_front();
    return input;
}

void WindowsBackend::waitInput()
{
    const HANDLE handles[] = {guard.input, guard.wake};
    if (WaitForMultipleObjects(2, handles, FALSE, sizeCheckInterval) == WAIT_FAILED) {
        restoreConsole();
        ExitProcess(closedStatus);
    }
}

void WindowsBackend::repaint()
{
    state_->querySize();
    state_->repaint();
}

bool WindowsBackend::isTooSmall() const
{
    return isTooSmallFor(state_->rows, state_->columns);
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
    const UtilityLookup found = lookUpUtility(name);

    state.handOver(screen);
    const UtilityRun run = runUtility(found, name, arguments, guard.input, guard.cellBuffer);
    if (!run.failure.empty()) {
        state.writePlain(run.failure);
        state.launchFailures.note(run.why, run.subject, run.detail);
    }
    state.takeBack();
    return run.result;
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
    // After the banner, where it stays.
    std::fputs(state.launchFailures.summary().c_str(), stderr);
    std::exit(status);
}

std::unique_ptr<ConsoleBackend> openPlatformBackend(const BackendOptions& options)
{
    return std::make_unique<WindowsBackend>(options);
}
