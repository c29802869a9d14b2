#include "console/posix/terminal_backend.h"

#include "console/model/cp437.h"
#include "console/model/launch_failures.h"
#include "console/model/text_screen.h"
#include "console/posix/job_control.h"
#include "console/posix/terminal_signals.h"
#include "console/posix/terminfo_facts.h"
#include "console/posix/undo_stack.h"
#include "console/posix/utility_launch.h"
#include "console/vt/key_decoder.h"
#include "console/vt/terminal_presenter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int inputFd = STDIN_FILENO;
constexpr int outputFd = STDOUT_FILENO;

// How long start-up waits for the terminal to answer which it is. Every
// terminal answers DA1 at once, so only one that does not pays this, once.
constexpr std::chrono::milliseconds answerWait{250};

// While a launched utility runs, the shell stands aside as system(3) does.
constexpr int ignoredWhileLaunched[] = {SIGINT, SIGQUIT};

// Retried when a signal cuts it short: a stop and continue does.
bool setModes(const termios& modes)
{
    for (;;) {
        if (tcsetattr(inputFd, TCSANOW, &modes) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// End of input, a hang-up or a failed write: nobody is left to answer, so
// the shell ends as a hang-up would end it.
[[noreturn]] void terminalGone()
{
    terminalSignals::dieBy(SIGHUP);
}

[[noreturn]] void failStart(const char* message)
{
    std::fprintf(stderr, "lcdshell: %s\n", message);
    std::exit(1);
}

TerminalCapabilities capabilitiesHere(const char* term, const termios& modes)
{
    const char* lcAll = std::getenv("LC_ALL");
    const char* lcCtype = std::getenv("LC_CTYPE");
    const char* lang = std::getenv("LANG");
    // Setting the locale maps its character tables and pulls in the C
    // library's code that loads them, about 160 KiB of the shell's memory,
    // to learn what a name like C.UTF-8 already says; only a name without
    // its codeset needs the installed locale.
    std::optional<bool> utf8 = localeNamesUtf8(lcAll, lcCtype, lang);
    if (!utf8) {
        const char* setLocale = std::setlocale(LC_CTYPE, "");
        utf8 = localeIsUtf8(setLocale, nl_langinfo(CODESET), lcAll, lcCtype, lang);
    }
    std::string complaint;
    const ColourEnvironment environment{std::getenv("COLORTERM"), std::getenv("NO_COLOR"), std::getenv("STY")};
    TerminalCapabilities capabilities = detectCapabilities(term != nullptr ? term : "", environment, *utf8, &complaint);
    // Said before the screen is taken, so it stays on the normal screen.
    if (!complaint.empty())
        std::fprintf(stderr, "lcdshell: %s\n", complaint.c_str());
    capabilities.lineFeedReturns = (modes.c_oflag & OPOST) != 0 && (modes.c_oflag & ONLCR) != 0;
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

// Whether `fd` is the controlling terminal of this process's session; the
// kernel answers ENOTTY for any other terminal.
bool isOwnTerminal(int fd)
{
    return tcgetsid(fd) == getsid(0);
}

bool isRaw(const termios& mode)
{
    return (mode.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0 && (mode.c_iflag & (IXON | ICRNL)) == 0;
}

}  // namespace

struct TerminalBackend::State {
    State(const TerminalCapabilities& capabilities, const termios& found)
        : presenter(capabilities), decoder(!capabilities.utf8), savedTermios(found), rawTermios(rawFrom(found)),
          inputFlags(fcntl(inputFd, F_GETFL)), outputFlags(fcntl(outputFd, F_GETFL))
    {
    }

    void takeTerminal();
    void restoreFileFlags() const;
    void awaitAnswers();
    void querySize();
    void repaint();
    void write(std::string_view bytes);

    void handlePending();
    bool canStop() const { return ::canStop(handlers); }
    void suspend(int stop);
    void resumed();
    void readWaiting();
    void readOnce();
    void resolveQuiet();
    std::chrono::milliseconds seenQuiet() const;

    std::string encode(const std::string& text) const
    {
        return cp437::toProgramText(text, presenter.capabilities().utf8);
    }
    void noteFrame(const std::string& frame);

    TerminalPresenter presenter;
    KeyDecoder decoder;
    TextScreen lastShown;
    bool hasShown = false;
    const termios savedTermios;
    const termios rawTermios;
    // The file status flags the shell found: a utility may leave the shared
    // terminal non-blocking (O_NONBLOCK), and the next program's reads fail.
    const int inputFlags;
    const int outputFlags;
    terminalSignals::SignalHandlers handlers;
    LaunchFailures launchFailures;
    Clock::time_point lastByte = Clock::now();
    // When the input was last found empty. Bytes found waiting may have come
    // long before they were read (while a frame was written to a slow
    // terminal, say), so only silence seen here counts as silence.
    Clock::time_point lastEmpty = Clock::now();
    // Everything start-up changed, for every way out: the destructor, a
    // refused raw mode and endProcess.
    UndoStack undo;
};

void TerminalBackend::State::takeTerminal()
{
    waitForeground(inputFd);
    terminalSignals::noteModesTaken();
    setModes(rawTermios);
    terminalSignals::noteScreenTaken();
    write(presenter.start(false));
}

void TerminalBackend::State::restoreFileFlags() const
{
    if (inputFlags >= 0)
        fcntl(inputFd, F_SETFL, inputFlags);
    if (outputFlags >= 0)
        fcntl(outputFd, F_SETFL, outputFlags);
}

// Before the first frame, which is the one that gains most by REP. Keys
// typed meanwhile wait in the decoder.
void TerminalBackend::State::awaitAnswers()
{
    const Clock::time_point until = Clock::now() + answerWait;
    while (!decoder.answers().primary) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd ready{inputFd, POLLIN, 0};
        const int count = poll(&ready, 1, static_cast<int>(left.count()));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0 || (ready.revents & POLLIN) == 0)
            break;
        readOnce();
    }
    presenter.useQuirks(quirksOf(decoder.answers(), presenter.capabilities()));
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
    noteFrame(presenter.frame(lastShown));
}

void TerminalBackend::State::noteFrame(const std::string& frame)
{
    if (frame.empty())
        return;
    if (presenter.hasChangedCursorShape())
        terminalSignals::noteCursorShapeChanged();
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
        terminalSignals::dieIfEnding();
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
    terminalSignals::dieIfEnding();
    // Sent from elsewhere: `kill -TSTP`, or `kill -TTOU` as if the shell had
    // written in the background.
    for (int stop : {SIGTSTP, SIGTTIN, SIGTTOU})
        if (terminalSignals::takeNoted(stop))
            suspend(stop);
    const bool continued = terminalSignals::takeNoted(SIGCONT);
    if (continued) {
        // Continued after a stop the shell did not see coming (SIGSTOP): the
        // parent shell may have put its own modes back meanwhile.
        waitForeground(inputFd);
        setModes(rawTermios);
        restoreFileFlags();
    }
    // A late interrupt flushed what the terminal had not taken in yet, the
    // take-back of a launch and the frame after it among it. Written after
    // the signal came, this cannot meet the same flush.
    const bool discarded = terminalSignals::takeDiscardedOutput();
    if (continued || discarded) {
        write(discarded ? presenter.resendLost() : presenter.takeBack());
        querySize();
        repaint();
    }
    if (terminalSignals::takeNoted(SIGWINCH)) {
        querySize();
        repaint();
    }
}

void TerminalBackend::State::suspend(int stop)
{
    if (!canStop())
        return;
    suspendShell(stop);
    resumed();
}

void TerminalBackend::State::resumed()
{
    takeTerminal();
    querySize();
    repaint();
}

// Reads only while no key is queued, so a flood of input waits in the
// kernel rather than in the decoder.
void TerminalBackend::State::readWaiting()
{
    while (!decoder.hasInput()) {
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
        if (decoder.hasSynchronizedOutput())
            presenter.useSynchronizedOutput();
        if (decoder.hasMouseReports())
            write(presenter.useMouse());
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

TerminalBackend::TerminalBackend(const BackendOptions& options)
{
    if (isatty(inputFd) == 0 || isatty(outputFd) == 0)
        failStart("standard input and output must be a terminal");
    // Under setsid the terminal is still another session's, whose shell reads
    // it too: the two would compete for every key.
    if (!isOwnTerminal(inputFd) || !isOwnTerminal(outputFd))
        failStart("the terminal is another session's (started with setsid?); run it from the terminal's own shell");
    // Unset or without an entry: the VT100's sequences, which every
    // terminal knows.
    const char* term = std::getenv("TERM");
    if (term != nullptr && std::string_view(term) == "dumb")
        failStart("the terminal (TERM=dumb) cannot show a full screen");
    // Started in the background (`lcdshell &`): the modes to put back are
    // the ones the terminal has once fg has given it to the shell.
    if (!waitForeground(inputFd))
        failStart("the terminal belongs to another job, and nothing can bring this one forward");
    termios found{};
    int got = 0;
    while ((got = tcgetattr(inputFd, &found)) != 0 && errno == EINTR) {
    }
    if (got != 0)
        failStart("cannot read the terminal's settings");

    TerminalCapabilities capabilities = capabilitiesHere(term, found);
    // Without the shell's reports the terminal's own mouse selects text.
    if (!options.mouse)
        capabilities.mouse = capabilities.askMouse = false;
    state_ = std::make_unique<State>(capabilities, found);
    State& state = *state_;
    // Addressed another way (the VT52's ESC Y): refused as TERM=dumb is,
    // with nothing changed yet.
    if (!state.presenter.capabilities().cursorAddressing) {
        const std::string message = std::string("the terminal (TERM=") + term + ") has no ANSI cursor addressing";
        failStart(message.c_str());
    }
    terminalSignals::keepRestore(inputFd, outputFd, found, state.presenter.restoreText(false),
                                 state.presenter.restoreText(true));
    terminalSignals::keepFileFlags(state.inputFlags, state.outputFlags);

    if (!terminalSignals::openWakePipe())
        failStart("cannot make a pipe");
    state.undo.push(terminalSignals::closeWakePipe);
    state.handlers.install();
    state.undo.push([&state] { state.handlers.restore(); });

    terminalSignals::noteModesTaken();
    state.undo.push(terminalSignals::restoreTerminal);
    termios applied{};
    if (!setModes(state.rawTermios) || tcgetattr(inputFd, &applied) != 0 || !isRaw(applied)) {
        state.undo.undo();
        failStart("the terminal refused raw mode");
    }
    static bool atExitRegistered = false;
    if (!atExitRegistered) {
        // A stray exit() elsewhere must not leave the terminal raw either.
        std::atexit(terminalSignals::restoreTerminal);
        atExitRegistered = true;
    }
    terminalSignals::noteScreenTaken();
    state.write(state.presenter.start(true));
    state.awaitAnswers();
    state.querySize();
}

TerminalBackend::~TerminalBackend()
{
    state_->undo.undo();
}

void TerminalBackend::show(const TextScreen& screen)
{
    State& state = *state_;
    state.lastShown = screen;
    state.hasShown = true;
    state.noteFrame(state.presenter.frame(screen));
}

InputEvent TerminalBackend::pollInput()
{
    State& state = *state_;
    state.handlePending();
    for (;;) {
        if (!state.decoder.hasInput()) {
            state.readWaiting();
            state.resolveQuiet();
        }
        if (!state.decoder.hasInput())
            return {};
        InputEvent input = state.decoder.takeInput();
        // Reports the shell did not ask for act nowhere.
        if (!input.mouse || state.presenter.capabilities().mouse)
            return input;
    }
}

void TerminalBackend::waitInput()
{
    using std::chrono::milliseconds;
    State& state = *state_;
    // Idle means asleep: no timeout unless held bytes wait to be told apart
    // from the start of a sequence, or for its end.
    int timeout = -1;
    if (state.decoder.isAwaiting()) {
        const auto quiet = Clock::now() - state.lastByte;
        const auto left = std::chrono::ceil<milliseconds>(state.decoder.awaitLimit() - quiet);
        timeout = static_cast<int>(std::max<milliseconds::rep>(left.count(), 1));
    }
    pollfd ready[] = {{inputFd, POLLIN, 0}, {terminalSignals::wakeFd(), POLLIN, 0}};
    const int count = poll(ready, 2, timeout);
    if (count < 0 && errno != EINTR && errno != EAGAIN)
        terminalGone();
    if ((ready[1].revents & POLLIN) != 0)
        terminalSignals::drainWake();
    if ((ready[0].revents & POLLIN) == 0 && (ready[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        terminalGone();
}

void TerminalBackend::repaint()
{
    state_->querySize();
    state_->repaint();
}

bool TerminalBackend::isTooSmall() const
{
    return state_->presenter.isTooSmall();
}

// Ctrl-Z comes as a byte in raw mode: where a stop can be seen it suspends
// the shell, as the terminal's own Ctrl-Z would.
bool TerminalBackend::suspend()
{
    if (!state_->canStop())
        return false;
    state_->suspend(SIGTSTP);
    return true;
}

void TerminalBackend::bell()
{
    state_->write("\a");
}

LaunchResult TerminalBackend::launch(const std::vector<std::string>& args, const TextScreen& screen)
{
    State& state = *state_;
    // Output lost to a late interrupt since the last launch of a bracket is
    // sent again by this one's take-back and the full frame after it; a
    // repaint now would wipe what the utilities before wrote.
    terminalSignals::takeDiscardedOutput();
    state.handlePending();

    std::vector<std::string> encoded;
    encoded.reserve(args.size());
    for (const std::string& arg : args)
        encoded.push_back(state.encode(arg));

    // Ctrl-C and Ctrl-\ are ignored before the terminal is cooked, and
    // until it is raw again, so neither can reach the shell's own handlers
    // while the terminal makes signals of them.
    for (int signal : ignoredWhileLaunched)
        terminalSignals::setHandler(signal, SIG_IGN);
    // Ctrl-Z while the utility runs stops the job, once the shell has given
    // the user's shell its screen.
    if (!state.handlers.wasIgnored(SIGTSTP))
        terminalSignals::setHandler(SIGTSTP, terminalSignals::noteSignal);
    terminalSignals::setHandler(SIGCHLD, terminalSignals::noteSignal);

    // The utility writes on the same screen, as it would on the PC.
    state.write(state.presenter.handOver(screen));
    setModes(state.savedTermios);

    const AroundStop aroundStop = {
        [&state] { state.write(state.presenter.launchStopped()); },
        [&state] {
            // Continued in the background (bg), the terminal is not the
            // shell's to change; the take-back after the utility repaints.
            if (tcgetpgrp(inputFd) == getpgrp())
                state.write(state.presenter.launchContinued());
        },
    };
    const UtilityRun run = launchUtility(encoded, state.handlers, aroundStop);
    if (!run.failure.empty()) {
        state.write(run.failure);
        state.launchFailures.note(run.why, run.subject, run.detail);
    }

    reclaimForeground(inputFd);
    waitForeground(inputFd);
    setModes(state.rawTermios);
    state.restoreFileFlags();
    state.handlers.restoreOne(SIGCHLD);
    for (int signal : {SIGINT, SIGQUIT, SIGTSTP})
        state.handlers.noteUnlessIgnored(signal);
    // A Ctrl-Z meant for the utility that outlived it.
    terminalSignals::forget(SIGTSTP);
    // The next show() paints everything; a bracket of launches costs one
    // repaint, not one each.
    state.write(state.presenter.takeBack());
    if (state.presenter.hasChangedCursorShape())
        terminalSignals::noteCursorShapeChanged();
    // Stopped with the utility and continued: the terminal is taken back
    // just now anyway.
    terminalSignals::forget(SIGCONT);
    return run.result;
}

void TerminalBackend::endProcess(const TextScreen& screen, int status)
{
    State& state = *state_;
    state.write(state.presenter.leave(screen));
    // The banner stays where the restore text would have cleared it.
    terminalSignals::noteScreenLeft();
    state.undo.undo();
    std::fflush(stdout);
    // After the banner, on the normal screen, where it stays.
    std::fputs(state.launchFailures.summary().c_str(), stderr);
    std::exit(status);
}
