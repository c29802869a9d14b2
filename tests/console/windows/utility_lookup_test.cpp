/*
 * Drives findUtility() with a PATH, a PATHEXT and a callback that answers from a small set of
 * names in place of the disk. Directories are taken in PATH order and, within one, extensions in
 * PATHEXT order. The first match settles the search, even when it is a script and so refused.
 */
#include "console/windows/utility_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

namespace {

// Windows compares file names without regard to case.
std::string lowered(std::string text)
{
    // tolower() is undefined for negative values other than EOF, so the lambda takes its character
    // as unsigned char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

TEST(UtilityLookup, TakesTheFirstOfEachDirectoryInPathExtOrderAndRefusesScripts)
{
    using Outcome = UtilityLookup::Outcome;
    // clang-format off
    const struct {
        const char* name;
        // Empty entries are passed over and do not mean the current directory: an empty PATH does
        // not find "lcd.exe". Quotes around an entry keep its semicolon from splitting it and are
        // dropped from the result.
        const char* path;
        // When unset, .com is tried before .exe, and .exe before .cmd. A list such as
        // ";exe;;.exe;" comes down to .exe alone.
        const char* pathExt;  // empty: PATHEXT unset
        // Names must be in lower case here, since the callback lowers the path it is asked for
        // before looking it up; a capital would never match.
        std::set<std::string> files;
        Outcome outcome;
        // The path as put together, not as stored: PATHEXT's ".EXE" gives C:\bin\lcd.EXE though
        // the set holds lcd.exe. A refused script's path is given too; a missing utility's is
        // empty.
        const char* found;
    } cases[] = {
        {"a program", "C:\\bin", "", {"c:\\bin\\lcd.exe"}, Outcome::program, "C:\\bin\\lcd.exe"},
        {".com before .exe", "C:\\bin", "", {"c:\\bin\\lcd.exe", "c:\\bin\\lcd.com"}, Outcome::program,
         "C:\\bin\\lcd.com"},
        {"a program before a script beside it", "C:\\bin", "", {"c:\\bin\\lcd.cmd", "c:\\bin\\lcd.exe"},
         Outcome::program, "C:\\bin\\lcd.exe"},
        {"a script in an earlier directory wins, and is refused", "C:\\scripts;C:\\bin", "",
         {"c:\\scripts\\lcd.cmd", "c:\\bin\\lcd.exe"}, Outcome::script, "C:\\scripts\\lcd.cmd"},
        {"a batch file alike", "C:\\scripts;C:\\bin", "", {"c:\\scripts\\lcd.bat", "c:\\bin\\lcd.exe"},
         Outcome::script, "C:\\scripts\\lcd.bat"},
        {"later directories are searched", "C:\\empty;;C:\\bin", "", {"c:\\bin\\lcd.exe"}, Outcome::program,
         "C:\\bin\\lcd.exe"},
        {"a quoted directory with a semicolon", "\"C:\\a;b\";C:\\bin", "", {"c:\\a;b\\lcd.exe"}, Outcome::program,
         "C:\\a;b\\lcd.exe"},
        {"a directory ending in a backslash", "C:\\bin\\", "", {"c:\\bin\\lcd.exe"}, Outcome::program,
         "C:\\bin\\lcd.exe"},
        {"nothing by that name", "C:\\bin", "", {"c:\\bin\\lcdshell.exe"}, Outcome::missing, ""},
        {"no extension is not a program", "C:\\bin", "", {"c:\\bin\\lcd"}, Outcome::missing, ""},
        {"an empty PATH", "", "", {"lcd.exe"}, Outcome::missing, ""},
        {"PATHEXT's order: .exe before .com", "C:\\bin", ".EXE;.COM", {"c:\\bin\\lcd.com", "c:\\bin\\lcd.exe"},
         Outcome::program, "C:\\bin\\lcd.EXE"},
        {"PATHEXT putting .cmd first, still refused", "C:\\bin", ".CMD;.EXE", {"c:\\bin\\lcd.cmd", "c:\\bin\\lcd.exe"},
         Outcome::script, "C:\\bin\\lcd.CMD"},
        {"a script PATHEXT leaves out is not found", "C:\\scripts;C:\\bin", ".COM;.EXE",
         {"c:\\scripts\\lcd.cmd", "c:\\bin\\lcd.exe"}, Outcome::program, "C:\\bin\\lcd.EXE"},
        {"a script host's extension is refused as a script", "C:\\bin", ".VBS;.EXE",
         {"c:\\bin\\lcd.vbs", "c:\\bin\\lcd.exe"}, Outcome::script, "C:\\bin\\lcd.VBS"},
        {"PATHEXT's empty entries and entries with no dot are passed over", "C:\\bin", ";exe;;.exe;",
         {"c:\\bin\\lcdexe", "c:\\bin\\lcd.exe"}, Outcome::program, "C:\\bin\\lcd.exe"},
        {"a PATHEXT of only empty entries means the usual order", "C:\\bin", ";;", {"c:\\bin\\lcd.bat"},
         Outcome::script, "C:\\bin\\lcd.bat"},
    };
    // clang-format on
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const UtilityLookup found = findUtility(
            "lcd", row.path, row.pathExt, [&](const std::string& path) { return row.files.count(lowered(path)) > 0; });
        EXPECT_EQ(found.outcome, row.outcome);
        EXPECT_EQ(found.path, row.found);
    }
}
