// Where a change of the settings may go: into lcd's own state file, or
// where nothing is yet, through links or not; never into another file, a
// special one, a folder others could change, a neighbour's entry or
// through a lock that is not lcd's, all of which are refused and left as
// they were. And a change that cannot be made says what is at fault.

#include "lcd_file_safety.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using namespace lcdtest;

struct StateCase {
    const char* name;
    // Makes what LCD_STATE is to name inside the case's directory; nothing
    // when this machine cannot make it.
    Planter make;
    bool changed;                    // else refused
    std::string reason;              // refused: what the message says after the path
    fs::path storedIn = {};          // changed: where the change lands, inside the case's directory
    State kept = {};                 // changed: the settings that survive beside it
    bool listable = false;           // refused: only the lock is wrong, so listing still works
    std::optional<uid_t> user = {};  // root runs this one as this user
};

const StateCase stateCases[] = {
    {"nothing there yet", [](const fs::path& dir) { return dir / "state"; }, true, {}, "state", {}},
    {"lcd's own file", [](const fs::path& dir) { return ownFile(dir); }, true, {}, "state", {{"cursor", "half"}}},
    {"an empty file", [](const fs::path& dir) { return textFile(dir, ""); }, true, {}, "state", {}},
    {"lcd's own file with CRLF line ends",
     [](const fs::path& dir) {
         std::string text;
         for (const auto& [key, value] : ownEntries)
             text += key + "=" + value + "\r\n";
         return textFile(dir, text);
     },
     true,
     {},
     "state",
     {{"cursor", "half"}}},
    {"a text file", [](const fs::path& dir) { return textFile(dir, "my notes\n"); }, false,
     "it is not an lcd state file (line 1 is not a setting=value line)"},
    {"a text file starting like a state file",
     [](const fs::path& dir) { return textFile(dir, "cursor=half\nHOME=/root\n"); }, false,
     "it is not an lcd state file (line 2 is not a setting=value line)"},
    {"a binary file", [](const fs::path& dir) { return textFile(dir, std::string("\0\xff\x01=\n\x80garbage", 13)); },
     false, "it is not an lcd state file (line 1 is not a setting=value line)"},
    {"a sparse 100 MB file",
     [](const fs::path& dir) {
         writeFile(dir / "state", "");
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
    {"a symlink to /dev/null", [](const fs::path& dir) { return stateLink(dir, "/dev/null"); }, false,
     "it is a character device, not a regular file"},
    {"a symlink to a file of the kernel's",
     [](const fs::path& dir) -> std::optional<fs::path> {
         if (!fs::exists("/proc/sys/kernel/osrelease"))
             return std::nullopt;
         return stateLink(dir, "/proc/sys/kernel/osrelease");
     },
     false, "it is one of the kernel's files under /proc or /sys, not a regular file"},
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
     false,
     "it cannot be read (Permission denied)",
     {},
     {},
     false,
     otherUser},
    {"a directory",
     [](const fs::path& dir) {
         fs::create_directory(dir / "state");
         return dir / "state";
     },
     false, "it names a directory"},
    {"a path ending in / where nothing is",
     [](const fs::path& dir) { return fs::path((dir / "state").string() + "/"); }, false, "it names a directory"},
    {"a path ending in / after a state file", [](const fs::path& dir) { return fs::path(ownFile(dir).string() + "/"); },
     false, "it names a directory"},
    {"a symlink to lcd's own file",
     [](const fs::path& dir) {
         ownFile(dir, "real");
         return stateLink(dir, "real");
     },
     true,
     {},
     "real",
     {{"cursor", "half"}}},
    {"a symlink into another directory",
     [](const fs::path& dir) {
         fs::create_directory(dir / "sub");
         ownFile(dir / "sub", "real");
         return stateLink(dir, "sub/real");
     },
     true,
     {},
     "sub/real",
     {{"cursor", "half"}}},
    {"a chain of symlinks",
     [](const fs::path& dir) {
         fs::create_directory(dir / "sub");
         ownFile(dir / "sub", "real");
         fs::create_symlink(dir / "sub/real", dir / "sub/link");
         return stateLink(dir, "sub/link");
     },
     true,
     {},
     "sub/real",
     {{"cursor", "half"}}},
    {"a symlink to nothing yet", [](const fs::path& dir) { return stateLink(dir, "real"); }, true, {}, "real", {}},
    {"a symlink to a text file",
     [](const fs::path& dir) {
         writeFile(dir / "notes.txt", "my notes\n");
         return stateLink(dir, "notes.txt");
     },
     false, "it is not an lcd state file (line 1 is not a setting=value line)"},
    {"a symlink loop", [](const fs::path& dir) { return stateLink(dir, "state"); }, false,
     "Too many levels of symbolic links"},
    {"a symlink where the lock goes, to nothing",
     [](const fs::path& dir) {
         fs::create_symlink(dir / "victim", dir / "state.lock");
         return ownFile(dir);
     },
     false,
     "its lock file is a symbolic link",
     {},
     {},
     true},
    {"a symlink where the lock goes, to a file",
     [](const fs::path& dir) {
         writeFile(dir / "victim", "precious\n");
         fs::create_symlink("victim", dir / "state.lock");
         return ownFile(dir);
     },
     false,
     "its lock file is a symbolic link",
     {},
     {},
     true},
    {"a FIFO where the lock goes",
     [](const fs::path& dir) {
         EXPECT_EQ(::mkfifo((dir / "state.lock").c_str(), 0600), 0);
         return ownFile(dir);
     },
     false,
     "its lock file is not a regular file",
     {},
     {},
     true},
    {"a planted folder holding a link to the user's login file",
     [](const fs::path& dir) -> std::optional<fs::path> {
         if (!sharedCase(dir, 01777))
             return std::nullopt;
         fs::create_directories(dir / "home");
         give(dir / "home", victim, victim);
         fs::create_directories(dir / "pub/lcd");
         setMode(dir / "pub/lcd", 0777);
         give(dir / "pub/lcd", neighbour, neighbour);
         fs::create_symlink(dir / "home/.bash_login", dir / "pub/lcd/state");
         give(dir / "pub/lcd/state", neighbour, neighbour);
         return dir / "pub/lcd/state";
     },
     false,
     notOwned("pub/lcd", neighbour),
     {},
     {},
     false,
     victim},
    {"a neighbour's link to nothing in a sticky folder",
     [](const fs::path& dir) -> std::optional<fs::path> {
         if (!sharedCase(dir, 01777))
             return std::nullopt;
         fs::create_symlink(dir / "victims-file", dir / "state");
         give(dir / "state", neighbour, neighbour);
         return dir / "state";
     },
     false,
     notYours("state", neighbour),
     {},
     {},
     false,
     victim},
    {"a neighbour's state file in a sticky folder",
     [](const fs::path& dir) -> std::optional<fs::path> {
         if (!sharedCase(dir, 01777))
             return std::nullopt;
         give(ownFile(dir), neighbour, neighbour);
         setMode(dir / "state", 0666);
         return dir / "state";
     },
     false,
     notYours("state", neighbour),
     {},
     {},
     false,
     victim},
    {"a neighbour's lock in a sticky folder",
     [](const fs::path& dir) -> std::optional<fs::path> {
         if (!sharedCase(dir, 01777))
             return std::nullopt;
         give(ownFile(dir), victim, victim);
         writeFile(dir / "state.lock", "");
         setMode(dir / "state.lock", 0666);
         give(dir / "state.lock", neighbour, neighbour);
         return dir / "state";
     },
     false,
     notYours("state.lock", neighbour),
     {},
     {},
     true,
     victim},
    {"the user's own link to nothing yet in a sticky folder",
     [](const fs::path& dir) -> std::optional<fs::path> {
         if (!sharedCase(dir, 01777))
             return std::nullopt;
         fs::create_symlink("real", dir / "state");
         give(dir / "state", victim, victim);
         return dir / "state";
     },
     true,
     {},
     "real",
     {},
     false,
     victim},
    {"a folder everyone may write to that is not sticky",
     [](const fs::path& dir) {
         fs::create_directory(dir / "open");
         setMode(dir / "open", 0777);
         return ownFile(dir / "open");
     },
     false,
     "the folder {dir}/open (owner " + userCalled(::geteuid()) + ") lets everyone write to it and is not sticky" +
         otherFile},
    {"a folder shared with a group, of another owner",
     [](const fs::path& dir) -> std::optional<fs::path> {
         if (!sharedCase(dir, 0755))
             return std::nullopt;
         fs::create_directory(dir / "shared");
         give(dir / "shared", neighbour, victim);
         setMode(dir / "shared", 02770);
         give(ownFile(dir / "shared"), neighbour, victim);
         setMode(dir / "shared/state", 0660);
         writeFile(dir / "shared/state.lock", "");
         give(dir / "shared/state.lock", neighbour, neighbour);
         setMode(dir / "shared/state.lock", 0600);
         return dir / "shared/state";
     },
     false,
     notOwned("shared", neighbour),
     {},
     {},
     false,
     victim},
    {"the user's folder that another group may write to",
     [](const fs::path& dir) -> std::optional<fs::path> {
         if (!sharedCase(dir, 0755))
             return std::nullopt;
         fs::create_directory(dir / "team");
         give(dir / "team", victim, neighbour);
         setMode(dir / "team", 02770);
         give(ownFile(dir / "team"), victim, victim);
         return dir / "team/state";
     },
     false,
     "the folder {dir}/team (owner " + userCalled(victim) + ") lets the group " + groupCalled(neighbour) +
         " write to it and is not sticky" + otherFile,
     {},
     {},
     false,
     victim},
};

TEST_F(LcdFileSafetyTest, ChangesGoOnlyIntoLcdsOwnStateFile)
{
    for (const StateCase& row : stateCases) {
        SCOPED_TRACE(row.name);
        const std::optional<Planted> planted = plant(row.name, row.make);
        if (!planted)
            continue;
        const fs::path& dir = planted->dir;
        const fs::path& state = planted->path;
        const std::optional<uid_t> user = isRoot() ? row.user : std::nullopt;
        const std::string reason = withDirectory(row.reason, dir);
        const bool wasLink = fs::is_symlink(state);
        const auto before = snapshot(dir);

        ChildOutcome change = lcd({"cache", "off"}, state.string(), {}, user);
        ChildOutcome listing = lcd({}, state.string(), {}, user);
        EXPECT_TRUE(change.finished);
        EXPECT_TRUE(listing.finished);
        if (row.changed) {
            EXPECT_EQ(change.status, 0);
            EXPECT_EQ(change.out, "Cache: off\n");
            EXPECT_EQ(change.err, "");
            const State expected = withEntries(withEntries(defaultState, row.kept), {{"cache", "off"}});
            EXPECT_EQ(stateEntries(readFile(dir / row.storedIn)), expected);
            EXPECT_EQ(fs::is_symlink(state), wasLink);
            EXPECT_EQ(listing.status, 0);
            EXPECT_NE(listing.out.find("Cache: off\n"), std::string::npos) << listing.out;
        } else {
            EXPECT_EQ(change.status, 1);
            EXPECT_EQ(change.out, "");
            EXPECT_EQ(change.err, "lcd: cannot save the settings in " + state.string() + ": " + reason + "\n");
            EXPECT_EQ(snapshot(dir), before);
            if (row.listable) {
                EXPECT_EQ(listing.status, 0);
                EXPECT_NE(listing.out.find("Cursor: half\n"), std::string::npos) << listing.out;
            } else {
                EXPECT_EQ(listing.status, 1);
                EXPECT_EQ(listing.out, "");
                EXPECT_EQ(listing.err, "lcd: cannot read the settings in " + state.string() + ": " + reason + "\n");
            }
        }
        EXPECT_FALSE(hasTemporaryFile(dir));
    }
}

struct FailedChangeCase {
    const char* name;
    // Makes what LCD_STATE is to name inside the case's directory; nothing
    // when this machine cannot make it.
    Planter make;
    std::string reason;              // what the message says after the path; "{dir}" is the case's directory
    std::optional<uid_t> user = {};  // root runs this one as this user
};

const FailedChangeCase failedChangeCases[] = {
    {"a folder lcd may not make",
     [](const fs::path& dir) {
         if (isRoot()) {
             setMode(dir.parent_path(), 0711);
             give(dir, otherUser, otherUser);
         }
         setMode(dir, 0555);
         return dir / "sub/state";
     },
     "cannot make the folder {dir}/sub (Permission denied)", otherUser},
    {"a link into a folder that does not exist", [](const fs::path& dir) { return stateLink(dir, dir / "gone/state"); },
     "the folder {dir}/gone does not exist"},
    {"a folder lcd would make inside a neighbour's",
     [](const fs::path& dir) -> std::optional<fs::path> {
         if (!sharedCase(dir, 0755))
             return std::nullopt;
         fs::create_directory(dir / "pub");
         give(dir / "pub", neighbour, neighbour);
         setMode(dir / "pub", 0777);
         return dir / "pub/lcd/state";
     },
     notOwned("pub", neighbour), victim},
};

TEST_F(LcdFileSafetyTest, AChangeThatCannotBeMadeNamesThePathAtFaultAndItsReason)
{
    for (const FailedChangeCase& row : failedChangeCases) {
        SCOPED_TRACE(row.name);
        const std::optional<Planted> planted = plant(row.name, row.make);
        if (!planted)
            continue;
        const fs::path& dir = planted->dir;
        const fs::path& state = planted->path;
        const auto before = snapshot(dir);
        ChildOutcome change = lcd({"cache", "off"}, state.string(), {}, isRoot() ? row.user : std::nullopt);
        EXPECT_TRUE(change.finished);
        EXPECT_EQ(change.status, 1);
        EXPECT_EQ(change.out, "");
        EXPECT_EQ(change.err,
                  "lcd: cannot save the settings in " + state.string() + ": " + withDirectory(row.reason, dir) + "\n");
        EXPECT_EQ(snapshot(dir), before);
        setMode(dir, 0755);
    }
}

}  // namespace
