// The simulator's library: its vocabulary and answers, the state file's
// text as it is read and written, the log line, where the state file is,
// and how a change that cannot be stored is told.

#include "lcd_simulator.h"
#include "lcd_test_support.h"

#include "version.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

namespace {

using namespace lcdtest;

// The exact text of a listing when no setting has been changed. It is compared as a whole, so the
// labels and their order are fixed here, and a new setting or a new default has to show up in this
// string too.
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

// A failed stat is reported with the path but does not stop the test. The zeroed struct then makes
// the result 0 instead of an undefined number.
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
    // A bare "lcd" is a valid line and decodes to an empty argument list, which is different from
    // std::nullopt, the answer for a malformed line.
    if (!line.starts_with("lcd"))
        return std::nullopt;
    line.remove_prefix(3);
    Args words;
    while (!line.empty()) {
        // Exactly one space stands before a word. After a quoted word this check also rejects text
        // stuck to the closing quote, as in "a"b.
        if (line[0] != ' ')
            return std::nullopt;
        line.remove_prefix(1);
        std::string word;
        // A quoted word is the only form that can hold an empty argument: for "" the loop below
        // closes at once and an empty word is stored.
        if (!line.empty() && line[0] == '"') {
            std::size_t i = 1;
            bool closed = false;
            // The index i stands just past the last character consumed, so when the loop ends at a
            // closing quote it is also the length of the whole token.
            while (i < line.size() && !closed) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                } else if (c != '\\') {
                    // Inside quotes a raw byte is taken as it stands, spaces and bytes above 0x7f
                    // included. Only a quote and a backslash have a special meaning.
                    word += c;
                } else if (i < line.size() && (line[i] == '"' || line[i] == '\\')) {
                    word += line[i++];
                } else if (i + 3 <= line.size() && line[i] == 'x') {
                    // Here i is at the x, and the bound i + 3 ensures that two more characters
                    // follow it. For \x0a the digits "0a" give 10, a line feed, and i then moves
                    // past the x and both digits.
                    word += static_cast<char>(std::stoi(std::string(line.substr(i + 1, 2)), nullptr, 16));
                    i += 3;
                } else {
                    return std::nullopt;
                }
            }
            // The line ran out before the closing quote, so the word was cut short.
            if (!closed)
                return std::nullopt;
            line.remove_prefix(i);
        } else {
            // A bare word runs to the next space. At the end of the line find gives npos, and
            // substr then takes all that remains.
            word = std::string(line.substr(0, line.find(' ')));
            // An empty bare word means two spaces in a row or a trailing space. Quotes and
            // backslashes are accepted only inside a quoted word, so finding one here shows that
            // the writer failed to quote it.
            if (word.empty() || word.find_first_of("\"'\\") != std::string::npos)
                return std::nullopt;
            line.remove_prefix(word.size());
        }
        words.push_back(word);
    }
    return words;
}

// The rows run one after another on the same state file, and the complete state is compared after
// each one. A command that also touched another setting, or lost an earlier change, would fail at
// its own row.
TEST_F(LcdSimulatorTest, ValidCommandsConfirmAndChangeOnlyTheirSetting)
{
    // Carried from row to row and updated with one key at a time, because the saved state is not
    // reset between commands.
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

// The message is everything expected on the error stream, final newline included.
struct RejectedCase {
    Args args;
    std::string message;
};

// The message belongs to the first word that does not fit: "stretch sideways stretch" is told
// about graphic and text, while "stretch graphic" is told about the values of that one setting.
// Matching is exact, so "LCD" and "Cursor" fail on case, and "05" and " 5" fail although they
// would convert to a number in range. An unknown word is echoed in quotes with control bytes
// escaped, which keeps the message on one line.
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
    // Stores a value that is not the default, so that a rejected command which reset the state or
    // wrote defaults would be noticed.
    ASSERT_EQ(run({"cursor", "half"}).status, 0);
    const std::string before = readFile(statePath());
    // The content check alone would miss a file replaced by an identical copy. The inode number
    // shows that the file itself was left in place.
    const ino_t inode = inodeOf(statePath());
    // Taken after the first change, so the files an ordinary run leaves behind are already counted
    // and only new names, such as a stray temporary file, make a difference.
    const std::set<std::string> files = namesIn(directory);

    for (const RejectedCase& row : rejectedCases) {
        SCOPED_TRACE(joined(row.args));
        SimulatorResult result = run(row.args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, row.message);
        EXPECT_EQ(readFile(statePath()), before);
        EXPECT_EQ(inodeOf(statePath()), inode);
        EXPECT_EQ(namesIn(directory), files);
    }
}

// Checks the listing twice: first with no state file at all, then after three changes, where the
// nine settings left alone must still show their defaults.
TEST_F(LcdSimulatorTest, NoArgumentsListsEverySettingWithoutWritingAnything)
{
    SimulatorEnvironment env = environment();
    // With logging on, the run would create a log file in the directory, and the check below that
    // the directory stays empty could not hold.
    env.lcdLog.reset();

    SimulatorResult fresh = runSimulator({}, env);
    EXPECT_EQ(fresh.status, 0);
    EXPECT_EQ(fresh.out, defaultListing);
    EXPECT_EQ(fresh.err, "");
    EXPECT_TRUE(namesIn(directory).empty());

    ASSERT_EQ(runSimulator({"display", "crt"}, env).status, 0);
    ASSERT_EQ(runSimulator({"reverse", "graphic", "reverse"}, env).status, 0);
    ASSERT_EQ(runSimulator({"colorsum", "6"}, env).status, 0);
    // The listing uses its own wording, not the stored words: crt is shown as "CRT", and reverse
    // as "reversed".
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
    // Each entry is searched for with two leading spaces and a line end, so it must be a complete
    // help line. The order of the lines and the text around them are left open.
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
    // Built from the version macro, so a new version number needs no change here.
    EXPECT_EQ(version.out, std::string("lcd (lcdshell simulator) ") + LCDSHELL_VERSION + "\n");
    EXPECT_EQ(version.err, "");
    // Neither run may create the state file, since asking for help or the version changes no
    // setting.
    EXPECT_FALSE(fs::exists(statePath()));
}

// One damaged state file and what can still be read from it. A bad value costs only its own line:
// with "cursor=half" followed by "blinkrate=9", the cursor stays half and the blink rate falls
// back to 3.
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

// Damage is not an error here: both the listing and the change succeed with nothing on the error
// stream. Only one CR before the line feed counts as part of the line end, so "half" followed by
// two CRs keeps one of them, is no known value, and the cursor reads as its default.
TEST_F(LcdSimulatorTest, DamagedStateReadsAsDefaultsAndIsRewrittenWhole)
{
    for (const CorruptCase& row : corruptCases) {
        SCOPED_TRACE(row.name);
        // Overwrites what the previous row left behind, so that each row starts from its own text.
        writeFile(statePath(), row.text);
        State expected = defaultState;
        for (const auto& [key, value] : row.kept)
            expected[key] = value;
        // The listing has to run before the change, because the change replaces the damaged text
        // with a complete file and there would be nothing left to tolerate.
        SimulatorResult listing = run({});
        EXPECT_EQ(listing.status, 0);
        EXPECT_EQ(listing.err, "");
        // No row of the table sets colorsum, and 4 is not its default, so this change cannot be
        // mistaken for a value read from the damaged text.
        SimulatorResult result = run({"colorsum", "4"});
        EXPECT_EQ(result.status, 0);
        expected["colorsum"] = "4";
        EXPECT_EQ(savedState(), expected);
    }
}

// One file in a looser form than lcd writes, but still accepted. Blanks are dropped only at the
// ends of a key or value: "o ff" does not become "off", so that row expects the cache to show its
// default, on.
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
        writeFile(statePath(), row.text);
        State expected = defaultState;
        for (const auto& [key, value] : row.kept)
            expected[key] = value;
        SimulatorResult listing = run({});
        EXPECT_EQ(listing.status, 0);
        EXPECT_EQ(listing.err, "");
        // Checks the reading by itself, before the change below rewrites the file in plain form.
        EXPECT_NE(listing.out.find(row.shown), std::string::npos) << listing.out;
        EXPECT_EQ(run({"colorsum", "4"}).status, 0);
        expected["colorsum"] = "4";
        // Written the way lcd writes it: no byte-order mark, no blanks.
        EXPECT_EQ(savedState(), expected);
    }
}

// One file that must be refused as a whole, even when some of its lines are good.
struct ForeignCase {
    const char* name;
    // A std::string, because some rows contain NUL bytes. Those are built with an explicit length,
    // as the literal would otherwise end at the first NUL.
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
        writeFile(statePath(), row.text);
        // The listing and the change give the same reason; only the start of the message differs,
        // "cannot read" for one and "cannot save" for the other.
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
        // Checked after both runs, so neither of them may have altered a byte.
        EXPECT_EQ(readFile(statePath()), row.text);
    }
}

// The line is kept without its newline, as the decoder expects it; the test adds the newline where
// it compares file text.
struct LogCase {
    Args args;
    std::string line;
};

// An argument is quoted when it is empty or holds a space, a quote, an apostrophe, a backslash or
// a control byte. Other bytes stay bare, so "5;rm" and an accented letter are written as they are,
// while "5;touch X" is quoted for its space.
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

// Each row is checked in three ways: the log file grows by exactly that line, logLine gives the
// same text, and decoding the line gives back the original arguments.
TEST_F(LcdSimulatorTest, EveryRunAppendsItsArgumentsAsOneLogLine)
{
    std::string expectedLog;
    for (const LogCase& row : logCases) {
        SCOPED_TRACE(row.line);
        // The result is ignored on purpose: several rows are commands that lcd rejects, and they
        // must be logged as well.
        run(row.args);
        expectedLog += row.line + "\n";
        EXPECT_EQ(readFile(logPath()), expectedLog);
        EXPECT_EQ(logLine(row.args), row.line + "\n");
        // A line that cannot be decoded gives std::nullopt, which is unequal to any argument list,
        // so it fails here too.
        EXPECT_EQ(decodeLogLine(row.line), row.args);
    }
}

// One way in which the log path and the state path can lead to the same file.
struct LogIsStateCase {
    const char* name;
    bool stateExists;  // else the first run makes it
    // The log's path for a state file at `state`, made in `dir`.
    std::function<fs::path(const fs::path& dir, const fs::path& state)> log;
};

// The functions that make a link run after the state file has been created, since a hard link
// needs an existing target. In the rows with nothing there yet, the match must be found although
// no state file exists that could be examined.
const LogIsStateCase logIsStateCases[] = {
    {"its own path, nothing there yet", false, [](const fs::path&, const fs::path& state) { return state; }},
    {"its own path", true, [](const fs::path&, const fs::path& state) { return state; }},
    {"another spelling, nothing there yet", false,
     [](const fs::path& dir, const fs::path&) { return dir / "." / "state"; }},
    {"a symbolic link to it", true,
     [](const fs::path& dir, const fs::path&) {
         // The target is relative, so it is resolved from the directory that holds the link and
         // reaches the state file beside it.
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
        // A directory of its own for each row, so that a link or state file from one row cannot
        // affect the next.
        const fs::path dir = directory / ("case-" + std::to_string(++number));
        fs::create_directory(dir);
        const fs::path state = dir / "state";
        // Only the state path is set at first. The preparing run below therefore has no log, and
        // log is set once the path has been made.
        SimulatorEnvironment env{state.string(), {}, {}, {}};
        if (row.stateExists) {
            ASSERT_EQ(runSimulator({"cursor", "half"}, env).status, 0);
        }
        env.lcdLog = row.log(dir, state).string();
        // The warning repeats the path as it was given, not the file it resolves to.
        const std::string warning = "lcd: not logging to " + *env.lcdLog + ": it is the state file\n";

        // The listing first: a change puts a new file in the state file's
        // place, which a hard link then no longer reaches.
        SimulatorResult listing = runSimulator({}, env);
        EXPECT_EQ(listing.status, 0);
        // The prepared cursor value must be listed exactly in the rows that prepared one; in the
        // others the listing must not contain it.
        EXPECT_EQ(listing.out.find("Cursor: half\n") != std::string::npos, row.stateExists) << listing.out;
        EXPECT_EQ(listing.err, warning);
        SimulatorResult change = runSimulator({"cache", "off"}, env);
        // A log that cannot be used is only a warning: the change is still made and confirmed, and
        // the exit status stays 0.
        EXPECT_EQ(change.status, 0);
        EXPECT_EQ(change.out, "Cache: off\n");
        EXPECT_EQ(change.err, warning);
        // A log line written into the state file, before or after the change, would leave
        // something other than a complete state here.
        EXPECT_TRUE(isCompleteState(readFile(state))) << readFile(state);
        // If the text cannot be parsed, the empty State makes the lookup give an empty string, so
        // the comparison fails instead of the test throwing.
        EXPECT_EQ(stateEntries(readFile(state)).value_or(State{})["cache"], "off");
    }
}

struct PathCase {
    const char* name;
    SimulatorEnvironment environment;
    std::string path;
};

// The order is LCD_STATE, XDG_STATE_HOME, HOME, then the account's home, and an empty value counts
// as not set. A relative path is taken from LCD_STATE only; elsewhere it is skipped, so
// XDG_STATE_HOME "xdg" with HOME "/home-dir" gives /home-dir/.local/state/lcd/state. An empty
// result means that there is no place for the file.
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

// Only the path is worked out, so the directories named in the table need not exist and the
// fixture is not needed.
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
        // Relative to the test's directory, so the loop can both read the file and walk up from
        // it.
        fs::path file;
    };
    const fs::path base = directory;
    const Case cases[] = {
        {"LCD_STATE", {(base / "a/b/state").string(), {}, {}, {}}, "a/b/state"},
        {"XDG_STATE_HOME", {{}, (base / "xdg").string(), {}, {}}, "xdg/lcd/state"},
        {"HOME", {{}, {}, (base / "home").string(), {}}, "home/.local/state/lcd/state"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(runSimulator({"cache", "off"}, row.environment).status, 0);
        EXPECT_EQ(stateEntries(readFile(base / row.file)).value_or(State{})["cache"], "off");
        // Climbs from the file's directory to the base, which is left out because the run did not
        // create it. For the HOME row this checks lcd, state, .local and home.
        for (fs::path dir = (base / row.file).parent_path(); dir != base; dir = dir.parent_path()) {
            SCOPED_TRACE(dir.string());
            // The mask keeps only the read, write and search bits, so the comparison is with mode
            // 0700 exactly.
            EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
        }
    }
}

// The failures covered are a parent that is no directory, a state path that is itself a directory,
// and no path at all. A path with a line break is quoted and escaped in the message, so the report
// still takes one line.
TEST_F(LcdSimulatorTest, WriteFailuresReportOneLineAndLeaveNoTemporaryFile)
{
    // A regular file used as a parent directory fails for any user, which a directory with its
    // permissions removed would not do for root.
    writeFile(directory / "plain", "x");
    fs::create_directory(directory / "folder");
    struct Case {
        const char* name;
        SimulatorEnvironment environment;
        std::string message;
    };
    const Case cases[] = {
        {"parent is a file",
         {(directory / "plain/state").string(), {}, {}, {}},
         "lcd: cannot save the settings in " + (directory / "plain/state").string() + ": Not a directory\n"},
        {"state is a directory",
         {(directory / "folder").string(), {}, {}, {}},
         "lcd: cannot save the settings in " + (directory / "folder").string() + ": it names a directory\n"},
        {"a name with a line break",
         {(directory / "plain/odd\nname").string(), {}, {}, {}},
         "lcd: cannot save the settings in \"" + (directory / "plain").string() + "/odd\\x0aname\": Not a directory\n"},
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
    EXPECT_EQ(namesIn(directory), (std::set<std::string>{"folder", "plain"}));
    // The directory named as the state file is looked into separately, in case something was left
    // inside it.
    EXPECT_TRUE(fs::is_empty(directory / "folder"));
}

// Shows through a second link that a change puts a new file under the name, so the old content
// stays whole for whoever still holds the old file.
TEST_F(LcdSimulatorTest, ChangesReplaceTheFileInsteadOfRewritingIt)
{
    ASSERT_EQ(run({"blinkrate", "1"}).status, 0);
    const std::string before = readFile(statePath());
    // Besides showing the old content, this link keeps the old inode in use. Without it the file
    // system could give the same number to the new file, and the inode comparison below would
    // prove nothing.
    fs::create_hard_link(statePath(), directory / "old");
    const ino_t inode = inodeOf(statePath());

    ASSERT_EQ(run({"blinkrate", "2"}).status, 0);
    // A write in place would show through the old link.
    EXPECT_EQ(readFile(directory / "old"), before);
    EXPECT_NE(inodeOf(statePath()), inode);
    EXPECT_EQ(savedState().at("blinkrate"), "2");
    // After successful changes the lock file stays beside the state, but no temporary file does.
    EXPECT_EQ(namesIn(directory), (std::set<std::string>{"log", "old", "state", "state.lock"}));
}

}  // namespace
