#pragma once

// Runs a program in a new pseudo-terminal, as a foreground job under a small
// stand-in for a login shell, and shows what it writes on a libvterm screen,
// so that end-to-end tests see what a user at a terminal would see.

#include "support/vterm_screen.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

struct PtyOptions {
    int rows = 25;
    int columns = 80;
    // Set in (or, without a value, removed from) the program's environment.
    // Unless named here TERM is xterm-256color, LANG and LC_ALL are C.UTF-8,
    // PATH is lcdFreePath(), and COLORTERM, TMUX, STY and NO_COLOR are
    // unset.
    std::map<std::string, std::optional<std::string>> environment;
    // Standard input from /dev/null instead of the terminal; standard output
    // or error into a pipe, read back with pipedOutput() and pipedError().
    bool inputFromNull = false;
    bool outputToPipe = false;
    bool errorToPipe = false;
    // Called on the emulator before any output reaches it (palette, modes).
    std::function<void(VtermScreen&)> setUpScreen;
    // The program starts with these signals ignored (every other one at its
    // default), these blocked (none otherwise), and with these limits (soft
    // and hard) on its resources.
    std::vector<int> ignoredSignals;
    std::vector<int> blockedSignals;
    std::vector<std::pair<int, rlim_t>> limits;
    // The same stack and heap addresses every run.
    bool fixedAddresses = false;
    // False: the program stays in the stand-in's own process group, which
    // then has no parent in another group of the session, as under `ssh host
    // program`: the kernel discards its stops, and nothing would continue it.
    bool jobControl = true;
};

class PtySession {
public:
    // Every wait gives up (failing the test) after this long.
    static constexpr std::chrono::milliseconds deadline{5000};

    // Starts `argv` (argv[0] looked up through PATH) in a terminal with
    // ordinary cooked settings. Fails the test if it cannot.
    explicit PtySession(std::vector<std::string> argv, PtyOptions options = {});
    ~PtySession();

    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    VtermScreen& screen() { return screen_; }
    // The program's process id.
    pid_t pid() const { return pid_; }

    // Types bytes at the terminal; while the terminal's input is full, the
    // program's output is taken in meanwhile.
    void write(std::string_view bytes);
    // Presses a key in the emulator (VTERM_KEY_*), which sends what the
    // terminal's current modes make of it.
    void pressKey(int vtermKey);
    // A left click, or one notch of the wheel, on `row`, `col` (1-based),
    // sent as the terminal's current mouse modes say.
    void click(int row, int col);
    void turnWheel(int row, int col, bool up);

    // Takes in output until `holds` is true; false (and a test failure naming
    // `what`, with the screen) after the deadline.
    bool waitFor(const std::function<bool(const VtermScreen&)>& holds, std::string_view what);
    // Takes in output until none has come for `quiet`.
    bool waitQuiet(std::chrono::milliseconds quiet);
    // Takes in what output is there now, without waiting.
    void takeOutput() { pump(std::chrono::milliseconds(0)); }

    // Bytes typed at the terminal that the program has not read yet.
    std::size_t unreadInput() const;
    // Bytes the program has written that have not been taken in yet.
    std::size_t unreadOutput() const;
    // What the terminal does with an interrupt key it took while its modes
    // made signals of keys, when it acts on the key only after the program
    // has made them raw again: the tty layer throws away the input and the
    // output not taken in yet and sends `signal` (SIGINT, SIGQUIT or SIGTSTP)
    // to the foreground job as the kernel. A Ctrl-C storm around launches
    // meets this now and then; here it comes on demand.
    void lateInterrupt(int signal);

    // Bytes received from the program so far, and all of them.
    std::size_t received() const { return transcript_.size(); }
    const std::string& transcript() const { return transcript_; }

    // Changes the terminal's size (the program gets SIGWINCH).
    void resize(int rows, int columns);
    void sendSignal(int signal);
    // To the program's whole process group, as fg continues a job.
    void sendSignalToGroup(int signal);
    // Closes the terminal, as when its window is closed.
    void hangUp();

    // The program's next change of state (exit, death, stop or continue) as
    // a wait status; nullopt, with a test failure, after the deadline.
    std::optional<int> waitStatus();
    // Waits until the program has ended; its wait status.
    std::optional<int> waitExit();
    // After waitExit(): takes in output until no process of the program's
    // job (its process group) is left. A program may leave a helper in its
    // group that still writes to the terminal and sets its modes: Wine's
    // console, conhost.exe, puts the modes back only as it ends, after the
    // Windows program. False, with a test failure, after the deadline.
    bool waitJobGone();

    // The terminal's modes now, and as they were before the program started.
    termios terminalModes() const;
    const termios& initialModes() const { return initialModes_; }

    // User plus system CPU time the program has used.
    std::chrono::milliseconds cpuTime() const;
    // How many times the program has gone to sleep and woken up again.
    long long wakeUps() const;

    const std::string& pipedOutput() const { return pipedOutput_; }
    const std::string& pipedError() const { return pipedError_; }

private:
    // Takes in what is there within `timeout`; false when nothing came.
    bool pump(std::chrono::milliseconds timeout);
    void readStatus();

    VtermScreen screen_;
    int master_ = -1;
    int slave_ = -1;
    int statusPipe_ = -1;
    int outputPipe_ = -1;
    int errorPipe_ = -1;
    pid_t supervisor_ = -1;
    pid_t pid_ = -1;
    // The program's process group: its own, or the stand-in's.
    bool ownGroup_ = true;
    bool ended_ = false;
    std::string statusBytes_;
    std::vector<int> statuses_;
    std::string transcript_;
    std::string pipedOutput_;
    std::string pipedError_;
    termios initialModes_{};
};

// Waits, without reading any session's output, until `holds` is true; false
// (and a test failure naming `what`) after PtySession::deadline.
bool waitUntil(const std::function<bool()>& holds, std::string_view what);

// Whether two sets of terminal modes are the same in every field a program
// can change.
bool sameModes(const termios& a, const termios& b);
// A readable account of the modes, for failure messages.
std::string describeModes(const termios& modes);
