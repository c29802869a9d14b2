// On POSIX systems the arguments are the bytes the program was given, and
// the state's place comes from the XDG variables or HOME, else from the
// password database.

#include "process_environment.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::optional<std::string> variable(const char* name)
{
    const char* value = std::getenv(name);
    // An unset variable gives nullopt, while one set to nothing gives an empty string, so callers
    // can tell the two apart.
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

// Looked up only when HOME cannot serve, as a shell does for ~ without HOME.
std::optional<std::string> accountHome()
{
    // The entry lives in storage that later password lookups may overwrite, so the folder is
    // returned as a copy.
    const passwd* entry = ::getpwuid(::getuid());
    if (entry == nullptr || entry->pw_dir == nullptr)
        return std::nullopt;
    return std::string(entry->pw_dir);
}

}  // namespace

std::vector<std::string> programArguments(int argc, char** argv)
{
    // Skips the program's name; with argc 0 both ends are argv and the result is empty.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

SimulatorEnvironment processEnvironment()
{
    SimulatorEnvironment environment{variable("LCD_STATE"), variable("XDG_STATE_HOME"), variable("HOME"),
                                     variable("LCD_LOG")};
    // An empty or relative HOME counts as unusable too; its value stays in `home`, with the
    // account's folder beside it.
    if (!environment.home || !environment.home->starts_with('/'))
        environment.accountHome = accountHome();
    return environment;
}

std::string_view filesHelp()
{
    return "The settings are kept in $LCD_STATE, else $XDG_STATE_HOME/lcd/state,\n"
           "else ~/.local/state/lcd/state. When LCD_LOG names a file, each run\n"
           "appends its arguments to it as one line.\n";
}

// With these ignored, a write to a closed pipe fails with EPIPE and one past the size limit with
// EFBIG, so writeOutput can return the reason instead of the process dying.
void ignoreWriteSignals()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    for (int signal : {SIGPIPE, SIGXFSZ})
        ::sigaction(signal, &ignore, nullptr);
}

// Matters when output is redirected into the log file itself. A stream opened without O_APPEND
// keeps its own offset: at 0, after a 20-byte log line, the answer would overwrite those 20 bytes.
// Call it after the line is appended and before anything is printed.
void placeAnswerAfterLog(const SimulatorEnvironment& environment)
{
    struct stat log {};
    if (!environment.lcdLog || environment.lcdLog->empty() || ::stat(environment.lcdLog->c_str(), &log) != 0)
        return;
    for (int stream : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat output {};
        if (::fstat(stream, &output) == 0 && S_ISREG(output.st_mode) && log.st_dev == output.st_dev &&
            log.st_ino == output.st_ino)
            ::lseek(stream, 0, SEEK_END);
    }
}

// Otherwise a file opened later could get descriptor 1 or 2 and receive the program's output, so
// this must run before other files are opened. Going upwards fills 0 before 1 is tried.
void openMissingStandardStreams()
{
    for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (::fcntl(stream, F_GETFD) < 0 && errno == EBADF) {
            // The lowest free descriptor: this one.
            const int opened = ::open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != stream)
                ::close(opened);
        }
}

std::optional<std::string> writeOutput(OutputStream stream, std::string_view text)
{
    std::FILE* file = stream == OutputStream::out ? stdout : stderr;
    // Flushing here brings out errors that buffering would hide until exit, such as a full disk.
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0)
        return std::string(std::strerror(errno));
    return std::nullopt;
}
