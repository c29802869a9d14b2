/*
 * Feeds launch failures one at a time into a collector and compares the whole text of its summary.
 * Repeats are folded into one line with a count, and each line ends with a line feed, so the
 * summary can be printed as it stands; with no failures it is empty.
 */
#include "console/model/launch_failures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The arguments of one call to note(). The detail is empty except for LaunchFailure::other, where
// it carries the reason shown in brackets.
struct Note {
    LaunchFailure kind;
    const char* subject;
    const char* detail;
};

}  // namespace

// Lines keep the place of their first note, and later repeats only raise the count. Permission
// denied, command script, permission denied gives two lines, the first counting 2. For
// LaunchFailure::other the detail separates lines too: "text file busy" noted first and third
// counts 2, ahead of the symbolic link reason with 1. The wording follows the count, "1 command
// was" but "3 commands were".
TEST(LaunchFailures, OneLinePerKindWithItsCountInTheOrderFirstMet)
{
    const struct {
        const char* name;
        std::vector<Note> notes;
        std::string summary;
    } cases[] = {
        {"nothing failed", {}, ""},
        {"one missing",
         {{LaunchFailure::notFound, "lcd", ""}},
         "lcdshell: lcd was not found on PATH; 1 command was not run: put the simulator's folder first on PATH.\n"},
        {"three missing",
         {{LaunchFailure::notFound, "lcd", ""},
          {LaunchFailure::notFound, "lcd", ""},
          {LaunchFailure::notFound, "lcd", ""}},
         "lcdshell: lcd was not found on PATH; 3 commands were not run: put the simulator's folder first on "
         "PATH.\n"},
        {"two kinds, each counted",
         {{LaunchFailure::permissionDenied, "/opt/lcd", ""},
          {LaunchFailure::commandScript, "C:\\bin\\lcd.bat", ""},
          {LaunchFailure::permissionDenied, "/opt/lcd", ""}},
         "lcdshell: /opt/lcd could not be run (permission denied); 2 commands were not run: make it executable, "
         "or put the simulator's folder first on PATH.\n"
         "lcdshell: C:\\bin\\lcd.bat was not run, as cmd.exe would read the values as commands; 1 command was "
         "not run: put the folder of the simulator's lcd.exe first on PATH.\n"},
        {"other reasons apart",
         {{LaunchFailure::other, "/opt/lcd", "text file busy"},
          {LaunchFailure::other, "/opt/lcd", "too many levels of symbolic links"},
          {LaunchFailure::other, "/opt/lcd", "text file busy"}},
         "lcdshell: /opt/lcd could not be run (text file busy); 2 commands were not run: put the simulator's "
         "folder first on PATH.\n"
         "lcdshell: /opt/lcd could not be run (too many levels of symbolic links); 1 command was not run: put "
         "the simulator's folder first on PATH.\n"},
        {"not a program",
         {{LaunchFailure::cannotExecute, "/opt/lcd", ""}},
         "lcdshell: /opt/lcd is not a program this system can run; 1 command was not run: put the folder of a "
         "simulator built for this system first on PATH.\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        LaunchFailures failures;
        for (const Note& note : row.notes)
            failures.note(note.kind, note.subject, note.detail);
        EXPECT_EQ(failures.summary(), row.summary);
    }
}
