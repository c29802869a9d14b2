#include "lcd_simulator.h"
#include "lcd_test_support.h"

#include "version.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace lcdtest;

const std::string defaultListing =
    "Display: simultaneous\n"
    "Cursor: normal\n"
    "Position: center\n"
    "LCD border: off\n"
    "Graphic stretch: normal\n"
    "Text stretch: normal\n"
    "Text reverse: normal\n"
    "Graphic reverse: normal\n"
    "Intensity: high\n"
    "Cache: on\n"
    "Blink rate: 3\n"
    "Colour sum: 0\n";

std::string joined(const Args& args)
{
    std::string text = "lcd";
    for (const std::string& arg : args)
        text += " [" + arg + "]";
    return text;
}

bool isCompleteState(const std::string& text)
{
    std::optional<State> entries = stateEntries(text);
    if (!entries || entries->size() != defaultState.size())
        return false;
    for (const auto& [key, value] : defaultState)
        if (!entries->contains(key))
            return false;
    return true;
}

ino_t inodeOf(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

// Reads a log line back into its arguments by the documented format, so a
// test can show that every argument survives as exactly one token.
std::optional<Args> decodeLogLine(std::string_view line)
{
    if (!line.starts_with("lcd"))
        return std::nullopt;
    line.remove_prefix(3);
    Args words;
    while (!line.empty()) {
        if (line[0] != ' ')
            return std::nullopt;
        line.remove_prefix(1);
        std::string word;
        if (!line.empty() && line[0] == '"') {
            std::size_t i = 1;
            bool closed = false;
            while (i < line.size() && !closed) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                } else if (c != '\\') {
                    word += c;
                } else if (i < line.size() && (line[i] == '"' || line[i] == '\\')) {
                    word += line[i++];
                } else if (i + 3 <= line.size() && line[i] == 'x') {
                    word += static_cast<char>(std::stoi(std::string(line.substr(i + 1, 2)), nullptr, 16));
                    i += 3;
                } else {
                    return std::nullopt;
                }
            }
            if (!closed)
                return std::nullopt;
            line.remove_prefix(i);
        } else {
            word = std::string(line.substr(0, line.find(' ')));
            if (word.empty() || word.find_first_of("\"'\\") != std::string::npos)
                return std::nullopt;
            line.remove_prefix(word.size());
        }
        words.push_back(word);
    }
    return words;
}

class LcdSimulatorTest : public ::testing::Test {
protected:
    fs::path statePath() const { return directory.path / "state"; }
    fs::path logPath() const { return directory.path / "log"; }

    SimulatorEnvironment environment() const
    {
        SimulatorEnvironment env;
        env.lcdState = statePath().string();
        env.lcdLog = logPath().string();
        return env;
    }

    SimulatorResult run(const Args& args) const { return runSimulator(args, environment()); }

    State savedState() const
    {
        std::string text = readText(statePath());
        std::optional<State> entries = stateEntries(text);
        EXPECT_TRUE(entries.has_value()) << text;
        return entries.value_or(State{});
    }

    TemporaryDirectory directory;
};

// Each row changes its setting away from what the row before left, so a
// row that failed to save would show as a stale value.
struct ValidCase {
    Args args;
    std::string confirmation;
    std::string key;
    std::string stored;
};

const ValidCase validCases[] = {
    {{"display", "lcd"}, "Display: LCD\n", "display", "lcd"},
    {{"display", "crt"}, "Display: CRT\n", "display", "crt"},
    {{"display", "simul"}, "Display: simultaneous\n", "display", "simul"},
    {{"cursor", "full"}, "Cursor: full\n", "cursor", "full"},
    {{"cursor", "half"}, "Cursor: half\n", "cursor", "half"},
    {{"cursor", "none"}, "Cursor: none\n", "cursor", "none"},
    {{"cursor", "normal"}, "Cursor: normal\n", "cursor", "normal"},
    {{"position", "top"}, "Position: top\n", "position", "top"},
    {{"position", "center"}, "Position: center\n", "position", "center"},
    {{"lcdborder", "on"}, "LCD border: on\n", "lcdborder", "on"},
    {{"lcdborder", "off"}, "LCD border: off\n", "lcdborder", "off"},
    {{"stretch", "graphic", "stretch"}, "Graphic stretch: stretched\n", "stretch-graphic", "stretch"},
    {{"stretch", "graphic", "normal"}, "Graphic stretch: normal\n", "stretch-graphic", "normal"},
    {{"stretch", "text", "stretch"}, "Text stretch: stretched\n", "stretch-text", "stretch"},
    {{"stretch", "text", "normal"}, "Text stretch: normal\n", "stretch-text", "normal"},
    {{"reverse", "text", "reverse"}, "Text reverse: reversed\n", "reverse-text", "reverse"},
    {{"reverse", "text", "normal"}, "Text reverse: normal\n", "reverse-text", "normal"},
    {{"reverse", "graphic", "reverse"}, "Graphic reverse: reversed\n", "reverse-graphic", "reverse"},
    {{"reverse", "graphic", "normal"}, "Graphic reverse: normal\n", "reverse-graphic", "normal"},
    {{"intensity", "low"}, "Intensity: low\n", "intensity", "low"},
    {{"intensity", "high"}, "Intensity: high\n", "intensity", "high"},
    {{"cache", "off"}, "Cache: off\n", "cache", "off"},
    {{"cache", "on"}, "Cache: on\n", "cache", "on"},
    {{"blinkrate", "0"}, "Blink rate: 0\n", "blinkrate", "0"},
    {{"blinkrate", "7"}, "Blink rate: 7\n", "blinkrate", "7"},
    {{"blinkrate", "5"}, "Blink rate: 5\n", "blinkrate", "5"},
    {{"colorsum", "7"}, "Colour sum: 7\n", "colorsum", "7"},
    {{"colorsum", "1"}, "Colour sum: 1\n", "colorsum", "1"},
};

TEST_F(LcdSimulatorTest, ValidCommandsConfirmAndChangeOnlyTheirSetting)
{
    State expected = defaultState;
    for (const ValidCase& row : validCases) {
        SCOPED_TRACE(joined(row.args));
        SimulatorResult result = run(row.args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, row.confirmation);
        EXPECT_EQ(result.err, "");
        expected[row.key] = row.stored;
        EXPECT_EQ(savedState(), expected);
        // The listing shows the setting in the same words as the confirmation.
        EXPECT_NE(run({}).out.find(row.confirmation), std::string::npos);
    }
}

struct RejectedCase {
    Args args;
    std::string message;
};

const RejectedCase rejectedCases[] = {
    {{"display"}, "lcd: display takes lcd, simul or crt\n"},
    {{"display", "tv"}, "lcd: display takes lcd, simul or crt\n"},
    {{"display", "LCD"}, "lcd: display takes lcd, simul or crt\n"},
    {{"cursor"}, "lcd: cursor takes full, normal, half or none\n"},
    {{"cursor", "blink"}, "lcd: cursor takes full, normal, half or none\n"},
    {{"position", "bottom"}, "lcd: position takes center or top\n"},
    {{"lcdborder"}, "lcd: lcdborder takes on or off\n"},
    {{"lcdborder", "yes"}, "lcd: lcdborder takes on or off\n"},
    {{"stretch"}, "lcd: stretch takes graphic or text\n"},
    {{"stretch", "sideways", "stretch"}, "lcd: stretch takes graphic or text\n"},
    {{"stretch", "graphic"}, "lcd: stretch graphic takes stretch or normal\n"},
    {{"stretch", "text", "reverse"}, "lcd: stretch text takes stretch or normal\n"},
    {{"reverse"}, "lcd: reverse takes text or graphic\n"},
    {{"reverse", "text"}, "lcd: reverse text takes reverse or normal\n"},
    {{"reverse", "graphic", "stretch"}, "lcd: reverse graphic takes reverse or normal\n"},
    {{"intensity", "medium"}, "lcd: intensity takes high or low\n"},
    {{"cache", "1"}, "lcd: cache takes on or off\n"},
    {{"blinkrate"}, "lcd: blinkrate takes a value from 0 to 7\n"},
    {{"blinkrate", ""}, "lcd: blinkrate takes a value from 0 to 7\n"},
    {{"blinkrate", "8"}, "lcd: blinkrate takes a value from 0 to 7\n"},
    {{"blinkrate", "-1"}, "lcd: blinkrate takes a value from 0 to 7\n"},
    {{"blinkrate", "05"}, "lcd: blinkrate takes a value from 0 to 7\n"},
    {{"blinkrate", " 5"}, "lcd: blinkrate takes a value from 0 to 7\n"},
    {{"blinkrate", "5;rm x"}, "lcd: blinkrate takes a value from 0 to 7\n"},
    {{"colorsum"}, "lcd: colorsum takes a value from 0 to 7\n"},
    {{"colorsum", "8"}, "lcd: colorsum takes a value from 0 to 7\n"},
    {{"cursor", "half", "now"}, "lcd: too many words; cursor takes full, normal, half or none\n"},
    {{"blinkrate", "5", "6"}, "lcd: too many words; blinkrate takes a value from 0 to 7\n"},
    {{"stretch", "text", "normal", "x"}, "lcd: too many words; stretch text takes stretch or normal\n"},
    {{"brightness", "5"}, "lcd: \"brightness\"" + notASetting},
    {{"Cursor", "half"}, "lcd: \"Cursor\"" + notASetting},
    {{""}, "lcd: \"\"" + notASetting},
    {{"a\nb"}, "lcd: \"a\\x0ab\"" + notASetting},
    {{"--verbose"}, "lcd: \"--verbose\"" + notASetting},
    {{"--help", "cursor"}, "lcd: --help takes no further words\n"},
    {{"--version", "x"}, "lcd: --version takes no further words\n"},
};

TEST_F(LcdSimulatorTest, RejectedCommandsNameTheAcceptedValuesAndLeaveTheStateAlone)
{
    ASSERT_EQ(run({"cursor", "half"}).status, 0);
    const std::string before = readText(statePath());
    const ino_t inode = inodeOf(statePath());
    const std::set<std::string> files = namesIn(directory.path);

    for (const RejectedCase& row : rejectedCases) {
        SCOPED_TRACE(joined(row.args));
        SimulatorResult result = run(row.args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, row.message);
        EXPECT_EQ(readText(statePath()), before);
        EXPECT_EQ(inodeOf(statePath()), inode);
        EXPECT_EQ(namesIn(directory.path), files);
    }
}

TEST_F(LcdSimulatorTest, NoArgumentsListsEverySettingWithoutWritingAnything)
{
    SimulatorEnvironment env = environment();
    env.lcdLog.reset();

    SimulatorResult fresh = runSimulator({}, env);
    EXPECT_EQ(fresh.status, 0);
    EXPECT_EQ(fresh.out, defaultListing);
    EXPECT_EQ(fresh.err, "");
    EXPECT_TRUE(namesIn(directory.path).empty());

    ASSERT_EQ(runSimulator({"display", "crt"}, env).status, 0);
    ASSERT_EQ(runSimulator({"reverse", "graphic", "reverse"}, env).status, 0);
    ASSERT_EQ(runSimulator({"colorsum", "6"}, env).status, 0);
    EXPECT_EQ(runSimulator({}, env).out,
              "Display: CRT\n"
              "Cursor: normal\n"
              "Position: center\n"
              "LCD border: off\n"
              "Graphic stretch: normal\n"
              "Text stretch: normal\n"
              "Text reverse: normal\n"
              "Graphic reverse: reversed\n"
              "Intensity: high\n"
              "Cache: on\n"
              "Blink rate: 3\n"
              "Colour sum: 6\n");
}

TEST_F(LcdSimulatorTest, HelpListsTheVocabularyAndVersionNamesTheProgram)
{
    const std::string vocabulary[] = {
        "display lcd|simul|crt",         "cursor full|normal|half|none",
        "position center|top",           "lcdborder on|off",
        "stretch graphic stretch|normal", "stretch text stretch|normal",
        "reverse text reverse|normal",   "reverse graphic reverse|normal",
        "intensity high|low",            "cache on|off",
        "blinkrate 0..7",                "colorsum 0..7",
    };
    SimulatorResult help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const std::string& line : vocabulary) {
        SCOPED_TRACE(line);
        EXPECT_NE(help.out.find("  " + line + "\n"), std::string::npos) << help.out;
    }

    SimulatorResult version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("lcd (lcdshell simulator) ") + LCDSHELL_VERSION + "\n");
    EXPECT_EQ(version.err, "");
    EXPECT_FALSE(fs::exists(statePath()));
}

struct CorruptCase {
    const char* name;
    std::string text;
    State kept;  // entries that survive; every other setting reads as its default
};

// Damaged, but still made of lcd's own lines: only what was lost is lost.
const CorruptCase corruptCases[] = {
    {"empty", "", {}},
    {"a bad value", "cursor=half\nblinkrate=9\n", {{"cursor", "half"}}},
    {"blank lines", "\ncursor=half\n\n\r\n", {{"cursor", "half"}}},
    {"cut short", "cursor=half\nposition=to", {{"cursor", "half"}}},
    {"a value with a tail", "cache=off;x\nintensity=low\n", {{"intensity", "low"}}},
    {"CRLF line ends", "cursor=half\r\nblinkrate=5\r\n", {{"cursor", "half"}, {"blinkrate", "5"}}},
    {"a lone CR kept in the value", "cursor=half\r\r\nposition=top\n", {{"position", "top"}}},
};

TEST_F(LcdSimulatorTest, DamagedStateReadsAsDefaultsAndIsRewrittenWhole)
{
    for (const CorruptCase& row : corruptCases) {
        SCOPED_TRACE(row.name);
        writeText(statePath(), row.text);
        State expected = defaultState;
        for (const auto& [key, value] : row.kept)
            expected[key] = value;
        SimulatorResult listing = run({});
        EXPECT_EQ(listing.status, 0);
        EXPECT_EQ(listing.err, "");
        SimulatorResult result = run({"colorsum", "4"});
        EXPECT_EQ(result.status, 0);
        expected["colorsum"] = "4";
        EXPECT_EQ(savedState(), expected);
    }
}

struct ReadableCase {
    const char* name;
    std::string text;
    State kept;         // entries read from it; every other setting reads as its default
    std::string shown;  // a line its listing shows
};

// What the check accepts as lcd's own is read as it is accepted: blanks
// around a key and its value, and the byte-order mark an editor may put
// first (dropped by the next change).
// clang-format off
const ReadableCase readableCases[] = {
    {"blanks around the sign", "cache = off\n", {{"cache", "off"}}, "Cache: off\n"},
    {"blanks before the key", "  cache=off\n", {{"cache", "off"}}, "Cache: off\n"},
    {"tabs around key and value", "\tcache\t=\toff\t\n", {{"cache", "off"}}, "Cache: off\n"},
    {"blanks and CRLF", "cursor = half \r\ndisplay=crt\r\n", {{"cursor", "half"}, {"display", "crt"}},
     "Cursor: half\n"},
    {"a blank inside the value", "cache=o ff\nintensity = low\n", {{"intensity", "low"}}, "Cache: on\n"},
    {"a byte-order mark", "\xef\xbb\xbf" "cache=off\n", {{"cache", "off"}}, "Cache: off\n"},
    {"a byte-order mark and CRLF", "\xef\xbb\xbf" "cursor=half\r\nblinkrate=5\r\n",
     {{"cursor", "half"}, {"blinkrate", "5"}}, "Blink rate: 5\n"},
    {"a byte-order mark and blanks", "\xef\xbb\xbf" " cache = off\n", {{"cache", "off"}}, "Cache: off\n"},
    {"a byte-order mark before a blank line", "\xef\xbb\xbf\ncache=off\n", {{"cache", "off"}},
     "Cache: off\n"},
    {"a byte-order mark alone", "\xef\xbb\xbf", {}, "Cache: on\n"},
};
// clang-format on

TEST_F(LcdSimulatorTest, AcceptedLinesAreReadAsTheyAreAcceptedAndKeptByTheNextChange)
{
    for (const ReadableCase& row : readableCases) {
        SCOPED_TRACE(row.name);
        writeText(statePath(), row.text);
        State expected = defaultState;
        for (const auto& [key, value] : row.kept)
            expected[key] = value;
        SimulatorResult listing = run({});
        EXPECT_EQ(listing.status, 0);
        EXPECT_EQ(listing.err, "");
        EXPECT_NE(listing.out.find(row.shown), std::string::npos) << listing.out;
        EXPECT_EQ(run({"colorsum", "4"}).status, 0);
        expected["colorsum"] = "4";
        // Written the way lcd writes it: no byte-order mark, no blanks.
        EXPECT_EQ(savedState(), expected);
    }
}

struct ForeignCase {
    const char* name;
    std::string text;
    int line;  // the first line that is not lcd's
};

// Not lcd's lines at all: the file is somebody else's and stays as it is.
const ForeignCase foreignCases[] = {
    {"binary", std::string("\0\xff\x01=\n\x80garbage", 13), 1},
    {"an unknown key", "cursor=half\nblinkrate=9\nbrightness=5\n", 3},
    {"words", "cursor=half\njust words\n", 2},
    {"no key", "=top\n", 1},
    {"a NUL in a value", std::string("cursor=half\0\n", 13), 1},
    {"an environment file", "PATH=/usr/bin\n", 1},
    {"a byte-order mark on a later line",
     "cursor=half\n\xef\xbb\xbf"
     "cache=off\n",
     2},
    {"two byte-order marks",
     "\xef\xbb\xbf\xef\xbb\xbf"
     "cache=off\n",
     1},
    {"a UTF-16 byte-order mark",
     std::string("\xff\xfe"
                 "c\0=\0o\0n\0\n\0",
                 12),
     1},
};

TEST_F(LcdSimulatorTest, AFileOfOtherLinesIsRefusedAndLeftAsItIs)
{
    for (const ForeignCase& row : foreignCases) {
        SCOPED_TRACE(row.name);
        writeText(statePath(), row.text);
        const std::string reason = "it is not an lcd state file (line " + std::to_string(row.line) +
                                   " is not a setting=value line)\n";
        SimulatorResult listing = run({});
        EXPECT_EQ(listing.status, 1);
        EXPECT_EQ(listing.out, "");
        EXPECT_EQ(listing.err, "lcd: cannot read the settings in " + statePath().string() + ": " + reason);
        SimulatorResult result = run({"colorsum", "4"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "lcd: cannot save the settings in " + statePath().string() + ": " + reason);
        EXPECT_EQ(readText(statePath()), row.text);
    }
}

struct LogCase {
    Args args;
    std::string line;
};

const LogCase logCases[] = {
    {{}, "lcd"},
    {{"cursor", "half"}, "lcd cursor half"},
    {{"stretch", "graphic", "normal"}, "lcd stretch graphic normal"},
    {{"blinkrate"}, "lcd blinkrate"},
    {{"blinkrate", "5;touch X"}, "lcd blinkrate \"5;touch X\""},
    {{"blinkrate", "a b"}, "lcd blinkrate \"a b\""},
    {{"blinkrate", ""}, "lcd blinkrate \"\""},
    {{"blinkrate", "5;rm"}, "lcd blinkrate 5;rm"},
    {{"say \"hi\""}, "lcd \"say \\\"hi\\\"\""},
    {{"back\\slash"}, "lcd \"back\\\\slash\""},
    {{"it's"}, "lcd \"it's\""},
    {{"line\nbreak"}, "lcd \"line\\x0abreak\""},
    {{"tab\there", "\x1b[2J", "\x7f"}, "lcd \"tab\\x09here\" \"\\x1b[2J\" \"\\x7f\""},
    {{"caf\xc3\xa9", "\xc3\xa9 \xc3\xa9"}, "lcd caf\xc3\xa9 \"\xc3\xa9 \xc3\xa9\""},
    {{"--help"}, "lcd --help"},
};

TEST_F(LcdSimulatorTest, EveryRunAppendsItsArgumentsAsOneLogLine)
{
    std::string expectedLog;
    for (const LogCase& row : logCases) {
        SCOPED_TRACE(row.line);
        run(row.args);
        expectedLog += row.line + "\n";
        EXPECT_EQ(readText(logPath()), expectedLog);
        EXPECT_EQ(logLine(row.args), row.line + "\n");
        EXPECT_EQ(decodeLogLine(row.line), row.args);
    }
}

struct LogIsStateCase {
    const char* name;
    bool stateExists;  // else the first run makes it
    // The log's path for a state file at `state`, made in `dir`.
    std::function<fs::path(const fs::path& dir, const fs::path& state)> log;
};

const LogIsStateCase logIsStateCases[] = {
    {"its own path, nothing there yet", false, [](const fs::path&, const fs::path& state) { return state; }},
    {"its own path", true, [](const fs::path&, const fs::path& state) { return state; }},
    {"another spelling, nothing there yet", false,
     [](const fs::path& dir, const fs::path&) { return dir / "." / "state"; }},
    {"a symbolic link to it", true,
     [](const fs::path& dir, const fs::path&) {
         fs::create_symlink("state", dir / "log");
         return dir / "log";
     }},
    {"a hard link to it", true,
     [](const fs::path& dir, const fs::path& state) {
         fs::create_hard_link(state, dir / "log");
         return dir / "log";
     }},
};

TEST_F(LcdSimulatorTest, TheLogIsNeverWrittenIntoTheStateFile)
{
    int number = 0;
    for (const LogIsStateCase& row : logIsStateCases) {
        SCOPED_TRACE(row.name);
        const fs::path dir = directory.path / ("case-" + std::to_string(++number));
        fs::create_directory(dir);
        const fs::path state = dir / "state";
        SimulatorEnvironment env{state.string(), {}, {}, {}};
        if (row.stateExists) {
            ASSERT_EQ(runSimulator({"cursor", "half"}, env).status, 0);
        }
        env.lcdLog = row.log(dir, state).string();
        const std::string warning = "lcd: not logging to " + *env.lcdLog + ": it is the state file\n";

        // The listing first: a change puts a new file in the state file's
        // place, which a hard link then no longer reaches.
        SimulatorResult listing = runSimulator({}, env);
        EXPECT_EQ(listing.status, 0);
        EXPECT_EQ(listing.out.find("Cursor: half\n") != std::string::npos, row.stateExists) << listing.out;
        EXPECT_EQ(listing.err, warning);
        SimulatorResult change = runSimulator({"cache", "off"}, env);
        EXPECT_EQ(change.status, 0);
        EXPECT_EQ(change.out, "Cache: off\n");
        EXPECT_EQ(change.err, warning);
        EXPECT_TRUE(isCompleteState(readText(state))) << readText(state);
        EXPECT_EQ(stateEntries(readText(state)).value_or(State{})["cache"], "off");
    }
}

struct PathCase {
    const char* name;
    SimulatorEnvironment environment;
    std::string path;
};

const PathCase pathCases[] = {
    {"LCD_STATE wins", {"/state-dir/s", "/xdg", "/home-dir", {}}, "/state-dir/s"},
    {"relative LCD_STATE", {"rel/s", "/xdg", "/home-dir", {}}, "rel/s"},
    {"empty LCD_STATE", {"", "/xdg", "/home-dir", {}}, "/xdg/lcd/state"},
    {"XDG_STATE_HOME", {{}, "/xdg", "/home-dir", {}}, "/xdg/lcd/state"},
    {"empty XDG_STATE_HOME", {{}, "", "/home-dir", {}}, "/home-dir/.local/state/lcd/state"},
    {"relative XDG_STATE_HOME", {{}, "xdg", "/home-dir", {}}, "/home-dir/.local/state/lcd/state"},
    {"HOME only", {{}, {}, "/home-dir", {}}, "/home-dir/.local/state/lcd/state"},
    {"nothing", {{}, {}, {}, {}}, ""},
    {"empty HOME", {{}, {}, "", {}}, ""},
    {"relative HOME", {{}, {}, "rel", {}}, ""},
    {"HOME before the account's home", {{}, {}, "/home-dir", {}, {}, "/account"}, "/home-dir/.local/state/lcd/state"},
    {"no HOME: the account's home", {{}, {}, {}, {}, {}, "/account"}, "/account/.local/state/lcd/state"},
    {"empty HOME: the account's home", {{}, {}, "", {}, {}, "/account"}, "/account/.local/state/lcd/state"},
    {"relative HOME: the account's home", {{}, {}, "rel", {}, {}, "/account"}, "/account/.local/state/lcd/state"},
    {"a relative account home", {{}, {}, "rel", {}, {}, "account"}, ""},
    {"XDG_STATE_HOME before the account's home", {{}, "/xdg", {}, {}, {}, "/account"}, "/xdg/lcd/state"},
};

TEST(LcdSimulatorPathTest, StateFileLocationFollowsTheEnvironment)
{
    for (const PathCase& row : pathCases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(statePath(row.environment), row.path);
    }
}

TEST_F(LcdSimulatorTest, MissingDirectoriesAreCreatedPrivate)
{
    struct Case {
        const char* name;
        SimulatorEnvironment environment;
        fs::path file;
    };
    const fs::path base = directory.path;
    const Case cases[] = {
        {"LCD_STATE", {(base / "a/b/state").string(), {}, {}, {}}, "a/b/state"},
        {"XDG_STATE_HOME", {{}, (base / "xdg").string(), {}, {}}, "xdg/lcd/state"},
        {"HOME", {{}, {}, (base / "home").string(), {}}, "home/.local/state/lcd/state"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(runSimulator({"cache", "off"}, row.environment).status, 0);
        EXPECT_EQ(stateEntries(readText(base / row.file)).value_or(State{})["cache"], "off");
        for (fs::path dir = (base / row.file).parent_path(); dir != base; dir = dir.parent_path()) {
            SCOPED_TRACE(dir.string());
            EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
        }
    }
}

TEST_F(LcdSimulatorTest, WriteFailuresReportOneLineAndLeaveNoTemporaryFile)
{
    writeText(directory.path / "plain", "x");
    fs::create_directory(directory.path / "folder");
    struct Case {
        const char* name;
        SimulatorEnvironment environment;
        std::string message;
    };
    const Case cases[] = {
        {"parent is a file",
         {(directory.path / "plain/state").string(), {}, {}, {}},
         "lcd: cannot save the settings in " + (directory.path / "plain/state").string() + ": Not a directory\n"},
        {"state is a directory",
         {(directory.path / "folder").string(), {}, {}, {}},
         "lcd: cannot save the settings in " + (directory.path / "folder").string() + ": it names a directory\n"},
        {"a name with a line break",
         {(directory.path / "plain/odd\nname").string(), {}, {}, {}},
         "lcd: cannot save the settings in \"" + (directory.path / "plain").string() +
             "/odd\\x0aname\": Not a directory\n"},
        {"no place at all", {{}, {}, {}, {}}, "lcd: nowhere to keep the settings; set LCD_STATE or HOME\n"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        SimulatorResult result = runSimulator({"cursor", "full"}, row.environment);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, row.message);
    }
    // A refused or failed run leaves no temporary file and no lock behind.
    EXPECT_EQ(namesIn(directory.path), (std::set<std::string>{"folder", "plain"}));
    EXPECT_TRUE(fs::is_empty(directory.path / "folder"));
}

TEST_F(LcdSimulatorTest, ChangesReplaceTheFileInsteadOfRewritingIt)
{
    ASSERT_EQ(run({"blinkrate", "1"}).status, 0);
    const std::string before = readText(statePath());
    fs::create_hard_link(statePath(), directory.path / "old");
    const ino_t inode = inodeOf(statePath());

    ASSERT_EQ(run({"blinkrate", "2"}).status, 0);
    // A write in place would show through the old link.
    EXPECT_EQ(readText(directory.path / "old"), before);
    EXPECT_NE(inodeOf(statePath()), inode);
    EXPECT_EQ(savedState().at("blinkrate"), "2");
    EXPECT_EQ(namesIn(directory.path), (std::set<std::string>{"log", "old", "state", "state.lock"}));
}

// The built program, for what only a separate process shows: main's use of
// the real environment, concurrent runs and runs killed part way.
class LcdProgramTest : public LcdSimulatorTest {
protected:
    std::vector<std::string> programEnvironment() const
    {
        return {"LCD_STATE=" + statePath().string(), "LCD_LOG=" + logPath().string()};
    }

    // Output and errors go to the given descriptors, or to /dev/null.
    pid_t spawn(const Args& args, const std::vector<std::string>& env, int out = -1, int err = -1) const
    {
        const Args argvText = lcdArguments(args);
        std::vector<char*> argv = pointersTo(argvText);
        std::vector<char*> envp = pointersTo(env);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const int targets[] = {out, err};
        for (int fd = 1; fd <= 2; ++fd) {
            if (targets[fd - 1] >= 0)
                posix_spawn_file_actions_adddup2(&actions, targets[fd - 1], fd);
            else
                posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
        }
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

    struct Outcome {
        int exitStatus;
        std::string out;
        std::string err;
    };

    // Output goes through files rather than pipes, so a chatty child can
    // never block on a full pipe while the test waits for it.
    Outcome runProgram(const Args& args, const std::vector<std::string>& env) const
    {
        fs::path outPath = directory.path / "stdout";
        fs::path errPath = directory.path / "stderr";
        int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid_t pid = spawn(args, env, outFd, errFd);
        ::close(outFd);
        ::close(errFd);
        int status = pid > 0 ? waitFor(pid) : -1;
        Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readText(outPath), readText(errPath)};
        fs::remove(outPath);
        fs::remove(errPath);
        return outcome;
    }
};

TEST_F(LcdProgramTest, ProgramAnswersLikeTheLibrary)
{
    TemporaryDirectory other;
    SimulatorEnvironment libraryEnvironment{(other.path / "state").string(), {}, {}, (other.path / "log").string()};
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
        Outcome program = runProgram(args, programEnvironment());
        SimulatorResult library = runSimulator(args, libraryEnvironment);
        EXPECT_EQ(program.exitStatus, library.status);
        EXPECT_EQ(program.out, library.out);
        EXPECT_EQ(program.err, library.err);
    }
    EXPECT_EQ(readText(statePath()), readText(other.path / "state"));
    EXPECT_EQ(readText(logPath()), readText(other.path / "log"));
}

TEST_F(LcdProgramTest, ProgramFallsBackToHome)
{
    fs::path home = directory.path / "home";
    Outcome outcome = runProgram({"intensity", "low"}, {"HOME=" + home.string()});
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.out, "Intensity: low\n");
    EXPECT_EQ(stateEntries(readText(home / ".local/state/lcd/state")).value_or(State{})["intensity"], "low");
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
    const fs::path work = directory.path / "work";
    fs::create_directories(work / "rel/.local/state/lcd");
    writeText(work / "rel/.local/state/lcd/state", "colorsum=6\nblinkrate=1\n");
    const auto before = snapshot(work);

    // What lcd lists from the account's own home, read and never written.
    ProgramOptions reference;
    std::optional<std::string> home = accountHome();
    if (home && home->starts_with('/'))
        reference.environment = {"HOME=" + *home};
    reference.workingDirectory = work;
    const ProgramOutcome expected = runLcd({}, reference);
    ASSERT_TRUE(expected.finished);
    if (expected.out.find("Blink rate: 1\nColour sum: 6\n") != std::string::npos)
        GTEST_SKIP() << "the account's own settings look like the planted ones";

    const std::vector<std::string> homes[] = {{"HOME=rel"}, {"HOME=./rel"}, {"HOME="}, {}};
    for (const std::vector<std::string>& environment : homes) {
        SCOPED_TRACE(environment.empty() ? "no HOME" : environment[0]);
        ProgramOptions options;
        options.environment = environment;
        options.workingDirectory = work;
        ProgramOutcome outcome = runLcd({}, options);
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.exitStatus, expected.exitStatus);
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
    const fs::path output = directory.path / "output";
    for (const LogOnOutputCase& row : logOnOutputCases) {
        SCOPED_TRACE(row.name);
        writeText(output, row.before);
        int fd = ::open(output.c_str(), O_WRONLY | row.flags | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ProgramOptions options;
        options.environment = {"LCD_STATE=" + statePath().string(), "LCD_LOG=/dev/stdout"};
        options.stdoutFd = fd;
        ProgramOutcome outcome = runLcd({"cache", "off"}, options);
        ::close(fd);
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.err, "");
        const std::string kept = row.flags == O_APPEND ? row.before : "";
        EXPECT_EQ(readText(output), kept + "lcd cache off\nCache: off\n");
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
        ProgramOptions options;
        options.environment = {"LCD_STATE=" + statePath().string()};
        if (row.closedPipe) {
            ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
            ::close(ends[0]);
            ends[0] = -1;
        } else {
            // The state file stays well within the limit; the answer would go past it.
            const fs::path output = directory.path / "output";
            writeText(output, std::string(limit + 1, 'x'));
            ends[1] = ::open(output.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            ASSERT_GE(ends[1], 0);
            options.fileSizeLimit = limit;
        }
        options.stdoutFd = ends[1];
        ProgramOutcome outcome = runLcd(row.args, options);
        ::close(ends[1]);
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.exitStatus, 1);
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
    std::istringstream lines(readText(logPath()));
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
            ASSERT_TRUE(isCompleteState(readText(statePath()))) << readText(statePath());
        ::kill(child, SIGKILL);
        waitFor(child);
        ASSERT_TRUE(isCompleteState(readText(statePath()))) << readText(statePath());
    }
    // The lock must not be left held by a killed run, and the next write
    // removes whatever temporary files the killed ones left. It changes a
    // setting none of them touched: a run that changes nothing writes
    // nothing, and any blink rate may be the one the last finished run left.
    EXPECT_EQ(run({"cache", "off"}).out, "Cache: off\n");
    EXPECT_EQ(savedState().at("cache"), "off");
    EXPECT_EQ(namesIn(directory.path), (std::set<std::string>{"log", "state", "state.lock"}));
}

}  // namespace
