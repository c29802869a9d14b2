// The built lcd as a process, for what only a separate process shows:
// main's use of the real environment, its standard output, concurrent
// runs and runs killed part way.

#include "lcd_simulator.h"
#include "lcd_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace lcdtest;

// The built program, for what only a separate process shows: main's use of
// the real environment, concurrent runs and runs killed part way.
class LcdProgramTest : public LcdSimulatorTest {
protected:
    std::vector<std::string> programEnvironment() const
    {
        return {"LCD_STATE=" + statePath().string(), "LCD_LOG=" + logPath().string()};
    }

    // Started and left running, for runs side by side and runs killed part
    // way; output and errors go to /dev/null.
    pid_t spawn(const Args& args, const std::vector<std::string>& env) const
    {
        const Args argvText = lcdArguments(args);
        std::vector<char*> argv = pointersTo(argvText);
        std::vector<char*> envp = pointersTo(env);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (int fd = 1; fd <= 2; ++fd)
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(error, 0) << LCD_SIMULATOR_PATH;
        return error == 0 ? pid : -1;
    }

    static int waitFor(pid_t pid)
    {
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        return status;
    }

    // Run to its end in the environment `env` alone.
    ChildOutcome runProgram(const Args& args, const std::vector<std::string>& env) const
    {
        ChildOptions options;
        options.environment = env;
        return runLcd(args, options);
    }
};

TEST_F(LcdProgramTest, ProgramAnswersLikeTheLibrary)
{
    ScratchDirectory otherScratch("lcdsim-test");
    const fs::path other = otherScratch.path();
    ASSERT_FALSE(other.empty());
    SimulatorEnvironment libraryEnvironment{(other / "state").string(), {}, {}, (other / "log").string()};
    const Args cases[] = {
        {},
        {"cursor", "half"},
        {"stretch", "text", "stretch"},
        {"blinkrate"},
        {"blinkrate", "5;touch X"},
        {"cursor", "half", "x"},
        {"--help"},
        {"--version"},
        {},
    };
    for (const Args& args : cases) {
        SCOPED_TRACE(joined(args));
        ChildOutcome program = runProgram(args, programEnvironment());
        SimulatorResult library = runSimulator(args, libraryEnvironment);
        EXPECT_EQ(program.status, library.status);
        EXPECT_EQ(program.out, library.out);
        EXPECT_EQ(program.err, library.err);
    }
    EXPECT_EQ(readFile(statePath()), readFile(other / "state"));
    EXPECT_EQ(readFile(logPath()), readFile(other / "log"));
}

TEST_F(LcdProgramTest, ProgramFallsBackToHome)
{
    fs::path home = directory / "home";
    ChildOutcome outcome = runProgram({"intensity", "low"}, {"HOME=" + home.string()});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "Intensity: low\n");
    EXPECT_EQ(stateEntries(readFile(home / ".local/state/lcd/state")).value_or(State{})["intensity"], "low");
    EXPECT_FALSE(fs::exists(logPath()));
}

// The password database's home for this user, as lcd looks it up.
std::optional<std::string> accountHome()
{
    const passwd* entry = ::getpwuid(::getuid());
    if (entry == nullptr || entry->pw_dir == nullptr)
        return std::nullopt;
    return std::string(entry->pw_dir);
}

TEST_F(LcdProgramTest, ARelativeOrMissingHomeGivesWayToTheAccountsHome)
{
    // A state file where a relative HOME would lead, unlike any real one.
    const fs::path work = directory / "work";
    fs::create_directories(work / "rel/.local/state/lcd");
    writeFile(work / "rel/.local/state/lcd/state", "colorsum=6\nblinkrate=1\n");
    const auto before = snapshot(work);

    // What lcd lists from the account's own home, read and never written.
    ChildOptions reference;
    std::optional<std::string> home = accountHome();
    if (home && home->starts_with('/'))
        reference.environment = {"HOME=" + *home};
    reference.workingDirectory = work;
    const ChildOutcome expected = runLcd({}, reference);
    ASSERT_TRUE(expected.finished);
    if (expected.out.find("Blink rate: 1\nColour sum: 6\n") != std::string::npos)
        GTEST_SKIP() << "the account's own settings look like the planted ones";

    const std::vector<std::string> homes[] = {{"HOME=rel"}, {"HOME=./rel"}, {"HOME="}, {}};
    for (const std::vector<std::string>& environment : homes) {
        SCOPED_TRACE(environment.empty() ? "no HOME" : environment[0]);
        ChildOptions options;
        options.environment = environment;
        options.workingDirectory = work;
        ChildOutcome outcome = runLcd({}, options);
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.status, expected.status);
        EXPECT_EQ(outcome.out, expected.out);
        EXPECT_EQ(outcome.err, expected.err);
        EXPECT_EQ(snapshot(work), before);
    }
}

struct LogOnOutputCase {
    const char* name;
    int flags;           // how standard output's file is opened: as by > or by >>
    std::string before;  // in it beforehand
};

const LogOnOutputCase logOnOutputCases[] = {
    {"redirected with >", O_TRUNC, ""},
    {"redirected with > over earlier text", O_TRUNC, "earlier text\n"},
    {"redirected with >>", O_APPEND, "earlier text\n"},
};

TEST_F(LcdProgramTest, ALogOnStandardOutputIsFollowedByTheAnswer)
{
    if (!fs::exists("/dev/stdout"))
        GTEST_SKIP() << "no /dev/stdout here";
    const fs::path output = directory / "output";
    for (const LogOnOutputCase& row : logOnOutputCases) {
        SCOPED_TRACE(row.name);
        writeFile(output, row.before);
        int fd = ::open(output.c_str(), O_WRONLY | row.flags | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ChildOptions options;
        options.environment = {"LCD_STATE=" + statePath().string(), "LCD_LOG=/dev/stdout"};
        options.stdoutFd = fd;
        ChildOutcome outcome = runLcd({"cache", "off"}, options);
        ::close(fd);
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        const std::string kept = row.flags == O_APPEND ? row.before : "";
        EXPECT_EQ(readFile(output), kept + "lcd cache off\nCache: off\n");
        EXPECT_EQ(savedState().at("cache"), "off");
    }
}

struct UnwritableOutputCase {
    const char* name;
    Args args;
    bool closedPipe;  // else a file already past the file size limit
    std::string err;
};

const std::string stored = "lcd: the change was stored (Cache: off), but cannot write to standard output: ";

const UnwritableOutputCase unwritableOutputCases[] = {
    {"a change into a closed pipe", {"cache", "off"}, true, stored + "Broken pipe\n"},
    {"a listing into a closed pipe", {}, true, "lcd: cannot write to standard output: Broken pipe\n"},
    {"a change past the file size limit", {"cache", "off"}, false, stored + "File too large\n"},
    {"help past the file size limit", {"--help"}, false, "lcd: cannot write to standard output: File too large\n"},
};

TEST_F(LcdProgramTest, AnAnswerNobodyCanTakeEndsInStatusOneNotInASignal)
{
    const rlim_t limit = 4096;
    for (const UnwritableOutputCase& row : unwritableOutputCases) {
        SCOPED_TRACE(row.name);
        fs::remove(statePath());
        int ends[2] = {-1, -1};
        ChildOptions options;
        options.environment = {"LCD_STATE=" + statePath().string()};
        if (row.closedPipe) {
            ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
            ::close(ends[0]);
            ends[0] = -1;
        } else {
            // The state file stays well within the limit; the answer would go past it.
            const fs::path output = directory / "output";
            writeFile(output, std::string(limit + 1, 'x'));
            ends[1] = ::open(output.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            ASSERT_GE(ends[1], 0);
            options.fileSizeLimit = limit;
        }
        options.stdoutFd = ends[1];
        ChildOutcome outcome = runLcd(row.args, options);
        ::close(ends[1]);
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, row.err);
        if (row.args.size() == 2) {
            EXPECT_EQ(savedState().at("cache"), "off");
        }
    }
}

TEST_F(LcdProgramTest, ConcurrentRunsLoseNoUpdateAndNoLogLine)
{
    // Two sets of rows with one row per setting; alternating them changes
    // every setting in every round, so a run that read the state before
    // another's rename would undo that change.
    std::vector<const ValidCase*> sets[2];
    std::map<std::string, int> seen;
    for (const ValidCase& row : validCases) {
        int& count = seen[row.key];
        if (count < 2)
            sets[count].push_back(&row);
        ++count;
    }
    ASSERT_EQ(sets[1].size(), defaultState.size());

    std::multiset<std::string> expectedLog;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        std::vector<pid_t> children;
        State expected;
        for (const ValidCase* row : sets[round % 2]) {
            children.push_back(spawn(row->args, programEnvironment()));
            expected[row->key] = row->stored;
            expectedLog.insert(logLine(row->args));
        }
        for (pid_t child : children) {
            int status = child > 0 ? waitFor(child) : -1;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        EXPECT_EQ(savedState(), expected);
    }

    std::multiset<std::string> logged;
    std::istringstream lines(readFile(logPath()));
    for (std::string line; std::getline(lines, line);)
        logged.insert(line + "\n");
    EXPECT_EQ(logged, expectedLog);
}

TEST_F(LcdProgramTest, KilledRunsNeverLeaveAPartialStateFile)
{
    ASSERT_EQ(run({"blinkrate", "0"}).status, 0);
    const int runs = 120;
    for (int i = 0; i < runs; ++i) {
        SCOPED_TRACE(i);
        pid_t child = spawn({"blinkrate", std::to_string(i % 8)}, programEnvironment());
        ASSERT_GT(child, 0);
        // Reading while the child runs both spreads the kills over its
        // lifetime and checks what a concurrent reader sees.
        for (int reads = 0; reads < (i * 37) % 150; ++reads)
            ASSERT_TRUE(isCompleteState(readFile(statePath()))) << readFile(statePath());
        ::kill(child, SIGKILL);
        waitFor(child);
        ASSERT_TRUE(isCompleteState(readFile(statePath()))) << readFile(statePath());
    }
    // The lock must not be left held by a killed run, and the next write
    // removes whatever temporary files the killed ones left. It changes a
    // setting none of them touched: a run that changes nothing writes
    // nothing, and any blink rate may be the one the last finished run left.
    EXPECT_EQ(run({"cache", "off"}).out, "Cache: off\n");
    EXPECT_EQ(savedState().at("cache"), "off");
    EXPECT_EQ(namesIn(directory), (std::set<std::string>{"log", "state", "state.lock"}));
}

}  // namespace
