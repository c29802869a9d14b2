// What lcd writes to the terminal and its own streams: control characters
// in what it echoes escaped and long words cut, an answer nobody can take
// reported after the change is stored, and nothing written into its files
// when standard error is closed.

#include "lcd_file_safety.h"
#include "lcd_simulator.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include <sys/file.h>

namespace {

using namespace lcdtest;

// True when `text` holds nothing that a terminal acts on: no C0 control
// but the final line end, no DEL, no C1 control encoded in UTF-8 and no byte
// outside a UTF-8 sequence (a raw C1 control to an 8-bit terminal).
bool isInert(std::string_view text)
{
    // Exactly one line must arrive: empty text or a missing line end fails here, and once the
    // final line end is taken off, a further one inside the text fails as a C0 control.
    if (!text.ends_with('\n'))
        return false;
    text.remove_suffix(1);
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < text.size();) {
        unsigned char lead = at(i);
        // The lead byte alone gives the length: 0x41 gives 1, 0xc3 gives 2, 0xe2 gives 3. A byte
        // from 0x80 to 0xbf cannot start a character and gives 0, which the next check refuses, so
        // the loop can never stand still.
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
        // The length is compared with what is left before any later byte is read, which keeps at(i
        // + k) within the text: 0xe2 0x82 at the end needs three bytes, has two, and is refused.
        if (lead < 0x20 || lead == 0x7f || length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((at(i + k) & 0xc0) != 0x80)
                return false;
        // U+0080 to U+009F are encoded as 0xc2 followed by 0x80 to 0x9f, so 0xc2 0x9b (CSI) fails
        // while 0xc2 0xa0, the first character past the controls, passes.
        if (lead == 0xc2 && at(i + 1) < 0xa0)
            return false;
        // The marks and overrides that reorder or hide what follows
        // (U+061C, U+200B-U+200F, U+2028-U+202E, U+2060-U+206F, U+FEFF).
        const std::string_view character = text.substr(i, length);
        // Entries of three bytes match one character. The two-byte entry 0xe2 0x81 matches all of
        // U+2040 to U+207F, so a new echo case that shows a character from that block unescaped
        // would fail here.
        for (std::string_view prefix : {"\xd8\x9c", "\xe2\x80\x8b", "\xe2\x80\x8c", "\xe2\x80\x8d", "\xe2\x80\x8e",
                                        "\xe2\x80\x8f", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaa", "\xe2\x80\xab",
                                        "\xe2\x80\xac", "\xe2\x80\xad", "\xe2\x80\xae", "\xe2\x81", "\xef\xbb\xbf"})
            if (character.starts_with(prefix))
                return false;
        i += length;
    }
    return true;
}

// A word given to lcd as its only argument, and how the refusal must show it, with the quotes and
// any "..." after them.
struct EchoCase {
    const char* name;
    std::string word;
    std::string shown;
};

// One character short of the 64 that an echoed word may show, so each row chooses what falls on
// the limit. It must stay defined above echoCases, whose rows are built from it when the program
// starts.
const std::string sixtyThree(63, 'a');

const EchoCase echoCases[] = {
    {"CSI encoded as UTF-8",
     "\xc2\x9b"
     "2J\xc2\x9b"
     "5;5HX",
     "\"\\u009b2J\\u009b5;5HX\""},
    {"next line encoded as UTF-8",
     "a\xc2\x85"
     "b",
     "\"a\\u0085b\""},
    {"ESC", "\x1b[2J", "\"\\x1b[2J\""},
    {"a raw CSI byte",
     "\x9b"
     "2J",
     "\"\\x9b2J\""},
    {"bell and delete", "\x07\x7f", "\"\\x07\\x7f\""},
    {"an overlong ESC", "\xc0\x9b", "\"\\xc0\\x9b\""},
    {"a surrogate", "\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},
    {"a sequence cut short", "\xe2\x82", "\"\\xe2\\x82\""},
    {"text in UTF-8", "caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
    {"a right-to-left override",
     "\xe2\x80\xae"
     "gnp.exe",
     "\"\\u202egnp.exe\""},
    {"a right-to-left isolate",
     "a\xe2\x81\xa7"
     "b\xe2\x81\xa9",
     "\"a\\u2067b\\u2069\""},
    {"a zero-width space and a byte-order mark",
     "a\xe2\x80\x8b"
     "b\xef\xbb\xbf",
     "\"a\\u200bb\\ufeff\""},
    {"a line separator",
     "a\xe2\x80\xa8"
     "b",
     "\"a\\u2028b\""},
    {"quotes and backslashes", "say \"hi\\\"", "\"say \\\"hi\\\\\\\"\""},
    {"64 characters", sixtyThree + "b", "\"" + sixtyThree + "b\""},
    {"65 characters", sixtyThree + "bc", "\"" + sixtyThree + "b\"..."},
    {"200 KB", std::string(200 * 1024, 'x'), "\"" + std::string(64, 'x') + "\"..."},
    {"a cut after a whole character", sixtyThree + "\xc3\xa9\xc3\xa9", "\"" + sixtyThree + "\xc3\xa9\"..."},
    {"a cut after a whole escape", sixtyThree + "\x1b\x1b", "\"" + sixtyThree + "\\x1b\"..."},
    {"a cut after a whole encoded control", sixtyThree + "\xc2\x9b\xc2\x9b", "\"" + sixtyThree + "\\u009b\"..."},
};

TEST_F(LcdFileSafetyTest, EchoedArgumentsShowControlsEscapedAndLongOnesCut)
{
    SimulatorEnvironment env{(directory / "state").string(), {}, {}, {}};
    for (const EchoCase& row : echoCases) {
        SCOPED_TRACE(row.name);
        SimulatorResult result = runSimulator({row.word}, env);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "lcd: " + row.shown + notASetting);
        // Checked apart from the expected text, so a row whose `shown` itself held a raw control
        // would still fail.
        EXPECT_TRUE(isInert(result.err)) << result.err;
    }
    // A refused word leaves no state file, lock file or temporary file behind.
    EXPECT_TRUE(namesIn(directory).empty());
}

TEST_F(LcdFileSafetyTest, EchoedPathsShowControlsEscapedAndLongOnesCut)
{
    // A regular file where the paths need a folder: making anything below it fails with "Not a
    // directory", also for root, and the message then names both the path and the folder.
    writeFile(directory / "plain", "x");
    const std::string base = directory.string();
    // Longer than the 255 bytes Linux file systems allow for a name. Paths are cut at 256
    // characters, not 64, and as the path and its folder differ only after that, both are shown
    // with the same beginning.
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
        {"CSI encoded as UTF-8",
         base + "/plain/\xc2\x9b"
                "31m/state",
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
    // Opening /dev/full works but each write to it fails with ENOSPC, which is the error text
    // expected below.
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
    // clang-format off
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
    // clang-format on
    const fs::path state = directory / "state";
    // The rows share one state file and their order matters: the first stores off, the second
    // stores on although its answer is lost, and the rest must leave it on. The refusal goes to
    // standard error alone, so a full standard output adds nothing to its message.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ChildOptions options;
        options.environment = {"LCD_STATE=" + state.string()};
        if (row.toFull)
            options.stdoutPath = "/dev/full";
        ChildOutcome outcome = runLcd(row.args, options);
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.status, row.status);
        EXPECT_EQ(outcome.err, row.err);
        // A state file that cannot be parsed yields an empty value here, which matches no row.
        EXPECT_EQ(stateEntries(readFile(state)).value_or(State{})["cache"], row.cache);
    }
}

TEST_F(LcdFileSafetyTest, WithStandardErrorClosedNothingIsWrittenIntoLcdsFiles)
{
    const fs::path dir = caseDirectory();
    const fs::path state = ownFile(dir);
    // The lock file is the one to watch: opening a file takes the lowest free descriptor, so with
    // 2 closed it could receive the notice meant for standard error.
    const std::string lockPath = state.string() + ".lock";
    // The notice that lcd waits goes to descriptor 2, which without care
    // is the first file lcd opens.
    HeldLock holder(lockPath, LOCK_EX);
    ChildOptions options;
    options.environment = {"LCD_STATE=" + state.string()};
    options.stderrClosed = true;
    // The holder keeps the lock until the test ends, so this run waits out its five seconds and
    // gives up. With standard error closed, the status is the only sign of that.
    ChildOutcome change = runLcd({"cache", "off"}, options);
    EXPECT_TRUE(change.finished);
    EXPECT_EQ(change.status, 1);
    EXPECT_EQ(readFile(lockPath), "");
    EXPECT_EQ(readFile(state), ownText);
}

}  // namespace
