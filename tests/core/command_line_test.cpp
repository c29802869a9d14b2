#include "core/main_menu.h"
#include "support/child_process.h"
#include "support/picture.h"

#include "version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

ChildOutcome runShell(const Args& args, const char* outputPath = nullptr)
{
    Args argv = {LCDSHELL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildOptions options;
    if (outputPath)
        options.stdoutPath = outputPath;
    return runChild(argv, options);
}

std::string describe(const Args& args, const char* outputPath)
{
    std::string text = "lcdshell";
    for (const std::string& arg : args)
        text += " [" + arg.substr(0, 40) + "]";
    return outputPath ? text + " >" + outputPath : text;
}

const std::string tryHelp = "Try 'lcdshell --help'.\n";

// None of these needs a terminal: the shell answers and exits before it
// looks for one.
TEST(CommandLine, OptionsAnswerAndExitWithTheirStatus)
{
    const std::string helpStart = "usage: lcdshell [OPTION]\n";
    const struct {
        Args args;
        const char* outputPath;
        int status;
        std::string outStart;
        std::string err;
    } cases[] = {
        {{"--help"}, nullptr, 0, helpStart, ""},
        {{"-h"}, nullptr, 0, helpStart, ""},
        {{"--version"}, nullptr, 0, "lcdshell " LCDSHELL_VERSION "\n", ""},
        {{"--bogus"}, nullptr, 2, "", "lcdshell: unrecognized option '--bogus'\n" + tryHelp},
        {{"-x"}, nullptr, 2, "", "lcdshell: unrecognized option '-x'\n" + tryHelp},
        {{"--help=all"}, nullptr, 2, "", "lcdshell: unrecognized option '--help=all'\n" + tryHelp},
        {{"menu"}, nullptr, 2, "", "lcdshell: extra operand 'menu'\n" + tryHelp},
        {{"--help", "extra"}, nullptr, 2, "", "lcdshell: extra operand 'extra'\n" + tryHelp},
        {{"--version", "--help"}, nullptr, 2, "", "lcdshell: extra operand '--help'\n" + tryHelp},
        {{"--no-mouse", "--help"}, nullptr, 0, helpStart, ""},
        {{"--no-mouse", "--no-mouse", "--version"}, nullptr, 0, "lcdshell " LCDSHELL_VERSION "\n", ""},
        {{"--help", "--no-mouse"}, nullptr, 2, "", "lcdshell: extra operand '--no-mouse'\n" + tryHelp},
        {{"--no-mouse", "menu"}, nullptr, 2, "", "lcdshell: extra operand 'menu'\n" + tryHelp},
        {{"--no-mouse=yes"}, nullptr, 2, "", "lcdshell: unrecognized option '--no-mouse=yes'\n" + tryHelp},
        // What is echoed cannot clear the screen or move the cursor.
        {{"-\x1b[2J\x1b[5;5HX"}, nullptr, 2, "", "lcdshell: unrecognized option '-\\x1b[2J\\x1b[5;5HX'\n" + tryHelp},
        {{"\xc2\x9b"
          "2J"},
         nullptr,
         2,
         "",
         "lcdshell: extra operand '\\u009b2J'\n" + tryHelp},
        {{"-" + std::string(10000, 'a')},
         nullptr,
         2,
         "",
         "lcdshell: unrecognized option '-" + std::string(59, 'a') + "...'\n" + tryHelp},
        // A text that could not be written is a failure, said on stderr.
        {{"--help"}, "/dev/full", 1, "", "lcdshell: write error: No space left on device\n"},
        {{"--version"}, "/dev/full", 1, "", "lcdshell: write error: No space left on device\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.args, c.outputPath));
        const ChildOutcome outcome = runShell(c.args, c.outputPath);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.out.substr(0, c.outStart.size()), c.outStart);
        EXPECT_EQ(outcome.out.empty(), c.outStart.empty()) << outcome.out;
        EXPECT_EQ(outcome.err, c.err);
    }
}

TEST(CommandLine, HelpSaysWhatEachScreenAndVariableDoes)
{
    const ChildOutcome help = runShell({"--help"});
    ASSERT_EQ(help.status, 0);
    EXPECT_EQ(runShell({"-h"}).out, help.out);
    // What a user asking for help needs, and once got wrong ("Esc goes back"
    // at a value prompt, where it erases the line).
    const char* const facts[] = {
        "-h, --help",
        "--version",
        "--no-mouse",
        "Ctrl-L",
        "click",
        "Esc erases the line",
        "Enter on an empty line runs",
        "Ctrl-C ends",
        "Esc: close it",
        "PATH ",
        "TERM ",
        "COLORTERM ",
        "LC_ALL, LC_CTYPE, LANG",
        // Where the entry comes from, and which entries are refused.
        "TERMINFO, TERMINFO_DIRS, HOME",
        "vt52",
        // A locale that is not UTF-8 gets the line drawing of the terminal's
        // entry where it has one; ASCII is the last resort.
        "with the terminal's line\n                          drawing where its entry has it, else ASCII",
        "Exit status:\n  0 ",
        "\n  1 ",
        "\n  2 ",
        "128+N",
        "man -l man/lcdshell.1",
        "man-db",
    };
    for (const char* fact : facts) {
        SCOPED_TRACE(fact);
        EXPECT_NE(help.out.find(fact), std::string::npos);
    }
    EXPECT_EQ(help.out.find("goes back"), std::string::npos);
    // It reads on the smallest terminal the shell runs on.
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 79u) << line;
}

// The help and the exit banner give the number of menu items as a word,
// which no build can check: an item added or taken away changes both.
TEST(CommandLine, HelpAndExitBannerCountTheMenusItems)
{
    const char* const words[] = {"zero",   "one",      "two",      "three",   "four",    "five",
                                 "six",    "seven",    "eight",    "nine",    "ten",     "eleven",
                                 "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen"};
    ASSERT_LT(MainMenu::itemCount, static_cast<int>(std::size(words)));
    const std::string count = words[MainMenu::itemCount];
    const auto lowered = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        return text;
    };
    const std::string help = runShell({"--help"}).out;
    EXPECT_NE(help.find(" " + count + " "), std::string::npos) << help;
    const std::string banner = lowered(picture(exitBanner(), 1, 25));
    EXPECT_NE(banner.find(count + " "), std::string::npos) << banner;
}

}  // namespace
