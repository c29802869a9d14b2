#pragma once

// Helpers shared by the simulator's tests: a scratch directory, file
// contents, the state file's entries, and the built program run as a
// separate process with a deadline.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lcdtest {

namespace fs = std::filesystem;

using Args = std::vector<std::string>;
using State = std::map<std::string, std::string>;

// What every setting holds until it is first changed.
inline const State defaultState = {
    {"display", "simul"},         {"cursor", "normal"},        {"position", "center"},
    {"lcdborder", "off"},         {"stretch-graphic", "normal"}, {"stretch-text", "normal"},
    {"reverse-text", "normal"},   {"reverse-graphic", "normal"}, {"intensity", "high"},
    {"cache", "on"},              {"blinkrate", "3"},          {"colorsum", "0"},
};

// How a refused first word's message ends.
inline const std::string notASetting =
    " is not a setting; try display, cursor, position, lcdborder, stretch, reverse, intensity, "
    "cache, blinkrate or colorsum\n";

inline std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The state file's entries, or nothing when any line is not key=value or
// the last line is cut short: what a half-written file would look like.
inline std::optional<State> stateEntries(const std::string& text)
{
    if (text.empty() || text.back() != '\n')
        return std::nullopt;
    State entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0 || equals + 1 == line.size())
            return std::nullopt;
        entries[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return entries;
}

inline std::set<std::string> namesIn(const fs::path& directory)
{
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    return names;
}

// Every path below `directory`, depth first; links are never followed, so
// a symbolic link loop is just one more entry.
inline std::vector<fs::path> entriesBelow(const fs::path& directory)
{
    std::vector<fs::path> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        entries.push_back(entry.path());
        if (fs::is_directory(fs::symlink_status(entry.path()))) {
            std::vector<fs::path> inner = entriesBelow(entry.path());
            entries.insert(entries.end(), inner.begin(), inner.end());
        }
    }
    return entries;
}

// Every entry below `directory` with its type, inode and modification time,
// the bytes of small regular files and the target of links: a refused run
// must leave this exactly as it found it. Special files are never opened.
inline std::map<std::string, std::string> snapshot(const fs::path& directory)
{
    std::map<std::string, std::string> entries;
    for (const fs::path& path : entriesBelow(directory)) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0)
            continue;
        std::ostringstream facts;
        facts << std::oct << status.st_mode << std::dec << " inode " << status.st_ino << " size "
              << status.st_size << " mtime " << status.st_mtim.tv_sec << "." << status.st_mtim.tv_nsec;
        if (S_ISLNK(status.st_mode))
            facts << " -> " << fs::read_symlink(path).string();
        else if (S_ISREG(status.st_mode) && status.st_size <= 1024 * 1024)
            facts << " bytes " << readText(path);
        entries[path.lexically_relative(directory).string()] = facts.str();
    }
    return entries;
}

class TemporaryDirectory {
public:
    TemporaryDirectory()
    {
        std::string pattern = (fs::temp_directory_path() / "lcdsim-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    ~TemporaryDirectory()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }

    fs::path path;
};

// An unprivileged account for what root cannot be refused (reading a file
// without read permission).
const uid_t otherUser = 65534;

struct ProgramOutcome {
    bool finished = false;  // false when it was still running at the deadline
    int exitStatus = -1;    // -1 unless it exited normally
    std::string out;
    std::string err;
};

struct ProgramOptions {
    std::vector<std::string> environment;
    std::optional<fs::path> stdoutPath;  // otherwise a file in the scratch directory
    std::optional<uid_t> user;           // run as this user (the test must be root)
};

// Runs the built lcd with `args`, waiting for it to end at most until the
// deadline, after which it is killed and reported as not finished. Output
// goes through files in `scratch`, so nothing blocks on a full pipe.
inline ProgramOutcome runLcd(const Args& args, const fs::path& scratch, const ProgramOptions& options)
{
    const fs::path outPath = options.stdoutPath.value_or(scratch / "lcd-stdout");
    const fs::path errPath = scratch / "lcd-stderr";
    std::vector<std::string> argvText = {LCD_SIMULATOR_PATH};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (const std::string& arg : argvText)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : options.environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int inFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(outFd, 0) << outPath;
    EXPECT_GE(errFd, 0) << errPath;
    pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        if (::dup2(inFd, 0) < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0)
            ::_exit(126);
        if (options.user) {
            gid_t group = *options.user;
            if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(*options.user) != 0)
                ::_exit(126);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outFd);
    ::close(errFd);
    ::close(inFd);
    EXPECT_GT(pid, 0) << std::strerror(errno);
    ProgramOutcome outcome;
    if (pid <= 0)
        return outcome;

    // A pidfd turns the wait for the child's end into a poll with a
    // deadline; a run that hangs shows as a failure instead of a stuck test.
    const int deadlineMs = 20000;
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd ready{pidfd, POLLIN, 0};
        int result;
        do
            result = ::poll(&ready, 1, deadlineMs);
        while (result < 0 && errno == EINTR);
        ::close(pidfd);
        outcome.finished = result > 0;
    } else {
        outcome.finished = true;  // no pidfd: wait without a deadline
    }
    if (!outcome.finished)
        ::kill(pid, SIGKILL);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    if (outcome.finished && WIFEXITED(status))
        outcome.exitStatus = WEXITSTATUS(status);
    if (!options.stdoutPath) {
        outcome.out = readText(outPath);
        fs::remove(outPath);
    }
    outcome.err = readText(errPath);
    fs::remove(errPath);
    return outcome;
}

}  // namespace lcdtest
