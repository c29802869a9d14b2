/*
 * Starts a program with posix_spawn, waits for its end and returns its exit status with what it
 * wrote. The child writes into temporary files that are read only after the wait, so nothing has
 * to be drained while it runs.
 */
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The child wrote through a duplicate of this descriptor, and duplicates share one file offset, so
// the offset must go back to 0 or the read would start at the end.
std::string readBack(int fd)
{
    std::string text;
    char buffer[4096];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

// An unnamed temporary file: what the child writes waits there, so a chatty
// child never blocks on a full pipe.
int scratchFile()
{
    std::string name = (std::filesystem::temp_directory_path() / "lcdshell-child-XXXXXX").string();
    const int fd = ::mkstemp(name.data());
    EXPECT_GE(fd, 0) << name;
    // Once unlinked, the file lives until its last descriptor is closed, so a test that dies
    // leaves nothing behind.
    if (fd >= 0)
        ::unlink(name.c_str());
    return fd;
}

}  // namespace

ChildOutcome runChild(const std::vector<std::string>& argv, const char* outputPath)
{
    std::vector<char*> args;
    // The pointers borrow from `argv`, and the null after them ends the list as exec requires.
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    const int outFd = outputPath ? -1 : scratchFile();
    const int errFd = scratchFile();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outputPath)
        posix_spawn_file_actions_addopen(&actions, 1, outputPath, O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);

    ChildOutcome outcome;
    pid_t pid = -1;
    const int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(error, 0) << argv[0];
    // After a failed spawn there is no child to wait for: the status stays -1.
    if (error == 0) {
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (outFd >= 0) {
        outcome.out = readBack(outFd);
        ::close(outFd);
    }
    outcome.err = readBack(errFd);
    ::close(errFd);
    return outcome;
}
