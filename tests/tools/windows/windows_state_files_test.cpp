// The simulator's Windows files, run under Wine: the state kept under
// LOCALAPPDATA or LCD_STATE, replaced whole, refused when it is no disk
// file, and the log appended to.

#include "lcd_simulator.h"
#include "state_file_steps.h"
#include "state_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

namespace fs = std::filesystem;

namespace {

// UTF-8 bytes of a path in a plain std::string. In C++20 u8string() gives char8_t text that does
// not convert to std::string, so the bytes are copied over; going through string() instead would
// make the result depend on the narrow encoding in use.
std::string utf8Of(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The way back from utf8Of. The char8_t text tells fs::path that the bytes are UTF-8, where a
// plain std::string would be read in the native narrow encoding. runLcd also uses it to widen text
// that is no path, such as a command line.
fs::path pathOf(const std::string& utf8)
{
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// A folder of its own for a test, removed afterwards.
class ScratchFolder {
public:
    ScratchFolder()
    {
        // The name joins three parts because none is enough alone: the process id parts test
        // programs running at once, the tick count parts a later process given the same id, and
        // the counter parts two folders made within one tick. Such a name looks like
        // lcd-test-4312-98765-0, and the next one ends in -1.
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        path_ = fs::path(base) / ("lcd-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                  std::to_string(GetTickCount64()) + "-" + std::to_string(counter()++));
        fs::create_directories(path_);
    }
    ~ScratchFolder()
    {
        // The error_code form is needed because an exception leaving a destructor would end the
        // program. A folder that cannot be removed stays in the temporary folder and fails no
        // test.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // A copy would hold the same path, and whichever of the two was destroyed first would delete
    // the folder under the other.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // As UTF-8, the way the simulator takes paths.
    std::string operator/(const std::string& name) const { return utf8Of(path_ / pathOf(name)); }
    const fs::path& path() const { return path_; }

private:
    // One count for the whole process, kept in a plain int with no lock, so folders must be made
    // from one thread. The parallel test makes its folder before it starts its threads.
    static int& counter()
    {
        static int next = 0;
        return next;
    }
    fs::path path_;
};

std::string contents(const std::string& path)
{
    // Binary mode keeps CR and LF as they are on disk, which the byte-for-byte comparisons rely
    // on. A file that cannot be opened gives an empty string, so a missing file shows up as a text
    // mismatch and not as an exception.
    std::ifstream in(pathOf(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

SimulatorEnvironment stateIn(const std::string& state, const std::string& log = {})
{
    SimulatorEnvironment environment;
    environment.lcdState = state;
    // Without a log, lcdLog keeps its default and is not set to empty text, so tests that pass no
    // log run as if the variable were absent.
    if (!log.empty())
        environment.lcdLog = log;
    return environment;
}

// lcd.exe, which the build puts in the folder above the tests.
std::wstring lcdProgram()
{
    wchar_t self[MAX_PATH];
    // With a null module this is the running test program's own path. Two steps up lead from
    // build\tests\some_test.exe to build\tests and then to build, where lcd.exe is looked for.
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    const fs::path tests = fs::path(std::wstring(self, length)).parent_path();
    return (tests.parent_path() / L"lcd.exe").wstring();
}

// Runs lcd.exe with `arguments` and LCD_STATE set to `state`, its output
// and errors appended to `output`; its exit status.
DWORD runLcd(const std::string& arguments, const std::string& state, const std::string& output)
{
    // The TRUE makes the handle inheritable; without it the child could not write to the file even
    // though CreateProcessW is told to pass handles on.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    // Append access without ordinary write access puts each write at the current end of the file,
    // so the output of several runs given the same file adds up. OPEN_ALWAYS makes the file on the
    // first run and keeps its text on later ones.
    const HANDLE sink =
        CreateFileW(pathOf(output).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    &inherited, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The statuses 255, 254 and 253 tell apart an output file that did not open, a program that
    // did not start and an exit status that could not be read. None is zero, so a caller that
    // checks for success counts each as a failure.
    if (sink == INVALID_HANDLE_VALUE)
        return 255;
    // The environment of this process with LCD_STATE added, sorted as
    // Windows wants it, and with no LCD_LOG.
    std::vector<std::wstring> variables;
    const wchar_t* block = GetEnvironmentStringsW();
    // The block is a row of null-terminated strings closed by an empty one, as in A=1, null, B=2,
    // null, null. Each step therefore skips the text and its terminator, and an empty entry ends
    // the loop.
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
        const std::wstring variable = entry;
        // The equals sign belongs to the prefix: a variable that merely begins with the same
        // letters, such as LCD_STATE_X=1, is passed on.
        if (!variable.starts_with(L"LCD_STATE=") && !variable.starts_with(L"LCD_LOG="))
            variables.push_back(variable);
    }
    // The entries were copied into wstrings above, so nothing points into the block any more.
    FreeEnvironmentStringsW(const_cast<wchar_t*>(block));
    variables.push_back(L"LCD_STATE=" + pathOf(state).wstring());
    std::sort(variables.begin(), variables.end());
    std::wstring environment;
    // The null must be appended as a character of its own, since adding a wstring does not bring
    // its terminator along. The extra null after the loop then closes the block.
    for (const std::wstring& variable : variables)
        environment += variable + L'\0';
    environment += L'\0';

    // The first word stands for the program's name, which lcd.exe sees as its argument zero. The
    // rest goes in unquoted, so blanks split it: "stretch text normal" arrives as three arguments.
    // The string is not const because CreateProcessW may write into the buffer it is given.
    std::wstring commandLine = L"lcd.exe " + pathOf(arguments).wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // STARTF_USESTDHANDLES applies to all three handles together, so input needs a value as well;
    // this one gives the child nothing to read.
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = sink;
    startup.hStdError = sink;
    PROCESS_INFORMATION process{};
    // The program's full path is passed apart from the command line, so no search path decides
    // which lcd.exe runs. The Unicode flag is required because the block is made of wide
    // characters. Inheritance covers every inheritable handle of this process, so with several
    // threads starting children, one child may also hold another thread's output file open until
    // it ends.
    const BOOL started = CreateProcessW(lcdProgram().c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup, &process);
    // The child has its own handle by now, or was never started. Closing here, before the check,
    // covers both ways out.
    CloseHandle(sink);
    if (!started)
        return 254;
    // There is no time limit: an lcd.exe that never ends, for instance one stuck waiting for a
    // lock, hangs the test instead of failing it.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 253;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
}

}  // namespace

TEST(WindowsStateFiles, TheStateLivesUnderLocalAppDataUnlessLcdStateNamesIt)
{
    // The environments are filled by position, LCD_STATE first and LOCALAPPDATA fifth, so a change
    // to the order of SimulatorEnvironment's fields must be followed here. An empty LCD_STATE
    // counts as unset, and with neither variable the path comes back empty.
    const struct {
        const char* name;
        SimulatorEnvironment environment;
        std::string path;
    } cases[] = {
        {"LOCALAPPDATA", {{}, {}, {}, {}, "C:\\Users\\pc\\AppData\\Local"}, "C:\\Users\\pc\\AppData\\Local\\lcd\\state"},
        {"LCD_STATE wins", {"D:\\lcd.state", {}, {}, {}, "C:\\Local"}, "D:\\lcd.state"},
        {"an empty LCD_STATE", {"", {}, {}, {}, "C:\\Local"}, "C:\\Local\\lcd\\state"},
        {"neither", {}, ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(statePath(row.environment), row.path);
    }
}

TEST(WindowsStateFiles, TheHelpSaysWhereLcdExeKeepsTheSettings)
{
    const SimulatorResult help = runSimulator({"--help"}, SimulatorEnvironment{});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("%LCD_STATE%, else %LOCALAPPDATA%\\lcd\\state"), std::string::npos) << help.out;
    // Forms that belong to a Unix help text. The bare dollar sign catches any variable written in
    // the shell's manner, not just the one listed.
    for (const char* unix : {"XDG_STATE_HOME", "~/", "$"})
        EXPECT_EQ(help.out.find(unix), std::string::npos) << unix << " in\n" << help.out;
}

TEST(WindowsStateFiles, AChangeMakesTheFoldersAndReplacesTheFileWhole)
{
    ScratchFolder folder;
    // Neither "deeper" nor "still" exists yet, so the first change has to make two levels of
    // folders before it can write.
    const std::string state = folder / "deeper\\still\\state";
    SimulatorResult first = runSimulator({"cursor", "half"}, stateIn(state));
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "Cursor: half\n");
    // A different setting from the first run's: cursor=half can be in the file afterwards only if
    // this run read the old settings and carried them into the new file.
    SimulatorResult second = runSimulator({"blinkrate", "5"}, stateIn(state));
    EXPECT_EQ(second.status, 0) << second.err;
    const std::string text = contents(state);
    EXPECT_NE(text.find("cursor=half\n"), std::string::npos) << text;
    EXPECT_NE(text.find("blinkrate=5\n"), std::string::npos) << text;
    // Only the state and its lock are left: no temporary file.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(pathOf(state)).parent_path()))
        names.push_back(utf8Of(entry.path().filename()));
    // A directory iterator gives names in no promised order, so they are sorted before being
    // compared with a fixed list.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"state", "state.lock"}));
    EXPECT_EQ(runSimulator({}, stateIn(state)).out.find("Blink rate: 5\n") != std::string::npos, true);
}

TEST(WindowsStateFiles, AChangeWhileAnotherProgramHasTheFileIsWholeOrNotAtAll)
{
    // A reader that lets others delete the file is no obstacle; one that
    // does not, or a read-only file, keeps lcd from moving the old file
    // away, and the change is refused. Either way nothing is torn and
    // nothing is left beside the file.
    const struct {
        const char* name;
        DWORD readerShares;  // no reader when 0
        DWORD attributes;
        bool stored;
    } cases[] = {
        {"a reader that shares everything", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
         FILE_ATTRIBUTE_NORMAL, true},
        {"a reader that shares no deletion", FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_ATTRIBUTE_NORMAL, false},
        {"a read-only file", 0, FILE_ATTRIBUTE_READONLY, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ScratchFolder folder;
        const std::string state = folder / "state";
        // The starting value must differ from the one set below. Setting cache to what it already
        // holds would write nothing, and the rows that expect a refusal would see a success.
        ASSERT_EQ(runSimulator({"cache", "off"}, stateIn(state)).status, 0);
        const std::string before = contents(state);
        ASSERT_TRUE(SetFileAttributesW(pathOf(state).c_str(), row.attributes));
        // The reader stays open across the change. FILE_SHARE_DELETE is the flag that matters, as
        // Windows also asks for it when an open file is to be renamed; the second row lacks it,
        // and so its change is refused.
        const HANDLE reader = row.readerShares == 0
                                  ? INVALID_HANDLE_VALUE
                                  : CreateFileW(pathOf(state).c_str(), GENERIC_READ, row.readerShares, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Checks the setup: if the reader failed to open, its row would run without the obstacle
        // it is about.
        EXPECT_EQ(reader != INVALID_HANDLE_VALUE, row.readerShares != 0);
        const SimulatorResult changed = runSimulator({"cache", "on"}, stateIn(state));
        if (reader != INVALID_HANDLE_VALUE)
            CloseHandle(reader);
        // The obstacle is taken away before any check, so that the last change of the row finds a
        // file it can replace.
        SetFileAttributesW(pathOf(state).c_str(), FILE_ATTRIBUTE_NORMAL);
        if (row.stored) {
            EXPECT_EQ(changed.status, 0) << changed.err;
            EXPECT_NE(contents(state).find("cache=on\n"), std::string::npos);
        } else {
            EXPECT_EQ(changed.status, 1);
            EXPECT_TRUE(changed.err.starts_with("lcd: cannot save the settings in ")) << changed.err;
            EXPECT_EQ(contents(state), before);
        }
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            names.push_back(utf8Of(entry.path().filename()));
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"state", "state.lock"})) << "a temporary file was left";
        // With the obstacle gone the same change succeeds, which shows that a refused change
        // leaves no held lock or other hindrance behind. In the row that already stored it, this
        // is a change to the value held.
        EXPECT_EQ(runSimulator({"cache", "on"}, stateIn(state)).status, 0);
    }
}

TEST(WindowsStateFiles, WhatIsNoDiskFileIsRefusedWithoutBeingChanged)
{
    ScratchFolder folder;
    fs::create_directory(folder.path() / "folder");
    const struct {
        const char* name;
        std::string path;
        FileProblem problem;
    } cases[] = {
        {"a folder", folder / "folder", FileProblem::directory},
        {"a path ending in a separator", folder / "state\\", FileProblem::directory},
        {"the NUL device", "NUL", FileProblem::characterDevice},
        {"nothing there yet", folder / "missing", FileProblem::missing},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(readStateFile(row.path).problem, row.problem);
        // A missing file is no reason to refuse an update, which would simply create it, so this
        // row covers reading alone.
        if (row.problem == FileProblem::missing)
            continue;
        // The callback always offers text to write, so a refusal can only come from what the path
        // is and not from there being nothing to do.
        const FileOutcome update = updateStateFile(row.path, [](const std::string&) { return std::string("x=1\n"); });
        EXPECT_EQ(update.problem, row.problem);
        EXPECT_EQ(appendLogLine(row.path, "lcd x\n", {}).problem, row.problem);
    }
    EXPECT_TRUE(fs::is_empty(folder.path() / "folder"));
}

TEST(WindowsStateFiles, AStateFileTooLargeToBeLcdsIsLeftAlone)
{
    ScratchFolder folder;
    const std::string state = folder / "state";
    // One byte above the limit, the smallest size that must be refused. The stream is a temporary,
    // destroyed at the end of this statement, so the file is flushed and closed before lcd reads
    // it.
    std::ofstream(pathOf(state), std::ios::binary) << std::string(maxStateFileSize + 1, 'x');
    EXPECT_EQ(readStateFile(state).problem, FileProblem::tooLarge);
    const SimulatorResult changed = runSimulator({"cache", "on"}, stateIn(state));
    EXPECT_EQ(changed.status, 1);
    EXPECT_EQ(fs::file_size(pathOf(state)), maxStateFileSize + 1);
}

TEST(WindowsStateFiles, TheLogGetsOneLinePerRunWithUtf8ArgumentsKept)
{
    ScratchFolder folder;
    const std::string log = folder / "log \u00e9";
    // Quotes, ampersands, percent signs, a caret and a bar are special to the Windows command
    // shell, and the accented letter and box character take more than one byte in UTF-8. All of
    // them must reach the log as they were given.
    const std::vector<std::vector<std::string>> runs = {
        {"display", "lcd"},
        {"blinkrate", "5\" & calc & \""},
        {"colorsum", "\u00e9\u2554 %PATH% ^|"},
    };
    std::string expected;
    for (const std::vector<std::string>& args : runs) {
        // The result is left unchecked on purpose: the second and third runs give values that are
        // no numbers, and their lines are expected in the log all the same.
        runSimulator(args, stateIn(folder / "state", log));
        // The expected text comes from the simulator's own logLine, so this test shows that each
        // line arrives once, whole and in order; it does not check how a line is laid out.
        expected += logLine(args);
    }
    EXPECT_EQ(contents(log), expected);
}

TEST(WindowsStateFiles, StaleTemporariesOfKilledWritersAreRemoved)
{
    ScratchFolder folder;
    const std::string state = folder / "state";
    // Left by a killed writer: a name of lcd's making, and the beginning of
    // what it writes.
    const std::string leftover = stateFileSteps::temporaryName("state", 1);
    // The text breaks off inside the second key, as if the writer had been killed in the middle of
    // "cursor".
    std::ofstream(pathOf(folder / leftover), std::ios::binary) << "display=lcd\ncur";
    // And the old file of a change killed after the new one was in place.
    ASSERT_EQ(runSimulator({"cursor", "half"}, stateIn(state)).status, 0);
    const std::string old = stateFileSteps::temporaryName("state", 3, stateFileSteps::oldTag);
    std::ofstream(pathOf(folder / old), std::ios::binary) << "display=lcd\n";
    // The user's: other names, or one of lcd's names with other text.
    const std::string mine[] = {"state.tmp-other", "state.tmp-draft1", stateFileSteps::temporaryName("state", 2),
                                "state.old-draft1", stateFileSteps::temporaryName("state", 4, stateFileSteps::oldTag)};
    std::ofstream(pathOf(folder / mine[0])) << "not one of lcd's names";
    // Removal takes both a name of lcd's making and text lcd could have written. This file and the
    // .old one below have the right text under a foreign name, while the two with "my notes" have
    // the right name over foreign text; each must stay.
    std::ofstream(pathOf(folder / mine[1]), std::ios::binary) << "display=lcd\n";
    std::ofstream(pathOf(folder / mine[2])) << "my notes\n";
    std::ofstream(pathOf(folder / mine[3]), std::ios::binary) << "display=lcd\n";
    std::ofstream(pathOf(folder / mine[4])) << "my notes\n";
    // No separate clean-up is called: an ordinary change is what clears the leftovers away.
    ASSERT_EQ(runSimulator({"intensity", "low"}, stateIn(state)).status, 0);
    EXPECT_FALSE(fs::exists(pathOf(folder / leftover)));
    EXPECT_FALSE(fs::exists(pathOf(folder / old)));
    // The stale old file held only display=lcd. Finding cursor=half shows it was deleted and not
    // put back over a state file that was in place.
    EXPECT_NE(contents(state).find("cursor=half\n"), std::string::npos) << contents(state);
    for (const std::string& name : mine)
        EXPECT_TRUE(fs::exists(pathOf(folder / name))) << name;
}

TEST(WindowsStateFiles, AStateFileSavedByNotepadReadsAsItIsAccepted)
{
    // The byte-order mark is a string literal of its own because a hex escape takes in every hex
    // digit that follows: joined to "cache", the last escape would swallow the letters c, a and c
    // as well.
    const struct {
        const char* name;
        std::string text;
        std::string shown;  // a line its listing shows
    } cases[] = {
        {"a byte-order mark and CRLF",
         "\xef\xbb\xbf"
         "cache=off\r\n",
         "Cache: off\n"},
        {"blanks around the sign", "cache = off\r\n", "Cache: off\n"},
        {"a byte-order mark and blanks",
         "\xef\xbb\xbf"
         "\tcache =  off \r\n",
         "Cache: off\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ScratchFolder folder;
        const std::string state = folder / "state";
        std::ofstream(pathOf(state), std::ios::binary) << row.text;
        const SimulatorResult listing = runSimulator({}, stateIn(state));
        EXPECT_EQ(listing.status, 0) << listing.err;
        EXPECT_NE(listing.out.find(row.shown), std::string::npos) << listing.out;
        // Changes a setting the file does not mention, which forces a rewrite while cache has to
        // come through from the user's text.
        EXPECT_EQ(runSimulator({"colorsum", "4"}, stateIn(state)).status, 0);
        // Written anew in lcd's own form, the user's value kept.
        const std::string text = contents(state);
        EXPECT_TRUE(text.starts_with("display=")) << text;
        // The newline on each side makes the match a whole line: blanks around the sign, a
        // carriage return at the end or a mark before the key would all make it fail.
        EXPECT_NE(text.find("\ncache=off\n"), std::string::npos) << text;
    }
}

TEST(WindowsStateFiles, TheLogNeverGoesIntoTheStateFile)
{
    const struct {
        const char* name;
        bool stateExists;  // else the first run makes it
        const char* log;   // in the folder, beside the state file "state"
    } cases[] = {
        {"its own path, nothing there yet", false, "state"},
        {"its own path", true, "state"},
        {"another spelling", true, ".\\STATE"},
        {"a hard link to it", true, "log"},
    };
    // The rows need different ways of telling that two names mean one file. With nothing there yet
    // only the paths can be compared, ".\STATE" differs in its spelling and letter case, and the
    // hard link has a name that shares nothing with the state file's.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ScratchFolder folder;
        const std::string state = folder / "state";
        if (row.stateExists) {
            ASSERT_EQ(runSimulator({"cursor", "half"}, stateIn(state)).status, 0);
        }
        const std::string log = folder / row.log;
        // The link can be made only once the state file exists, which is why its row has
        // stateExists set. CreateHardLinkW takes the new name first and the existing file second.
        if (std::string(row.log) == "log") {
            ASSERT_TRUE(CreateHardLinkW(pathOf(log).c_str(), pathOf(state).c_str(), nullptr));
        }
        const SimulatorResult listing = runSimulator({}, stateIn(state, log));
        // A log that is turned down costs a message on the error output but does not fail the
        // command.
        EXPECT_EQ(listing.status, 0);
        EXPECT_TRUE(listing.err.starts_with("lcd: not logging to ")) << listing.err;
        EXPECT_TRUE(listing.err.ends_with(": it is the state file\n")) << listing.err;
        // The change has to come after the listing. It puts a new file in the state file's place,
        // so from then on the hard link names the old file and is no longer a second name of the
        // state.
        const SimulatorResult change = runSimulator({"cache", "off"}, stateIn(state, log));
        EXPECT_EQ(change.status, 0);
        EXPECT_EQ(change.out, "Cache: off\n");
        EXPECT_TRUE(change.err.ends_with(": it is the state file\n")) << change.err;
        EXPECT_NE(contents(state).find("\ncache=off\n"), std::string::npos) << contents(state);
    }
}

TEST(WindowsStateFiles, ParallelRunsOfLcdExeEachStoreTheirChange)
{
    ScratchFolder folder;
    const std::string state = folder / "state";
    // Windows drops the dots at the end of a name: these are all one file,
    // and so must share one lock.
    const std::string spellings[] = {state, state + ".", state + ".."};
    // One writer per setting, each switching it between two values and
    // ending on the second; two more runs list the settings meanwhile.
    const struct {
        const char* command;
        const char* key;
        const char* values[2];
    } writers[] = {
        {"display", "display", {"lcd", "crt"}},
        {"cursor", "cursor", {"full", "half"}},
        {"position", "position", {"center", "top"}},
        {"lcdborder", "lcdborder", {"off", "on"}},
        {"stretch graphic", "stretch-graphic", {"normal", "stretch"}},
        {"stretch text", "stretch-text", {"normal", "stretch"}},
        {"reverse text", "reverse-text", {"normal", "reverse"}},
        {"reverse graphic", "reverse-graphic", {"normal", "reverse"}},
        {"intensity", "intensity", {"high", "low"}},
        {"cache", "cache", {"on", "off"}},
        {"blinkrate", "blinkrate", {"1", "6"}},
        {"colorsum", "colorsum", {"2", "5"}},
    };
    // Must stay even. Round r writes values[r % 2], so with 10 rounds the last one, round 9,
    // writes values[1], the value the final check looks for in every setting.
    const int rounds = 10;
    const int listers = 2;
    // One slot for each thread, 12 writers and 2 listers. The vector has its full size before the
    // threads start and each thread touches only its own slot, so the counts need no lock.
    std::vector<int> failed(std::size(writers) + listers, 0);
    std::vector<std::thread> runs;
    for (std::size_t i = 0; i < std::size(writers) + listers; ++i) {
        // The index is captured by value because the loop goes on changing it. The rest is
        // captured by reference, which holds because every thread is joined before those variables
        // go out of scope.
        runs.emplace_back([&, i] {
            const std::string output = folder / ("output-" + std::to_string(i));
            for (int round = 0; round < rounds; ++round) {
                const std::string arguments =
                    i < std::size(writers) ? std::string(writers[i].command) + " " + writers[i].values[round % 2] : "";
                // Moves to the next spelling each round and starts each thread at a different one:
                // thread 0 uses "state", "state." and "state.." in turn while thread 1 is one step
                // ahead. Neighbouring threads thus meet on the same file under different names.
                if (runLcd(arguments, spellings[(i + round) % std::size(spellings)], output) != 0)
                    ++failed[i];
            }
        });
    }
    for (std::thread& run : runs)
        run.join();
    int lost = 0;
    for (std::size_t i = 0; i < failed.size(); ++i) {
        lost += failed[i];
        EXPECT_EQ(failed[i], 0) << "run " << i << " said:\n" << contents(folder / ("output-" + std::to_string(i)));
    }
    EXPECT_EQ(lost, 0) << "of " << failed.size() * rounds << " runs";
    const std::string text = contents(state);
    // Each key has one writer, so its last value is known however the runs interleave. Another
    // value here means some run wrote back settings it had read before that change.
    for (const auto& writer : writers)
        EXPECT_NE(text.find(std::string(writer.key) + "=" + writer.values[1] + "\n"), std::string::npos)
            << writer.key << " lost its last change:\n"
            << text;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        const std::string name = utf8Of(entry.path().filename());
        EXPECT_FALSE(name.starts_with("state.tmp-")) << "a temporary file was left";
        EXPECT_TRUE(name.starts_with("output-") || name == "state" || name == "state.lock") << name;
    }
}

TEST(WindowsStateFiles, AChangeKeepsTheFilesAttributes)
{
    ScratchFolder folder;
    const std::string state = folder / "state";
    ASSERT_EQ(runSimulator({"cache", "off"}, stateIn(state)).status, 0);
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN;
    ASSERT_TRUE(SetFileAttributesW(pathOf(state).c_str(), kept));
    // A file system may accept the call and still not keep the attribute, so it is read back, and
    // the test is skipped where there is nothing to preserve.
    if ((GetFileAttributesW(pathOf(state).c_str()) & kept) != kept)
        GTEST_SKIP() << "this file system keeps no such attributes";
    const SimulatorResult changed = runSimulator({"cache", "on"}, stateIn(state));
    EXPECT_EQ(changed.status, 0) << changed.err;
    EXPECT_NE(contents(state).find("cache=on\n"), std::string::npos);
    // Only the bits under test are compared, as Windows may set others, such as the archive bit,
    // on a newly written file.
    EXPECT_EQ(GetFileAttributesW(pathOf(state).c_str()) & kept, kept);
}

TEST(WindowsStateFiles, AChangeThatChangesNoSettingLeavesAReadOnlyFileAlone)
{
    // Saved by Notepad and made read-only: a change to what it already
    // holds writes nothing, so it cannot fail.
    ScratchFolder folder;
    const std::string state = folder / "state";
    // The mark, the blanks and the CRLF line ends are not lcd's own form, so even a rewrite with
    // the same settings would change these bytes and be noticed.
    const std::string text =
        "\xef\xbb\xbf"
        "cursor = half\r\ncache=on\r\n";
    std::ofstream(pathOf(state), std::ios::binary) << text;
    ASSERT_TRUE(SetFileAttributesW(pathOf(state).c_str(), FILE_ATTRIBUTE_READONLY));
    const SimulatorResult changed = runSimulator({"cache", "on"}, stateIn(state));
    SetFileAttributesW(pathOf(state).c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(changed.status, 0) << changed.err;
    EXPECT_EQ(changed.out, "Cache: on\n");
    EXPECT_EQ(contents(state), text);
}

TEST(WindowsStateFiles, TheFileReadIsHeldInPlaceUntilTheChangeIsDone)
{
    // Between the read and the replace, under lcd's lock: what a program
    // that takes no lock can try. The file lcd read can be neither moved,
    // replaced nor deleted meanwhile, so the change goes through and the
    // other file stays where it was; a file put where there was none stays
    // there and the change is refused.
    const struct {
        const char* name;
        bool stateExists;
        // The lambdas below capture nothing, which lets them convert to this plain function
        // pointer; a row that needs more has to get it through the parameters.
        BOOL (*meddle)(const std::wstring& state, const std::wstring& notes, const std::wstring& away);
        bool meddled;  // what the meddling did
        FileProblem problem;
    } cases[] = {
        {"another file moved over it", true,
         [](const std::wstring& state, const std::wstring& notes, const std::wstring&) {
             return MoveFileExW(notes.c_str(), state.c_str(), MOVEFILE_REPLACE_EXISTING);
         },
         false, FileProblem::none},
        {"it moved away", true,
         [](const std::wstring& state, const std::wstring&, const std::wstring& away) {
             return MoveFileExW(state.c_str(), away.c_str(), 0);
         },
         false, FileProblem::none},
        {"it deleted", true,
         [](const std::wstring& state, const std::wstring&, const std::wstring&) { return DeleteFileW(state.c_str()); },
         false, FileProblem::none},
        {"another file put where there was none", false,
         [](const std::wstring& state, const std::wstring& notes, const std::wstring&) {
             return MoveFileExW(notes.c_str(), state.c_str(), 0);
         },
         true, FileProblem::replaced},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ScratchFolder folder;
        const std::string state = folder / "state";
        if (row.stateExists) {
            ASSERT_EQ(runSimulator({"cursor", "half"}, stateIn(state)).status, 0);
        }
        std::ofstream(pathOf(folder / "notes"), std::ios::binary) << "my notes\n";
        // Empty until the callback first runs, so the meddling happens once even if the callback
        // is called again, and a callback that never ran counts as no meddling.
        std::optional<BOOL> meddled;
        // updateStateFile calls this after reading and before replacing, which makes the callback
        // the one place to step in between. The other tests go through runSimulator, which offers
        // no such opening.
        const FileOutcome outcome = updateStateFile(state, [&](const std::string& current) {
            if (!meddled)
                meddled = row.meddle(pathOf(state).wstring(), pathOf(folder / "notes").wstring(),
                                     pathOf(folder / "away").wstring());
            return std::optional<std::string>(current + "cache=off\n");
        });
        EXPECT_EQ(meddled.value_or(FALSE) != FALSE, row.meddled);
        EXPECT_EQ(outcome.problem, row.problem);
        // When the meddling worked, the user's notes are now the state file and must be untouched.
        // Otherwise they are still under their own name, and the state holds both the earlier
        // setting and the appended one.
        if (row.meddled) {
            EXPECT_EQ(contents(state), "my notes\n");
        } else {
            EXPECT_EQ(contents(folder / "notes"), "my notes\n");
            EXPECT_NE(contents(state).find("cursor=half\n"), std::string::npos) << contents(state);
            EXPECT_NE(contents(state).find("cache=off\n"), std::string::npos) << contents(state);
        }
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            names.push_back(utf8Of(entry.path().filename()));
        std::sort(names.begin(), names.end());
        // In the meddled row "notes" has become "state", and the refused change leaves no lock
        // file. In the others the lock remains beside the state, and "away" is missing because the
        // move to it failed.
        const std::vector<std::string> expected =
            row.meddled ? std::vector<std::string>{"state"} : std::vector<std::string>{"notes", "state", "state.lock"};
        EXPECT_EQ(names, expected);
    }
}

TEST(WindowsStateFiles, TheOldFileLeftByAKilledChangeIsPutBack)
{
    // A change killed between moving the old file aside and putting the new
    // one, complete, in its place leaves both, and no state file.
    ScratchFolder folder;
    const std::string state = folder / "state";
    ASSERT_EQ(runSimulator({"cursor", "half"}, stateIn(state)).status, 0);
    const std::string old = contents(state);
    const std::string aside = folder / stateFileSteps::temporaryName("state", 1, stateFileSteps::oldTag);
    // A complete new file lies beside the old one, so lcd has two candidates under names of its
    // making and no state file to prefer.
    const std::string written = folder / stateFileSteps::temporaryName("state", 2);
    ASSERT_TRUE(MoveFileExW(pathOf(state).c_str(), pathOf(aside).c_str(), 0));
    std::ofstream(pathOf(written), std::ios::binary) << old;

    // A listing alone must already show the old settings, although no file has the state's name
    // when it starts. Falling back to the defaults would lose cursor=half.
    const SimulatorResult listing = runSimulator({}, stateIn(state));
    EXPECT_EQ(listing.status, 0) << listing.err;
    EXPECT_NE(listing.out.find("Cursor: half\n"), std::string::npos) << listing.out;
    const SimulatorResult changed = runSimulator({"blinkrate", "6"}, stateIn(state));
    EXPECT_EQ(changed.status, 0) << changed.err;
    const std::string text = contents(state);
    EXPECT_NE(text.find("cursor=half\n"), std::string::npos) << text;
    EXPECT_NE(text.find("blinkrate=6\n"), std::string::npos) << text;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        names.push_back(utf8Of(entry.path().filename()));
    std::sort(names.begin(), names.end());
    // The change that follows tidies up as well: neither the file moved aside nor the unfinished
    // change's new one is left.
    EXPECT_EQ(names, (std::vector<std::string>{"state", "state.lock"}));
}

TEST(WindowsStateFiles, AChangeThatWritesNothingLeavesNoLockFile)
{
    // Two reasons to write nothing, with different outcomes: text that is not key=value is refused
    // with status 1, while a setting that already has the value counts as done.
    const struct {
        const char* name;
        std::string text;
        int status;
    } cases[] = {
        {"a file that is not lcd's", "my notes\r\n", 1},
        {"a change to the value it holds", "cache=on\r\n", 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ScratchFolder folder;
        const std::string state = folder / "notes.txt";
        std::ofstream(pathOf(state), std::ios::binary) << row.text;
        const SimulatorResult changed = runSimulator({"cache", "on"}, stateIn(state));
        EXPECT_EQ(changed.status, row.status) << changed.err;
        EXPECT_EQ(contents(state), row.text);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            names.push_back(utf8Of(entry.path().filename()));
        EXPECT_EQ(names, std::vector<std::string>{"notes.txt"});
    }
}

TEST(WindowsStateFiles, ARootRelativeLcdStateIsChangedOnTheCurrentDrive)
{
    ScratchFolder folder;
    const std::string full = folder / "deeper\\state";
    // "\dir\state" hangs from the root of the current folder's drive.
    // "\\dir\\state" hangs from the root of the current folder's drive.
    wchar_t before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, before);
    ASSERT_TRUE(SetCurrentDirectoryW(folder.path().c_str()));
    // Cutting two characters drops the drive, turning C:\Temp\x\deeper\state into
    // \Temp\x\deeper\state. That is why the current folder was moved into the scratch folder
    // first: it puts the process on the drive the path was cut from.
    const SimulatorResult changed = runSimulator({"cache", "off"}, stateIn(full.substr(2)));
    // The current folder belongs to the whole process, so it is put back before the checks, and
    // later tests start from where they would have.
    SetCurrentDirectoryW(before);
    EXPECT_EQ(changed.status, 0) << changed.err;
    EXPECT_NE(contents(full).find("cache=off\n"), std::string::npos);
}

TEST(WindowsStateFiles, MessagesWritePathsAsWindowsDoesAndNameLocalAppData)
{
    ScratchFolder folder;
    // The separator at the end makes each path name a folder, which lcd refuses, so both saving
    // and reading give a message with the path in it. The one with a blank must appear in double
    // quotes.
    const struct {
        const char* name;
        std::string state;
        std::string shown;
    } cases[] = {
        {"a plain path", folder / "state\\", folder / "state\\"},
        {"a path with a blank, in quotes", folder / "my state\\",
         std::string(1, '"').append(folder / "my state\\").append(1, '"')},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const SimulatorResult changed = runSimulator({"cache", "off"}, stateIn(row.state));
        EXPECT_EQ(changed.status, 1);
        EXPECT_TRUE(changed.err.starts_with("lcd: cannot save the settings in " + row.shown + ": ")) << changed.err;
        const SimulatorResult listed = runSimulator({}, stateIn(row.state));
        EXPECT_TRUE(listed.err.starts_with("lcd: cannot read the settings in " + row.shown + ": ")) << listed.err;
    }
    // With no variable set there is no path to name, so the message has to say which variables
    // would supply one.
    const SimulatorResult nowhere = runSimulator({"cache", "off"}, SimulatorEnvironment{});
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_EQ(nowhere.err, "lcd: nowhere to keep the settings; set LCD_STATE or LOCALAPPDATA\n");
}

TEST(WindowsStateFiles, LcdExeWritesUtf8WhereItsOutputIsNoConsole)
{
    // A file or a pipe gets the bytes; only a console takes characters.
    ScratchFolder folder;
    const std::string output = folder / "output";
    // The two characters take two and three bytes in UTF-8. They reach lcd.exe as wide characters
    // on its command line, so it must encode them itself, and a wrong code page would show in the
    // bytes read back below.
    EXPECT_EQ(runLcd("\u00e9\u2554", folder / "state", output), 1u);
    const std::string text = contents(output);
    EXPECT_TRUE(text.starts_with("lcd: \"\u00e9\u2554\" is not a setting; try ")) << text;
}
