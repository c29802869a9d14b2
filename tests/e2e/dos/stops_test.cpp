// The DOS shell's stops and its ways out in DOSBox: Ctrl-C and Ctrl-Break
// at a prompt ("*Break*"), and nowhere else; a utility that cannot be
// started for want of memory, or at all; each ending with exit code 0 after
// "Hit any key to return to system", the screen left as it was.

#include "e2e/dos/dos_expectations.h"
#include "e2e/dos/dosbox_session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

using namespace keys;

namespace {

// How much memory LCDSHELL.EXE takes once loaded, in paragraphs: its PSP,
// its image and what its header asks for beyond it.
int shellParagraphs()
{
    std::ifstream in(LCDSHELL_DOS_PROGRAMS "/LCDSHELL.EXE", std::ios::binary);
    const std::string header((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto word = [&](std::size_t at) {
        return static_cast<unsigned char>(header.at(at)) | static_cast<unsigned char>(header.at(at + 1)) << 8;
    };
    const int lastPage = word(2);
    const int fileSize = (word(4) - (lastPage != 0 ? 1 : 0)) * 512 + lastPage;
    return 16 + (fileSize - word(8) * 16 + 15) / 16 + word(10);
}

}  // namespace

TEST(DosShell, BreakAtAPromptStopsAndNowhereElse)
{
    const struct {
        const char* name;
        KeyString key;
    } breaks[] = {
        {"Ctrl-C", ctrlC},
        {"Ctrl-Break", ctrlBreak},
    };
    for (const auto& row : breaks) {
        SCOPED_TRACE(row.name);
        // In the menu and in a panel the key does nothing; at the prompt it
        // stops the shell after one more key.
        const KeyScript script = KeyScript{row.key, down, row.key} + chooseItem(2) + row.key + down + row.key + esc +
                                 chooseItem(6) + typed("12") + row.key + typed("x");
        DosSetup setup;
        setup.script = script;
        const DosRun run = runInDosBox(setup);
        EXPECT_EQ(sessionDifferences(run, runHeadless(script)), "");
        EXPECT_EQ(run.exitCode(), 0);
        ASSERT_TRUE(run.ended);
        EXPECT_NE(run.ended->picture(1, 25).find("? 12*Break*\nHit any key to return to system"), std::string::npos)
            << run.ended->picture(1, 25);
    }
}

TEST(DosShell, AUtilityThatCannotStartStopsTheShell)
{
    const struct {
        const char* name;
        DosSetup setup;
        LaunchResult result;
        const char* message;
    } failures[] = {
        {"no memory left for lcd",
         {.freeParagraphs = shellParagraphs() + 64},
         LaunchResult::outOfMemory,
         "Out of memory"},
        // An lcd that is only LCD.BAT needs COMMAND.COM, here a name that
        // is nowhere.
        {"no command interpreter",
         {.lcdAt = "", .files = {{"BIN\\LCD.BAT", "@echo %1\n"}}, .environment = {{"COMSPEC", "C:\\NONE.COM"}}},
         LaunchResult::cannotStart,
         "Illegal function call"},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        const KeyScript script = chooseItem(6) + typed("3\r") + typed("x");
        DosSetup setup = failure.setup;
        setup.script = script;
        const DosRun run = runInDosBox(setup);
        EXPECT_EQ(sessionDifferences(run, runHeadless(script, failure.result)), "");
        ASSERT_TRUE(run.ended);
        EXPECT_NE(run.ended->picture(1, 25).find(std::string(failure.message) + "\nHit any key to return to system"),
                  std::string::npos)
            << run.ended->picture(1, 25);
        EXPECT_EQ(run.lcdLog, "");
    }
}
