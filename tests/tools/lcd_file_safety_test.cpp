// What the simulator does with files that are not its own, special files,
// control characters in what it echoes, and a standard output it cannot
// write: the user's data is never lost and a run never hangs.

#include "lcd_simulator.h"
#include "lcd_test_support.h"

#include "version.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

namespace {

using namespace lcdtest;

std::string stateText(const State& entries)
{
    std::string text;
    for (const auto& [key, value] : entries)
        text += key + "=" + value + "\n";
    return text;
}

State withEntries(State state, const State& changes)
{
    for (const auto& [key, value] : changes)
        state[key] = value;
    return state;
}

// A state file as lcd writes it, with one setting away from its default so
// that a file replaced with defaults shows.
const State ownEntries = withEntries(defaultState, {{"cursor", "half"}});
const std::string ownText = stateText(ownEntries);

bool isRoot()
{
    return ::geteuid() == 0;
}

bool makeSocket(const fs::path& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.string().size() >= sizeof address.sun_path)
        return false;
    std::strcpy(address.sun_path, path.c_str());
    bool made = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return made;
}

bool hasTemporaryFile(const fs::path& directory)
{
    for (const fs::path& path : entriesBelow(directory))
        if (path.filename().string().find(".tmp-") != std::string::npos)
            return true;
    return false;
}

class LcdFileSafetyTest : public ::testing::Test {
protected:
    // A fresh directory for each case, so each snapshot holds only its own.
    fs::path caseDirectory()
    {
        fs::path dir = directory.path / ("case-" + std::to_string(++cases));
        fs::create_directory(dir);
        return dir;
    }

    ProgramOutcome lcd(const Args& args, const std::string& state, const std::string& log = {},
                       std::optional<uid_t> user = std::nullopt) const
    {
        ProgramOptions options;
        options.environment = {"LCD_STATE=" + state};
        if (!log.empty())
            options.environment.push_back("LCD_LOG=" + log);
        options.user = user;
        return runLcd(args, options);
    }

    TemporaryDirectory directory;
    TemporaryDirectory elsewhere;  // outside every case's snapshot
    int cases = 0;
};

struct StateCase {
    const char* name;
    // Makes what LCD_STATE is to name inside the case's directory; nothing
    // when this machine cannot make it.
    std::function<std::optional<fs::path>(const fs::path& dir)> make;
    bool changed;             // else refused
    std::string reason;       // refused: what the message says after the path
    fs::path storedIn = {};   // changed: where the change lands, inside the case's directory
    State kept = {};          // changed: the settings that survive beside it
    bool listable = false;    // refused: only the lock is wrong, so listing still works
    bool unprivileged = false;  // root runs this one as another user
};

fs::path ownFile(const fs::path& dir, const char* name = "state")
{
    writeText(dir / name, ownText);
    return dir / name;
}

// A symbolic link named "state" to `target`.
fs::path stateLink(const fs::path& dir, const fs::path& target)
{
    fs::create_symlink(target, dir / "state");
    return dir / "state";
}

fs::path textFile(const fs::path& dir, const std::string& text)
{
    writeText(dir / "state", text);
    return dir / "state";
}

const StateCase stateCases[] = {
    {"nothing there yet", [](const fs::path& dir) { return dir / "state"; }, true, {}, "state", {}},
    {"lcd's own file", [](const fs::path& dir) { return ownFile(dir); }, true, {}, "state",
     {{"cursor", "half"}}},
    {"an empty file", [](const fs::path& dir) { return textFile(dir, ""); }, true, {}, "state", {}},
    {"lcd's own file with CRLF line ends",
     [](const fs::path& dir) {
         std::string text;
         for (const auto& [key, value] : ownEntries)
             text += key + "=" + value + "\r\n";
         return textFile(dir, text);
     },
     true, {}, "state", {{"cursor", "half"}}},
    {"a text file", [](const fs::path& dir) { return textFile(dir, "my notes\n"); }, false,
     "it is not an lcd state file (line 1 is not a setting=value line)"},
    {"a text file starting like a state file",
     [](const fs::path& dir) { return textFile(dir, "cursor=half\nHOME=/root\n"); }, false,
     "it is not an lcd state file (line 2 is not a setting=value line)"},
    {"a binary file",
     [](const fs::path& dir) { return textFile(dir, std::string("\0\xff\x01=\n\x80garbage", 13)); }, false,
     "it is not an lcd state file (line 1 is not a setting=value line)"},
    {"a sparse 100 MB file",
     [](const fs::path& dir) {
         writeText(dir / "state", "");
         fs::resize_file(dir / "state", 100 * 1024 * 1024);
         return dir / "state";
     },
     false, "it is larger than 64 KiB, too large for an lcd state file"},
    {"over 64 KiB of state lines",
     [](const fs::path& dir) {
         std::string text;
         while (text.size() <= 64 * 1024)
             text += ownText;
         return textFile(dir, text);
     },
     false, "it is larger than 64 KiB, too large for an lcd state file"},
    {"a FIFO",
     [](const fs::path& dir) {
         EXPECT_EQ(::mkfifo((dir / "state").c_str(), 0600), 0);
         return dir / "state";
     },
     false, "it is a FIFO, not a regular file"},
    {"a socket",
     [](const fs::path& dir) -> std::optional<fs::path> {
         if (!makeSocket(dir / "s"))
             return std::nullopt;
         return dir / "s";
     },
     false, "it is a socket, not a regular file"},
    {"a character device",
     [](const fs::path& dir) -> std::optional<fs::path> {
         if (::mknod((dir / "state").c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0)
             return std::nullopt;
         return dir / "state";
     },
     false, "it is a character device, not a regular file"},
    {"a symlink to /dev/null",
     [](const fs::path& dir) { return stateLink(dir, "/dev/null"); },
     false, "it is a character device, not a regular file"},
    {"a file lcd cannot read",
     [](const fs::path& dir) {
         fs::path state = ownFile(dir);
         EXPECT_EQ(::chmod(state.c_str(), 0200), 0);
         if (isRoot()) {
             EXPECT_EQ(::chmod(dir.parent_path().c_str(), 0711), 0);
             EXPECT_EQ(::chown(dir.c_str(), otherUser, otherUser), 0);
             EXPECT_EQ(::chown(state.c_str(), otherUser, otherUser), 0);
         }
         return state;
     },
     false, "it cannot be read (Permission denied)", {}, {}, false, true},
    {"a directory",
     [](const fs::path& dir) {
         fs::create_directory(dir / "state");
         return dir / "state";
     },
     false, "it names a directory"},
    {"a path ending in / where nothing is",
     [](const fs::path& dir) { return fs::path((dir / "state").string() + "/"); }, false,
     "it names a directory"},
    {"a path ending in / after a state file",
     [](const fs::path& dir) { return fs::path(ownFile(dir).string() + "/"); }, false,
     "it names a directory"},
    {"a symlink to lcd's own file",
     [](const fs::path& dir) {
         ownFile(dir, "real");
         return stateLink(dir, "real");
     },
     true, {}, "real", {{"cursor", "half"}}},
    {"a symlink into another directory",
     [](const fs::path& dir) {
         fs::create_directory(dir / "sub");
         ownFile(dir / "sub", "real");
         return stateLink(dir, "sub/real");
     },
     true, {}, "sub/real", {{"cursor", "half"}}},
    {"a chain of symlinks",
     [](const fs::path& dir) {
         fs::create_directory(dir / "sub");
         ownFile(dir / "sub", "real");
         fs::create_symlink(dir / "sub/real", dir / "sub/link");
         return stateLink(dir, "sub/link");
     },
     true, {}, "sub/real", {{"cursor", "half"}}},
    {"a symlink to nothing yet",
     [](const fs::path& dir) { return stateLink(dir, "real"); },
     true, {}, "real", {}},
    {"a symlink to a text file",
     [](const fs::path& dir) {
         writeText(dir / "notes.txt", "my notes\n");
         return stateLink(dir, "notes.txt");
     },
     false, "it is not an lcd state file (line 1 is not a setting=value line)"},
    {"a symlink loop",
     [](const fs::path& dir) { return stateLink(dir, "state"); },
     false, "Too many levels of symbolic links"},
    {"a symlink where the lock goes, to nothing",
     [](const fs::path& dir) {
         fs::create_symlink(dir / "victim", dir / "state.lock");
         return ownFile(dir);
     },
     false, "its lock file is a symbolic link", {}, {}, true},
    {"a symlink where the lock goes, to a file",
     [](const fs::path& dir) {
         writeText(dir / "victim", "precious\n");
         fs::create_symlink("victim", dir / "state.lock");
         return ownFile(dir);
     },
     false, "its lock file is a symbolic link", {}, {}, true},
    {"a FIFO where the lock goes",
     [](const fs::path& dir) {
         EXPECT_EQ(::mkfifo((dir / "state.lock").c_str(), 0600), 0);
         return ownFile(dir);
     },
     false, "its lock file is not a regular file", {}, {}, true},
};

TEST_F(LcdFileSafetyTest, ChangesGoOnlyIntoLcdsOwnStateFile)
{
    for (const StateCase& row : stateCases) {
        SCOPED_TRACE(row.name);
        const fs::path dir = caseDirectory();
        const std::optional<fs::path> state = row.make(dir);
        if (!state) {
            std::cout << "[   NOTE   ] cannot make " << row.name << " here; case left out\n";
            continue;
        }
        const std::optional<uid_t> user =
            row.unprivileged && isRoot() ? std::optional<uid_t>(otherUser) : std::nullopt;
        const bool wasLink = fs::is_symlink(*state);
        const auto before = snapshot(dir);

        ProgramOutcome change = lcd({"cache", "off"}, state->string(), {}, user);
        ProgramOutcome listing = lcd({}, state->string(), {}, user);
        EXPECT_TRUE(change.finished);
        EXPECT_TRUE(listing.finished);
        if (row.changed) {
            EXPECT_EQ(change.exitStatus, 0);
            EXPECT_EQ(change.out, "Cache: off\n");
            EXPECT_EQ(change.err, "");
            const State expected = withEntries(withEntries(defaultState, row.kept), {{"cache", "off"}});
            EXPECT_EQ(stateEntries(readText(dir / row.storedIn)), expected);
            EXPECT_EQ(fs::is_symlink(*state), wasLink);
            EXPECT_EQ(listing.exitStatus, 0);
            EXPECT_NE(listing.out.find("Cache: off\n"), std::string::npos) << listing.out;
        } else {
            EXPECT_EQ(change.exitStatus, 1);
            EXPECT_EQ(change.out, "");
            EXPECT_EQ(change.err, "lcd: cannot save the settings in " + state->string() + ": " + row.reason + "\n");
            EXPECT_EQ(snapshot(dir), before);
            if (row.listable) {
                EXPECT_EQ(listing.exitStatus, 0);
                EXPECT_NE(listing.out.find("Cursor: half\n"), std::string::npos) << listing.out;
            } else {
                EXPECT_EQ(listing.exitStatus, 1);
                EXPECT_EQ(listing.out, "");
                EXPECT_EQ(listing.err,
                          "lcd: cannot read the settings in " + state->string() + ": " + row.reason + "\n");
            }
        }
        EXPECT_FALSE(hasTemporaryFile(dir));
    }
}

TEST_F(LcdFileSafetyTest, ASymlinkedStateFileHasItsTargetReplacedWhole)
{
    const fs::path dir = caseDirectory();
    ownFile(dir, "real");
    fs::create_symlink("real", dir / "state");
    fs::create_hard_link(dir / "real", dir / "old");
    ASSERT_EQ(lcd({"blinkrate", "6"}, (dir / "state").string()).exitStatus, 0);
    // A write in place would show through the old link; the link itself
    // stays a link, so the next change reaches the same file.
    EXPECT_EQ(readText(dir / "old"), ownText);
    ASSERT_EQ(lcd({"colorsum", "2"}, (dir / "state").string()).exitStatus, 0);
    ASSERT_TRUE(fs::is_symlink(dir / "state"));
    EXPECT_EQ(fs::read_symlink(dir / "state"), "real");
    EXPECT_EQ(stateEntries(readText(dir / "real")),
              withEntries(ownEntries, {{"blinkrate", "6"}, {"colorsum", "2"}}));
    EXPECT_EQ(namesIn(dir), (std::set<std::string>{"old", "real", "real.lock", "state"}));
}

TEST_F(LcdFileSafetyTest, AReplacedFileKeepsItsPermissions)
{
    const fs::path dir = caseDirectory();
    ownFile(dir);
    fs::permissions(dir / "state", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(lcd({"cache", "off"}, (dir / "state").string()).exitStatus, 0);
    EXPECT_EQ(fs::status(dir / "state").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(LcdFileSafetyTest, TheNextWriteRemovesTemporariesOfDeadWriters)
{
    const fs::path dir = caseDirectory();
    ownFile(dir);
    // What a writer killed between creating and renaming its file leaves.
    writeText(dir / "state.tmp-Ab12Cd", "cursor=full\n");
    writeText(dir / "state.tmp-zZ9900", "");
    // Not of lcd's making: other names, and a directory.
    const std::set<std::string> others = {"state.tmp-notes.txt", "state.tmp-Ab12C", "other.tmp-Ab12Cd",
                                          "state.tmp-Dir123"};
    for (const std::string& name : others)
        if (name != "state.tmp-Dir123")
            writeText(dir / name, "keep\n");
    fs::create_directory(dir / "state.tmp-Dir123");

    ProgramOutcome listing = lcd({}, (dir / "state").string());
    EXPECT_EQ(listing.exitStatus, 0);
    EXPECT_TRUE(fs::exists(dir / "state.tmp-Ab12Cd"));  // only a writer cleans up

    ProgramOutcome change = lcd({"cache", "off"}, (dir / "state").string());
    EXPECT_EQ(change.exitStatus, 0);
    std::set<std::string> expected = others;
    expected.insert({"state", "state.lock"});
    EXPECT_EQ(namesIn(dir), expected);
    EXPECT_EQ(stateEntries(readText(dir / "state")), withEntries(ownEntries, {{"cache", "off"}}));
}

TEST_F(LcdFileSafetyTest, AFileSizeLimitFailsTheChangeAndLeavesTheOldFile)
{
    const fs::path dir = caseDirectory();
    ownFile(dir);
    writeText(dir / "log", "lcd cursor half\n");
    ProgramOptions options;
    options.environment = {"LCD_STATE=" + (dir / "state").string(), "LCD_LOG=" + (dir / "log").string()};
    options.fileSizeLimit = 0;
    const auto before = snapshot(dir);
    ProgramOutcome outcome = runLcd({"cache", "off"}, options);
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "lcd: not logging to " + (dir / "log").string() + ": File too large\n" +
                               "lcd: cannot save the settings in " + (dir / "state").string() +
                               ": File too large\n");
    // Only the lock file is new.
    auto after = snapshot(dir);
    after.erase("state.lock");
    EXPECT_EQ(after, before);
}

struct LogCase {
    const char* name;
    // Makes what LCD_LOG is to name inside the case's directory.
    std::function<fs::path(const fs::path& dir)> make;
    std::string reason;    // the warning's reason; empty when the line is appended
    fs::path appendedTo = {};  // no warning: where the line lands
};

const LogCase logCases[] = {
    {"nothing there yet", [](const fs::path& dir) { return dir / "log"; }, {}, "log"},
    {"a log file", [](const fs::path& dir) {
         writeText(dir / "log", "lcd cursor half\n");
         return dir / "log";
     }, {}, "log"},
    {"a symlink to a log file",
     [](const fs::path& dir) {
         writeText(dir / "real", "lcd cursor half\n");
         fs::create_symlink("real", dir / "log");
         return dir / "log";
     },
     {}, "real"},
    {"a FIFO nobody reads",
     [](const fs::path& dir) {
         EXPECT_EQ(::mkfifo((dir / "log").c_str(), 0600), 0);
         return dir / "log";
     },
     "it is a FIFO, not a regular file"},
    {"a directory",
     [](const fs::path& dir) {
         fs::create_directory(dir / "log");
         return dir / "log";
     },
     "it names a directory"},
    {"a path ending in /", [](const fs::path& dir) { return fs::path((dir / "log").string() + "/"); },
     "it names a directory"},
    {"a socket",
     [](const fs::path& dir) {
         EXPECT_TRUE(makeSocket(dir / "log"));
         return dir / "log";
     },
     "it is a socket, not a regular file"},
    {"a symlink to /dev/null",
     [](const fs::path& dir) {
         fs::create_symlink("/dev/null", dir / "log");
         return dir / "log";
     },
     "it is a character device, not a regular file"},
};

TEST_F(LcdFileSafetyTest, TheLogIsOnlyEverAppendedToARegularFile)
{
    const std::string version = std::string("lcd (lcdshell simulator) ") + LCDSHELL_VERSION + "\n";
    for (const LogCase& row : logCases) {
        SCOPED_TRACE(row.name);
        const fs::path dir = caseDirectory();
        const fs::path log = row.make(dir);
        const std::string logBefore = row.reason.empty() ? readText(dir / row.appendedTo) : "";
        const bool wasLink = fs::is_symlink(log);
        const auto before = snapshot(dir);

        ProgramOutcome outcome = lcd({"--version"}, (elsewhere.path / "state").string(), log.string());
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.out, version);
        if (row.reason.empty()) {
            EXPECT_EQ(outcome.err, "");
            EXPECT_EQ(readText(dir / row.appendedTo), logBefore + "lcd --version\n");
            EXPECT_EQ(fs::is_symlink(log), wasLink);
        } else {
            EXPECT_EQ(outcome.err, "lcd: not logging to " + log.string() + ": " + row.reason + "\n");
            EXPECT_EQ(snapshot(dir), before);
        }
    }
}

TEST_F(LcdFileSafetyTest, AFifoLogWithAReaderGetsNothing)
{
    const fs::path dir = caseDirectory();
    ASSERT_EQ(::mkfifo((dir / "log").c_str(), 0600), 0);
    int reader = ::open((dir / "log").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ProgramOutcome outcome = lcd({"cache", "off"}, (dir / "state").string(), (dir / "log").string());
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.out, "Cache: off\n");
    EXPECT_EQ(outcome.err, "lcd: not logging to " + (dir / "log").string() + ": it is a FIFO, not a regular file\n");
    // Nothing to read: end of file, or EAGAIN should a writer still be there.
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0);
    ::close(reader);
}

// True when `text` holds nothing that a terminal acts on: no C0 control
// but the final line end, no DEL, no C1 control encoded in UTF-8 and no byte
// outside a UTF-8 sequence (a raw C1 control to an 8-bit terminal).
bool isInert(std::string_view text)
{
    if (!text.ends_with('\n'))
        return false;
    text.remove_suffix(1);
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < text.size();) {
        unsigned char lead = at(i);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
        if (lead < 0x20 || lead == 0x7f || length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((at(i + k) & 0xc0) != 0x80)
                return false;
        if (lead == 0xc2 && at(i + 1) < 0xa0)
            return false;
        i += length;
    }
    return true;
}

struct EchoCase {
    const char* name;
    std::string word;
    std::string shown;
};

const std::string sixtyThree(63, 'a');

const EchoCase echoCases[] = {
    {"CSI encoded as UTF-8", "\xc2\x9b" "2J\xc2\x9b" "5;5HX", "\"\\u009b2J\\u009b5;5HX\""},
    {"next line encoded as UTF-8", "a\xc2\x85" "b", "\"a\\u0085b\""},
    {"ESC", "\x1b[2J", "\"\\x1b[2J\""},
    {"a raw CSI byte", "\x9b" "2J", "\"\\x9b2J\""},
    {"bell and delete", "\x07\x7f", "\"\\x07\\x7f\""},
    {"an overlong ESC", "\xc0\x9b", "\"\\xc0\\x9b\""},
    {"a surrogate", "\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},
    {"a sequence cut short", "\xe2\x82", "\"\\xe2\\x82\""},
    {"text in UTF-8", "caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
    {"quotes and backslashes", "say \"hi\\\"", "\"say \\\"hi\\\\\\\"\""},
    {"64 characters", sixtyThree + "b", "\"" + sixtyThree + "b\""},
    {"65 characters", sixtyThree + "bc", "\"" + sixtyThree + "b\"..."},
    {"200 KB", std::string(200 * 1024, 'x'), "\"" + std::string(64, 'x') + "\"..."},
    {"a cut after a whole character", sixtyThree + "\xc3\xa9\xc3\xa9", "\"" + sixtyThree + "\xc3\xa9\"..."},
    {"a cut after a whole escape", sixtyThree + "\x1b\x1b", "\"" + sixtyThree + "\\x1b\"..."},
    {"a cut after a whole encoded control", sixtyThree + "\xc2\x9b\xc2\x9b",
     "\"" + sixtyThree + "\\u009b\"..."},
};

TEST_F(LcdFileSafetyTest, EchoedArgumentsShowControlsEscapedAndLongOnesCut)
{
    SimulatorEnvironment env{(directory.path / "state").string(), {}, {}, {}};
    for (const EchoCase& row : echoCases) {
        SCOPED_TRACE(row.name);
        SimulatorResult result = runSimulator({row.word}, env);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "lcd: " + row.shown + notASetting);
        EXPECT_TRUE(isInert(result.err)) << result.err;
    }
    EXPECT_TRUE(namesIn(directory.path).empty());
}

TEST_F(LcdFileSafetyTest, EchoedPathsShowControlsEscapedAndLongOnesCut)
{
    writeText(directory.path / "plain", "x");
    const std::string base = directory.path.string();
    const std::string longName(5000, 'n');
    struct Case {
        const char* name;
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {"ESC", base + "/plain/\x1b[31m/state",
         "\"" + base + "/plain/\\x1b[31m/state\": cannot make the folder \"" + base +
             "/plain/\\x1b[31m\" (Not a directory)"},
        {"CSI encoded as UTF-8", base + "/plain/\xc2\x9b" "31m/state",
         "\"" + base + "/plain/\\u009b31m/state\": cannot make the folder \"" + base +
             "/plain/\\u009b31m\" (Not a directory)"},
        {"a name too long", base + "/" + longName + "/state",
         "\"" + (base + "/" + longName).substr(0, 256) + "\"...: cannot make the folder \"" +
             (base + "/" + longName).substr(0, 256) + "\"... (File name too long)"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        SimulatorResult result = runSimulator({"cache", "off"}, {row.path, {}, {}, {}});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "lcd: cannot save the settings in " + row.message + "\n");
        EXPECT_TRUE(isInert(result.err)) << result.err;
    }
}

TEST_F(LcdFileSafetyTest, AnAnswerThatCannotBeWrittenIsAnErrorAfterTheChangeIsStored)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    const std::string full = "No space left on device";
    struct Case {
        const char* name;
        Args args;
        bool toFull;
        int status;
        std::string err;
        std::string cache;  // the setting stored afterwards
    };
    const Case cases[] = {
        {"a change answered", {"cache", "off"}, false, 0, "", "off"},
        {"a change not answered", {"cache", "on"}, true, 1,
         "lcd: the change was stored (Cache: on), but cannot write to standard output: " + full + "\n", "on"},
        {"a listing not answered", {}, true, 1, "lcd: cannot write to standard output: " + full + "\n", "on"},
        {"help not answered", {"--help"}, true, 1, "lcd: cannot write to standard output: " + full + "\n", "on"},
        {"the version not answered", {"--version"}, true, 1,
         "lcd: cannot write to standard output: " + full + "\n", "on"},
        {"a refusal", {"cache", "maybe"}, true, 1, "lcd: cache takes on or off\n", "on"},
        {"help answered", {"--help"}, false, 0, "", "on"},
    };
    const fs::path state = directory.path / "state";
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ProgramOptions options;
        options.environment = {"LCD_STATE=" + state.string()};
        if (row.toFull)
            options.stdoutPath = "/dev/full";
        ProgramOutcome outcome = runLcd(row.args, options);
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.exitStatus, row.status);
        EXPECT_EQ(outcome.err, row.err);
        EXPECT_EQ(stateEntries(readText(state)).value_or(State{})["cache"], row.cache);
    }
}

}  // namespace
