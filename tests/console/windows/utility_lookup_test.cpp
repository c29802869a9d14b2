#include "console/windows/utility_lookup.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(UtilityLookup, TakesTheFirstOfEachDirectoryInWindowsOrderAndRefusesScripts)
{
    using Outcome = UtilityLookup::Outcome;
    const struct {
        const char* name;
        const char* path;
        std::set<std::string> files;
        Outcome outcome;
        const char* found;
    } cases[] = {
        {"a program", "C:\\bin", {"C:\\bin\\lcd.exe"}, Outcome::program, "C:\\bin\\lcd.exe"},
        {".com before .exe", "C:\\bin", {"C:\\bin\\lcd.exe", "C:\\bin\\lcd.com"}, Outcome::program,
         "C:\\bin\\lcd.com"},
        {"a program before a script beside it", "C:\\bin", {"C:\\bin\\lcd.cmd", "C:\\bin\\lcd.exe"},
         Outcome::program, "C:\\bin\\lcd.exe"},
        {"a script in an earlier directory wins, and is refused", "C:\\scripts;C:\\bin",
         {"C:\\scripts\\lcd.cmd", "C:\\bin\\lcd.exe"}, Outcome::script, "C:\\scripts\\lcd.cmd"},
        {"a batch file alike", "C:\\scripts;C:\\bin", {"C:\\scripts\\lcd.bat", "C:\\bin\\lcd.exe"}, Outcome::script,
         "C:\\scripts\\lcd.bat"},
        {"later directories are searched", "C:\\empty;;C:\\bin", {"C:\\bin\\lcd.exe"}, Outcome::program,
         "C:\\bin\\lcd.exe"},
        {"a quoted directory with a semicolon", "\"C:\\a;b\";C:\\bin", {"C:\\a;b\\lcd.exe"}, Outcome::program,
         "C:\\a;b\\lcd.exe"},
        {"a directory ending in a backslash", "C:\\bin\\", {"C:\\bin\\lcd.exe"}, Outcome::program,
         "C:\\bin\\lcd.exe"},
        {"nothing by that name", "C:\\bin", {"C:\\bin\\lcdshell.exe"}, Outcome::missing, ""},
        {"no extension is not a program", "C:\\bin", {"C:\\bin\\lcd"}, Outcome::missing, ""},
        {"an empty PATH", "", {"lcd.exe"}, Outcome::missing, ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const UtilityLookup found =
            findUtility("lcd", row.path, [&](const std::string& path) { return row.files.count(path) > 0; });
        EXPECT_EQ(found.outcome, row.outcome);
        EXPECT_EQ(found.path, row.found);
    }
}
