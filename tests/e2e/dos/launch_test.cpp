// How the DOS shell starts lcd: directly, with the line's words as its
// command tail, so the longest line reaches it whole and nothing typed is
// read as a redirection; through COMMAND.COM only for an lcd that is
// nowhere but as LCD.BAT, and then never with a pipe or a redirection in
// the line; and what a missing lcd costs: a line, and the summary after the
// banner.

#include "e2e/dos/dos_expectations.h"
#include "e2e/dos/dosbox_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace keys;

namespace {

// An lcd that is only a batch file, which runs the simulator from C:\SIM.
DosSetup batchOnly()
{
    DosSetup setup;
    setup.lcdAt = "SIM\\LCD.EXE";
    setup.files = {{"BIN\\LCD.BAT", "@C:\\SIM\\LCD.EXE %1 %2 %3 %4 %5 %6 %7 %8 %9\n"}};
    return setup;
}

// The longest entries, which make lines of 124 characters.
const std::string longestBlinkRate = std::string(55, 'b') + std::string(55, '7');
const std::string longestColourSum = std::string(56, 'c') + std::string(55, '5');

}  // namespace

TEST(DosLaunch, TheLongestLineReachesLcdWhole)
{
    static_assert(sizeof "lcd blinkrate " - 1 + 110 == 124);
    const KeyScript script = chooseItem(6) + typed(longestBlinkRate + "\r") + chooseItem(7) +
                             typed(longestColourSum + "\r") + typed("x") + esc;
    DosSetup setup;
    setup.script = script;
    const DosRun run = runInDosBox(setup);
    EXPECT_EQ(sessionDifferences(run, runHeadless(script)), "");
    EXPECT_EQ(run.lcdLog, "lcd blinkrate " + longestBlinkRate + "\r\nlcd colorsum " + longestColourSum + "\r\n");
}

// Through COMMAND.COM the line follows "/C " in a tail of 126 characters:
// 123 fit, and a longer line is not run rather than cut.
TEST(DosLaunch, ABatchLcdGetsEveryLineThatFitsCommandComWhole)
{
    const std::string fits = longestBlinkRate.substr(1);
    const KeyScript script = chooseItem(6) + typed(fits + "\r") + chooseItem(6) + typed(longestBlinkRate + "\r") + esc;
    DosSetup setup = batchOnly();
    setup.script = script;
    const DosRun run = runInDosBox(setup);
    HeadlessSession expected = runHeadless(script);
    expected.dosLog = "lcd blinkrate " + fits + "\r\n";
    expected.afterBanner =
        "lcdshell: C:\\BIN\\LCD.BAT could not be run (the line is too long for COMMAND.COM); 1 "
        "command was not run: put the simulator's folder first on PATH.\n";
    EXPECT_EQ(sessionDifferences(run, expected), "");
}

// Started directly, lcd gets |, < and > as text; COMMAND.COM would take
// them for a pipe or a redirection, so a batch lcd never gets such a line.
TEST(DosLaunch, AValueIsNeverReadAsARedirection)
{
    const KeyScript script = chooseItem(6) + typed("1>C:\\X.TXT\r") + chooseItem(6) + typed("2|3<4\r");
    {
        SCOPED_TRACE("LCD.EXE");
        DosSetup setup;
        setup.script = script + esc;
        const DosRun run = runInDosBox(setup);
        EXPECT_EQ(sessionDifferences(run, runHeadless(setup.script)), "");
        EXPECT_EQ(run.lcdLog, "lcd blinkrate \"1>C:\\\\X.TXT\"\r\nlcd blinkrate 2|3<4\r\n");
        EXPECT_EQ(run.files.count("C:\\X.TXT"), 0u);
    }
    {
        SCOPED_TRACE("LCD.BAT");
        DosSetup setup = batchOnly();
        setup.script = script + chooseItem(6) + typed("5\r") + esc;
        const DosRun run = runInDosBox(setup);
        HeadlessSession expected = runHeadless(setup.script);
        expected.dosLog = "lcd blinkrate 5\r\n";
        expected.afterBanner =
            "lcdshell: C:\\BIN\\LCD.BAT could not be run (COMMAND.COM would read |, < or > in the line as a pipe or a "
            "redirection); 2 commands were not run: put the simulator's folder first on PATH.\n";
        EXPECT_EQ(sessionDifferences(run, expected), "");
        EXPECT_EQ(run.files.count("C:\\X.TXT"), 0u);
    }
}

TEST(DosLaunch, AMissingLcdIsALineAndASummaryNotAStop)
{
    const KeyScript script = chooseItem(3) + enter + chooseItem(6) + typed("4\r") + KeyScript{down, esc};
    DosSetup setup;
    setup.lcdAt = "";
    setup.script = script;
    const DosRun run = runInDosBox(setup);
    HeadlessSession expected = runHeadless(script);
    expected.dosLog = "";
    expected.afterBanner =
        "lcdshell: lcd was not found on PATH; 4 commands were not run: put the simulator's folder first on PATH.\n";
    EXPECT_EQ(sessionDifferences(run, expected), "");
    EXPECT_EQ(run.exitCode(), 0);
}

TEST(DosLaunch, OptionsAnswerOnStandardOutput)
{
    const struct {
        const char* arguments;
        int exitCode;
        std::vector<std::string> lines;  // what the output holds, in order
    } options[] = {
        {"--version", 0, {"lcdshell 1.0.0\r\n"}},
        {"--bogus", 2, {}},
        // The help's DOS part, and the manual beside the program.
        {"--help",
         0,
         {"usage: lcdshell [OPTION]\r\n", "Display:\r\n  The shell needs a VGA in colour",
          "  COMSPEC  the command interpreter", "Manual: LCDSHELL.TXT, beside LCDSHELL.EXE.\r\n"}},
    };
    for (const auto& option : options) {
        SCOPED_TRACE(option.arguments);
        DosSetup setup;
        setup.arguments = option.arguments;
        setup.trailingEscapes = 0;
        const DosRun run = runInDosBox(setup);
        ASSERT_EQ(run.problem, "");
        EXPECT_EQ(run.exitCode(), option.exitCode);
        std::size_t at = 0;
        for (const std::string& line : option.lines) {
            at = run.output.find(line, at);
            ASSERT_NE(at, std::string::npos) << "\"" << line << "\" in:\n" << run.output;
        }
        if (option.lines.empty())
            EXPECT_EQ(run.output, "");
        else
            EXPECT_TRUE(run.output.ends_with(option.lines.back()));
    }
}
