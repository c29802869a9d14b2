#include "console/terminal/terminal_backend.h"

#include "console/cp437.h"
#include "console/terminal/key_decoder.h"
#include "console/terminal/terminal_presenter.h"
#include "console/text_screen.h"
#include "console/vga_palette.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int inputFd = STDIN_FILENO;
constexpr int outputFd = STDOUT_FILENO;

// Their handlers only note them; waitKey(), readKey() and launch() act.
constexpr int notedSignals[] = {SIGWINCH, SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGCONT};
constexpr int endingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int crashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// While a launched utility runs, the shell stands aside as system(3) does.
constexpr int ignoredWhileLaunched[] = {SIGINT, SIGQUIT};
// The utility gets these at their defaults (unless the shell itself was
// started with them ignored).
constexpr int defaultForUtility[] = {SIGINT, SIGQUIT, SIGTSTP, SIGCHLD};

// The terminal is taken over with the alternate screen and a hidden cursor;
// frames change no other mode but the cursor's shape. The restore text
// is fixed so that a signal handler can write it as it is; the second form
// also puts back the cursor shape once a frame has changed it.
const char enterSequence[] = "\x1B[?1049h\x1B[?25l";
const char restoreSequence[] = "\x1B[0m\x1B[?25h\x1B[?1l\x1B[?1049l";
const char restoreWithShapeSequence[] = "\x1B[0m\x1B[?25h\x1B[?1l\x1B[0 q\x1B[?1049l";

// Shared with the signal handlers, which is why they are globals.
volatile std::sig_atomic_t pendingSignal[NSIG];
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
    if (cursorShapeChanged)
        writeAll(outputFd, restoreWithShapeSequence, sizeof restoreWithShapeSequence - 1);
    else
        writeAll(outputFd, restoreSequence, sizeof restoreSequence - 1);
    // TCSANOW: what the user typed ahead stays for the program that reads next.
    tcsetattr(inputFd, TCSANOW, &savedTermios);
}

void noteSignal(int signal)
{
    const int savedErrno = errno;
    pendingSignal[signal] = 1;
    if (wakeFd >= 0) {
        const char byte = static_cast<char>(signal);
        if (write(wakeFd, &byte, 1) < 0) {
            // The pipe is full: a wake-up is already waiting.
        }
    }
    errno = savedErrno;
}

// Installed with SA_RESETHAND: the raise meets the default action.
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

bool isAnyOf(std::string_view value, std::initializer_list<std::string_view> choices)
{
    for (std::string_view choice : choices)
        if (value == choice)
            return true;
    return false;
}

TerminalCapabilities detectCapabilities(std::string_view term)
{
    TerminalCapabilities capabilities;
    capabilities.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    const char* colourTerm = std::getenv("COLORTERM");
    if (colourTerm != nullptr && isAnyOf(colourTerm, {"truecolor", "24bit"}))
        capabilities.depth = ColourDepth::direct;
    else if (term == "linux")
        capabilities.depth = ColourDepth::linux16;
    else
        capabilities.depth = ColourDepth::indexed256;
    // GNU screen erases in the default colour, whatever the current one; tmux
    // sets TERM=screen too but erases in colour.
    capabilities.backgroundErase = !(term.starts_with("screen") && std::getenv("TMUX") == nullptr);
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

// DECSCUSR, "CSI Ps SP q"; cell text never holds an ESC, so a match is one.
bool setsCursorShape(std::string_view frame)
{
    for (std::size_t at = frame.find("\x1B["); at != std::string_view::npos; at = frame.find("\x1B[", at + 2)) {
        std::size_t end = at + 2;
        while (end < frame.size() && frame[end] >= '0' && frame[end] <= '9')
            ++end;
        if (frame.substr(end, 2) == " q")
            return true;
    }
    return false;
}

std::string cursorTo(int row, int col)
{
    return "\x1B[" + std::to_string(row) + ';' + std::to_string(col) + 'H';
}

struct SpawnFailure {
    int error;
    const char* text;
};

// Spawn errors that mean the utility is missing or cannot be run: the
// user sees a line, as a command interpreter would print it.
const SpawnFailure missingUtility[] = {
    {ENOENT, "not found"},
    {ENOTDIR, "not found"},
    {EACCES, "permission denied"},
    {ENOEXEC, "cannot execute"},
};

const SpawnFailure* findMissing(int error)
{
    for (const SpawnFailure& failure : missingUtility)
        if (failure.error == error)
            return &failure;
    return nullptr;
}

// ANSI colour numbers in VGA order: the VGA's blue is 1, ANSI's 4.
constexpr int ansiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string rgbParameters(std::uint32_t rgb)
{
    return std::to_string(rgb >> 16) + ';' + std::to_string((rgb >> 8) & 0xFF) + ';' + std::to_string(rgb & 0xFF);
}

// The banner left on the normal screen uses the frames' colours, but as
// plain lines rather than positioned cells.
std::string colourSgr(ColourDepth depth, ColourPair colour)
{
    const std::uint32_t fg = vga::paletteColour(colour.fg);
    const std::uint32_t bg = vga::paletteColour(colour.bg);
    switch (depth) {
    case ColourDepth::direct:
        return "\x1B[38;2;" + rgbParameters(fg) + ";48;2;" + rgbParameters(bg) + 'm';
    case ColourDepth::indexed256:
        return "\x1B[38;5;" + std::to_string(vga::nearestXtermIndex(fg)) + ";48;5;" +
               std::to_string(vga::nearestXtermIndex(bg)) + 'm';
    case ColourDepth::linux16:
        break;
    }
    const int fgText = colour.fg < 16 ? colour.fg : vga::nearestTextColour(fg);
    const int bgText = colour.bg < 8 ? colour.bg : vga::nearestTextColour(bg, 8);
    // The Linux console shows colours 8-15 as the bold form of 0-7.
    return std::string("\x1B[") + (fgText >= 8 ? "1;" : "22;") + std::to_string(30 + ansiOrder[fgText % 8]) + ';' +
           std::to_string(40 + ansiOrder[bgText]) + 'm';
}

bool isBlank(const Cell& cell)
{
    return (cell.glyph == ' ' || cell.glyph == 0 || cell.glyph == 0xFF) && cell.bg == 0;
}

}  // namespace

struct TerminalBackend::State {
    explicit State(TerminalCapabilities capabilities) : presenter(capabilities) {}

    void installHandlers();
    void noteUnlessIgnored(int signal);
    void restoreHandlers();
    void takeTerminal();
    void querySize();
    void repaint();
    void write(std::string_view bytes);

    void handlePending();
    void suspend();
    void resumed();
    void readInput();
    void readOnce();
    void resolveQuiet();
    std::chrono::milliseconds seenQuiet() const;
    void drainWake();
    int waitChild(pid_t child);

    std::string encode(const std::string& text) const
    {
        return cp437::toProgramText(text, presenter.capabilities().utf8);
    }
    std::string rowText(const TextScreen& screen, int row) const;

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
};

void TerminalBackend::State::installHandlers()
{
    for (int signal : notedSignals) {
        sigaction(signal, nullptr, &previous[signal]);
        pendingSignal[signal] = 0;
    }
    for (int signal : crashSignals)
        sigaction(signal, nullptr, &previous[signal]);
    sigaction(SIGCHLD, nullptr, &previous[SIGCHLD]);

    for (int signal : notedSignals)
        noteUnlessIgnored(signal);
    for (int signal : crashSignals)
        setHandler(signal, crashed, SA_RESETHAND);
}

void TerminalBackend::State::noteUnlessIgnored(int signal)
{
    // Started with an ending signal ignored (nohup, a background job): it
    // stays ignored.
    const bool isEnding = std::find(std::begin(endingSignals), std::end(endingSignals), signal) != std::end(endingSignals);
    if (isEnding && previous[signal].sa_handler == SIG_IGN)
        setHandler(signal, SIG_IGN);
    else
        setHandler(signal, noteSignal);
}

void TerminalBackend::State::restoreHandlers()
{
    for (int signal : notedSignals)
        sigaction(signal, &previous[signal], nullptr);
    for (int signal : crashSignals)
        sigaction(signal, &previous[signal], nullptr);
}

void TerminalBackend::State::takeTerminal()
{
    tcsetattr(inputFd, TCSANOW, &rawTermios);
    terminalTaken = 1;
    write(enterSequence);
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
    const std::string frame = presenter.frame(lastShown);
    if (setsCursorShape(frame))
        cursorShapeChanged = 1;
    write(frame);
}

// One write call for the whole text, resumed after partial writes.
void TerminalBackend::State::write(std::string_view bytes)
{
    const char* data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
        // A terminal that stopped reading must not keep a SIGTERM waiting;
        // the signal cuts a write short, with or without a part written.
        for (int signal : endingSignals)
            if (pendingSignal[signal])
                dieBy(signal);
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
    for (int signal : endingSignals)
        if (pendingSignal[signal])
            dieBy(signal);
    if (pendingSignal[SIGTSTP]) {
        pendingSignal[SIGTSTP] = 0;
        suspend();
    }
    if (pendingSignal[SIGCONT]) {
        // Continued after a stop the shell did not see coming (SIGSTOP): the
        // parent shell may have put its own modes back meanwhile.
        pendingSignal[SIGCONT] = 0;
        tcsetattr(inputFd, TCSANOW, &rawTermios);
        write("\x1B[?25l");
        querySize();
        repaint();
    }
    if (pendingSignal[SIGWINCH]) {
        pendingSignal[SIGWINCH] = 0;
        querySize();
        repaint();
    }
}

void TerminalBackend::State::suspend()
{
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
        const pid_t reaped = waitpid(child, &status, WNOHANG);
        if (reaped == child)
            return status;
        if (reaped < 0 && errno != EINTR)
            return 0;
        // The utility may be left to finish on its own.
        if (pendingSignal[SIGTERM])
            dieBy(SIGTERM);
        if (pendingSignal[SIGHUP])
            dieBy(SIGHUP);
        if (reaped == 0) {
            // SIGCHLD writes to the self-pipe, so an exit between the
            // waitpid above and this poll still wakes it.
            pollfd ready{wakeRead, POLLIN, 0};
            poll(&ready, 1, -1);
            drainWake();
        }
    }
}

std::string TerminalBackend::State::rowText(const TextScreen& screen, int row) const
{
    const int columns = screen.columns();
    int last = columns;
    while (last > 0 && isBlank(screen.shownCell(row, last)))
        --last;
    std::string text;
    ColourPair current{-1, -1};
    for (int col = 1; col <= last; ++col) {
        const Cell& cell = screen.shownCell(row, col);
        const ColourPair colour{cell.fg, cell.bg};
        if (colour != current) {
            text += colourSgr(presenter.capabilities().depth, colour);
            current = colour;
        }
        if (presenter.capabilities().utf8)
            cp437::appendUtf8(text, cp437::toUnicode(cell.glyph));
        else
            text += cp437::toAscii(cell.glyph);
    }
    return text;
}

TerminalBackend::TerminalBackend()
{
    if (isatty(inputFd) == 0 || isatty(outputFd) == 0)
        failStart("standard input and output must be a terminal");
    const char* termVariable = std::getenv("TERM");
    // Unset or unknown: every sequence sent is one xterm and its kin know.
    const std::string_view term = termVariable != nullptr ? termVariable : "";
    if (term == "dumb")
        failStart("the terminal (TERM=dumb) cannot show a full screen");
    if (tcgetattr(inputFd, &savedTermios) != 0)
        failStart("cannot read the terminal's settings");

    std::setlocale(LC_CTYPE, "");
    state_ = std::make_unique<State>(detectCapabilities(term));
    State& state = *state_;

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
    state.installHandlers();

    state.rawTermios = rawFrom(savedTermios);
    termios applied{};
    if (tcsetattr(inputFd, TCSANOW, &state.rawTermios) != 0 || tcgetattr(inputFd, &applied) != 0 ||
        !isRaw(applied)) {
        tcsetattr(inputFd, TCSANOW, &savedTermios);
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
    state.write(enterSequence);
    state.querySize();
}

TerminalBackend::~TerminalBackend()
{
    restoreTerminal();
    state_->restoreHandlers();
    wakeFd = -1;
    close(state_->wakeRead);
    close(state_->wakeWrite);
}

void TerminalBackend::show(const TextScreen& screen)
{
    State& state = *state_;
    state.lastShown = screen;
    state.hasShown = true;
    const std::string frame = state.presenter.frame(screen);
    if (frame.empty())
        return;
    if (setsCursorShape(frame))
        cursorShapeChanged = 1;
    state.write(frame);
}

KeyString TerminalBackend::readKey()
{
    State& state = *state_;
    state.handlePending();
    if (!state.decoder.hasKey()) {
        state.readInput();
        state.resolveQuiet();
    }
    return state.decoder.hasKey() ? state.decoder.takeKey() : KeyString{};
}

void TerminalBackend::waitKey()
{
    using std::chrono::milliseconds;
    State& state = *state_;
    for (;;) {
        state.handlePending();
        if (state.decoder.hasKey())
            return;
        state.readInput();
        state.resolveQuiet();
        if (state.decoder.hasKey())
            return;

        // Idle means asleep: no timeout unless a lone Esc waits to be told
        // apart from the start of a sequence.
        int timeout = -1;
        if (state.decoder.isAwaiting()) {
            const auto quiet = Clock::now() - state.lastByte;
            const auto left = std::chrono::ceil<milliseconds>(KeyDecoder::escTimeout - quiet);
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

    // The utility writes where the shell's cursor is, on the same screen,
    // as it would on the PC.
    const int col = screen.isPastEnd() ? screen.columns() : screen.cursorColumn();
    state.write("\x1B[0m" + cursorTo(screen.cursorRow(), col) + "\x1B[?25h");
    tcsetattr(inputFd, TCSANOW, &savedTermios);

    for (int signal : ignoredWhileLaunched)
        setHandler(signal, SIG_IGN);
    // Ctrl-Z in the utility stops the shell with it, as one job.
    setHandler(SIGTSTP, SIG_DFL);
    setHandler(SIGCHLD, noteSignal);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : defaultForUtility)
        if (state.previous[signal].sa_handler != SIG_IGN)
            sigaddset(&defaults, signal);
    sigset_t noneBlocked;
    sigemptyset(&noneBlocked);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &noneBlocked);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t child = -1;
    const int error = posix_spawnp(&child, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);

    LaunchResult result = LaunchResult::finished;
    if (error == 0) {
        state.waitChild(child);
    } else if (const SpawnFailure* missing = findMissing(error)) {
        state.write("lcdshell: " + encoded.front() + ": " + missing->text + "\r\n");
    } else if (error == EAGAIN || error == ENOMEM) {
        result = LaunchResult::outOfMemory;
    } else {
        result = LaunchResult::cannotStart;
    }

    sigaction(SIGCHLD, &state.previous[SIGCHLD], nullptr);
    for (int signal : {SIGINT, SIGQUIT, SIGTSTP})
        state.noteUnlessIgnored(signal);
    tcsetattr(inputFd, TCSANOW, &state.rawTermios);
    state.write("\x1B[?25l");
    // Stopped with the utility and continued: the terminal is taken back
    // just now anyway.
    pendingSignal[SIGCONT] = 0;
    // The next show() paints everything; a bracket of launches costs one
    // repaint, not one each.
    state.presenter.invalidate();
    return result;
}

void TerminalBackend::endProcess(const TextScreen& screen, int status)
{
    State& state = *state_;
    // The rows above the cursor stay on the normal screen once the shell has
    // gone; a row the cursor is past the end of is complete, so it counts.
    const int lastRow = screen.isPastEnd() ? screen.cursorRow() : screen.cursorRow() - 1;
    std::string text = "\x1B[0m\x1B[?1049l\x1B[H\x1B[2J";
    for (int row = 1; row <= lastRow; ++row) {
        text += state.rowText(screen, row);
        text += "\x1B[0m\r\n";
    }
    text += "\x1B[?25h\x1B[?1l";
    if (cursorShapeChanged)
        text += "\x1B[0 q";
    state.write(text);
    terminalTaken = 0;
    tcsetattr(inputFd, TCSANOW, &savedTermios);
    state.restoreHandlers();
    std::fflush(stdout);
    std::exit(status);
}
