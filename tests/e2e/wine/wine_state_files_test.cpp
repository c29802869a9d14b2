// lcd.exe's state file against a neighbour under Wine: a program on the Linux
// side, where Windows' share modes do not reach, that takes no lock and
// puts its own file in the state file's name at any moment.

#include "e2e/wine/wine_paths.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Runs `wine lcd.exe arguments` with the state file `state` (a Windows
// path) and no log, its errors into `errors`; its exit status, or -1.
int runLcdExe(const std::vector<std::string>& arguments, const std::string& state, const std::string& errors)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable = *entry;
        const char* const set[] = {"WINEPREFIX=", "WINEDEBUG=", "LCD_STATE=", "LCD_LOG="};
        if (std::none_of(std::begin(set), std::end(set), [&](const char* name) { return variable.starts_with(name); }))
            environment.emplace_back(variable);
    }
    environment.push_back("WINEPREFIX=" + programs + "/wine-prefix");
    environment.push_back("WINEDEBUG=-all");
    environment.push_back("LCD_STATE=" + state);
    std::vector<std::string> argv{"wine", programs + "/lcd.exe"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());

    std::vector<char*> args;
    for (std::string& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    std::vector<char*> env;
    for (std::string& variable : environment)
        env.push_back(variable.data());
    env.push_back(nullptr);
    // Files, not pipes: the Wine server that the first run starts keeps
    // what it inherited open for as long as it lingers.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, "wine", &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        ADD_FAILURE() << "cannot start wine: " << std::strerror(error);
        return -1;
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a neighbour that takes no lock does, over and over, to the state
// file and its own: 0 when the file system cannot do it.
bool meddle(unsigned how, const std::string& state, const std::string& theirs)
{
    return how == RENAME_EXCHANGE ? ::renameat2(AT_FDCWD, state.c_str(), AT_FDCWD, theirs.c_str(), how) == 0
                                  : ::renameat2(AT_FDCWD, theirs.c_str(), AT_FDCWD, state.c_str(), how) == 0;
}

std::map<std::string, std::string> filesIn(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = readFile(entry.path().string());
    return files;
}

}  // namespace

TEST(WineStateFiles, ANeighboursFileIsNeverLostWhateverMomentItComes)
{
    // A program on the Linux side, which no share mode stops, works on the
    // state file while lcd.exe changes it. Whenever it strikes, its file
    // must survive, and lcd's settings (old or new) too.
    const struct {
        const char* name;
        unsigned how;
        int rounds;
        bool leavesOldFile;  // lcd's old file may stay aside, and is named
    } cases[] = {
        // Between lcd's read and its last rename, or anywhere else: about
        // one run in twenty lost the other file while lcd checked the name
        // and then moved over it.
        {"it keeps exchanging its file with the state file", RENAME_EXCHANGE, 200, false},
        // Only in the moment the name is free, between moving the old file
        // aside and the new one in: the new one must not go over it.
        {"it moves its file in whenever the name is free", RENAME_NOREPLACE, 50, true},
    };
    const std::string mine = "my notes, not lcd's\n";
    const std::string settings = "cursor=half\n";
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ScratchDirectory scratch("lcdshell-wine-state");
        const std::string state = scratch.path() + "/state";
        const std::string theirs = scratch.path() + "/theirs";
        const std::string errors = testing::TempDir() + "lcd-errors-" + std::to_string(::getpid());
        writeText(state, settings);
        writeText(theirs, mine);
        if (row.how == RENAME_EXCHANGE && !meddle(row.how, state, theirs))
            GTEST_SKIP() << "this file system cannot exchange two names (" << std::strerror(errno) << ")";
        // Each run takes about a tenth of a second.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        int done = 0;
        int lost = 0;
        int struck = 0;
        for (; done < row.rounds && std::chrono::steady_clock::now() < deadline; ++done) {
            for (const auto& [name, text] : filesIn(scratch.path()))
                std::filesystem::remove(scratch.path() + "/" + name);
            writeText(state, settings);
            writeText(theirs, mine);
            std::atomic<bool> stop = false;
            std::thread neighbour([&] {
                while (!stop)
                    meddle(row.how, state, theirs);
            });
            // Always a change that writes: the file starts without it.
            const int status = runLcdExe({"cache", "off"}, windowsPath(state), errors);
            stop = true;
            neighbour.join();
            const std::map<std::string, std::string> files = filesIn(scratch.path());
            const std::string said = readFile(errors);
            SCOPED_TRACE("round " + std::to_string(done) + ", status " + std::to_string(status) + ": " + said);
            const bool inTheName = files.contains("state") && files.at("state") == mine;
            const bool foreignKept = inTheName || (files.contains("theirs") && files.at("theirs") == mine);
            if (!foreignKept)
                ++lost;
            EXPECT_TRUE(foreignKept) << "the neighbour's file is gone";
            EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const auto& file) {
                return file.second.find(settings) != std::string::npos;
            })) << "lcd's settings are gone";
            EXPECT_TRUE(status == 0 || status == 1);
            // Nothing of lcd's is left beside them but its lock and, where
            // its new file could not go in, its old one, as it says.
            for (const auto& [name, text] : files) {
                if (name == "state" || name == "theirs" || name == "state.lock")
                    continue;
                EXPECT_TRUE(row.leavesOldFile && name.starts_with("state.old-")) << name << " was left";
                EXPECT_NE(said.find(windowsPath(scratch.path() + "/" + name) + "\r\n"), std::string::npos) << name;
                EXPECT_NE(text.find(settings), std::string::npos) << name;
            }
            if (inTheName)
                ++struck;
        }
        EXPECT_EQ(lost, 0) << "of " << done << " runs";
        EXPECT_GE(done, 20) << "too few runs in the time";
        std::printf("%s: %d of %d runs ended with its file in the state's name\n", row.name, struck, done);
        std::filesystem::remove(errors);
    }
}
