#include "core/help_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

// lcdshell.exe's --help speaks of the console it runs in, not of a
// terminal's type, signals or job control, which Windows does not have.
TEST(WindowsHelp, SpeaksOfTheConsoleAndOnlyOfIt)
{
    const std::string help = helpText();
    const char* const said[] = {
        "--no-mouse  leave the mouse to the console",
        "QuickEdit",
        "code page",
        "65001",
        "winpty",
        "PATHEXT",
        "lcd.bat",
        "Ctrl-Break",
        "Esc erases the line",
        "Exit status:\n  0 ",
        "\n  1 ",
        "\n  2 ",
        "0xC000013A",
        "lcdshell-manual.txt",
    };
    for (const char* fact : said) {
        SCOPED_TRACE(fact);
        EXPECT_NE(help.find(fact), std::string::npos);
    }
    const char* const unsaid[] = {"TERM", "terminfo", "COLORTERM", "LC_ALL", "Ctrl-Z", "128+", "signal", "man "};
    for (const char* fact : unsaid) {
        SCOPED_TRACE(fact);
        EXPECT_EQ(help.find(fact), std::string::npos);
    }
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 79u) << line;
}
