// What the simulator does with files that are not its own, special files,
// control characters in what it echoes, and a standard output it cannot
// write: the user's data is never lost and a run never hangs.

#include "lcd_simulator.h"
#include "lcd_test_support.h"
#include "state_file_steps.h"
#include "state_files.h"

#include "version.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <iostream>
#include <thread>

#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>

namespace {

using namespace lcdtest;

// Joins the entries as setting=value lines in the order State iterates them, each ended by "\n".
// The result is what readText gives for a file written from it, so tests can compare the two
// directly. An empty State gives an empty string.
std::string stateText(const State& entries)
{
    std::string text;
    for (const auto& [key, value] : entries)
        text += key + "=" + value + "\n";
    return text;
}

// Takes `state` by value, so the caller's copy, often defaultState or ownEntries, stays as it was.
// A key in both takes the value from `changes` and a key only in `changes` is added. Calls nest to
// build an expected state in layers, the outermost change winning.
State withEntries(State state, const State& changes)
{
    for (const auto& [key, value] : changes)
        state[key] = value;
    return state;
}

// A state file as lcd writes it, with one setting away from its default so
// that a file replaced with defaults shows.
const State ownEntries = withEntries(defaultState, {{"cursor", "half"}});
// Depends on ownEntries standing above it: namespace-scope objects in one source file are
// initialised in the order they are defined, and the case tables below use this text in turn.
const std::string ownText = stateText(ownEntries);

// Uses the effective user id, the one file permission checks go by. Root can give files away and
// run lcd as another user, but it also ignores permission bits, so cases about denied access must
// hand root's run to an ordinary user.
bool isRoot()
{
    return ::geteuid() == 0;
}

// Binding a Unix socket to a path creates the socket file, and closing the descriptor does not
// remove it. What stays behind is a path of type socket that nobody listens on, which is what the
// cases need. False means the file could not be made.
bool makeSocket(const fs::path& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.string().size() >= sizeof address.sun_path)
        return false;
    // The size test above leaves room for the terminating NUL that strcpy also writes: a path as
    // long as sun_path itself is already turned away.
    std::strcpy(address.sun_path, path.c_str());
    bool made = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return made;
}

// Goes by the ".tmp-" infix in the last path component, so it finds a leftover of a state file
// under whatever name, such as "state.tmp-" or "real.tmp-" followed by more. Tests whose folder
// holds such files from the start compare the names instead.
bool hasTemporaryFile(const fs::path& directory)
{
    for (const fs::path& path : entriesBelow(directory))
        if (path.filename().string().find(".tmp-") != std::string::npos)
            return true;
    return false;
}

// Fixture for the whole suite. Cases of one test share `directory` and get numbered folders below
// it, so what one case leaves behind does not enter the snapshot of the next. `elsewhere` takes
// files that must exist during a case without showing in its folder.
class LcdFileSafetyTest : public ::testing::Test {
protected:
    // A fresh directory for each case, so each snapshot holds only its own.
    fs::path caseDirectory()
    {
        // The counter is raised before use, so the first case gets "case-1". The parent of each
        // case folder is the fixture's `directory`, which is why helpers open dir.parent_path()
        // when another user has to get in.
        fs::path dir = directory.path / ("case-" + std::to_string(++cases));
        fs::create_directory(dir);
        return dir;
    }

    // Runs the real program with LCD_STATE set, as `user` if one is given. An empty `log` leaves
    // LCD_LOG out of the environment list instead of passing it empty. Tests that need more, such
    // as limits, held locks or a closed stream, fill in ProgramOptions and call runLcd themselves.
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

// One row of the table below. `changed` picks which of the later fields count: storedIn and kept
// for a change that goes through, reason and listable for a refusal. Rows are filled by position,
// so one that sets `user` must write out the fields before it, as in `{}, {}, false, victim`.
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
    std::optional<uid_t> user = {};  // root runs this one as this user
};

// Writes a valid state file with cursor=half and returns its path, so a row can build and return
// it in one expression. Rows with links use another name for the target, such as "real", and keep
// "state" for the link.
fs::path ownFile(const fs::path& dir, const char* name = "state")
{
    writeText(dir / name, ownText);
    return dir / name;
}

// A symbolic link named "state" to `target`.
fs::path stateLink(const fs::path& dir, const fs::path& target)
{
    // The target is stored as given and not resolved here. "real" is therefore looked up from the
    // folder holding the link, a missing target is allowed, and the target "state" makes a link
    // that leads to itself.
    fs::create_symlink(target, dir / "state");
    return dir / "state";
}

// Takes a std::string so that text with NUL bytes arrives whole; the binary row passes an explicit
// length of 13 for that reason, since a plain literal would end at its first byte.
fs::path textFile(const fs::path& dir, const std::string& text)
{
    writeText(dir / "state", text);
    return dir / "state";
}

// A neighbour who plants files where others keep theirs, and the user who
// runs lcd there; no account needs to exist for either.
const uid_t neighbour = 4242;
// Both numbers serve as user and as group ids. They must differ from each other and from root,
// because the expected refusals rest on who owns a folder or an entry.
const uid_t victim = 4343;

// Gives the name that lcd's messages are expected to show: the account name if this machine has
// one for the id, else for example "uid 4242". Looking it up keeps the expected text right on a
// machine where the number happens to be taken. The name is copied because getpwuid may reuse its
// storage on the next call.
std::string userCalled(uid_t user)
{
    const passwd* entry = ::getpwuid(user);
    return entry != nullptr ? std::string(entry->pw_name) : "uid " + std::to_string(user);
}

// The counterpart for groups, giving for example "gid 4242" when no group has the number. `struct`
// must be written out here because the parameter `group` hides the type of the same name.
std::string groupCalled(gid_t group)
{
    const struct group* entry = ::getgrgid(group);
    return entry != nullptr ? std::string(entry->gr_name) : "gid " + std::to_string(group);
}

// Gives `path` (a link itself, not what it names) to `user` and its group.
void give(const fs::path& path, uid_t user, gid_t group)
{
    // lchown changes the link itself. chown would follow it and change the target's owner, or fail
    // where the target does not exist, as with the planted links below that lead to nothing.
    EXPECT_EQ(::lchown(path.c_str(), user, group), 0) << path;
}

// chmod sets exactly these bits, whereas the mode of a newly made file or folder is first reduced
// by the umask. Cases that depend on a group or others being able to write therefore set the mode
// afterwards. On a symbolic link it changes the target.
void setMode(const fs::path& path, mode_t mode)
{
    EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// Lets another user reach the case's directory; nothing when this run
// cannot give files away, which needs root.
std::optional<fs::path> sharedCase(const fs::path& dir, mode_t mode)
{
    // Without root the case cannot be built, and the row passes the empty result on so that the
    // test prints a note and leaves it out.
    if (!isRoot())
        return std::nullopt;
    // Search permission alone on the fixture's directory: another user can pass through it to the
    // case folder but cannot list it. Without this lcd would fail on the way and not for the
    // reason under test.
    setMode(dir.parent_path(), 0711);
    // With 01777 the case folder behaves like /tmp: anyone may add entries, but only an entry's
    // owner, the folder's owner or root may remove or rename it. With 0755 it is an ordinary
    // folder that others can read.
    setMode(dir, mode);
    return dir;
}

// The reasons a hostile folder or entry is refused with; "{dir}" stands
// for the case's directory.
const std::string otherFile = ", so others could put their own file in its place";

// The refusal for a folder owned by someone other than the user or root. `folder` is relative to
// the case folder. The tables are built before any case folder exists, hence the placeholder,
// which withDirectory fills in when the row runs.
std::string notOwned(const std::string& folder, uid_t owner)
{
    return "the folder {dir}/" + folder + " belongs to " + userCalled(owner) + ", not to you or root" + otherFile;
}

// The refusal for an entry, be it a state file, a lock, a log or a link, that belongs to someone
// else in a folder where others may add files. The folder itself passes in those cases, so the
// message names the entry.
std::string notYours(const std::string& entry, uid_t owner)
{
    return "{dir}/" + entry + " belongs to " + userCalled(owner) +
           ", not to you, in a folder where anyone may add files";
}

// Replaces each "{dir}" (5 characters) by the case folder's path and returns text without the
// placeholder unchanged. The search starts from the beginning each time, so the path put in must
// not itself contain "{dir}", or the loop would not end.
std::string withDirectory(std::string text, const fs::path& dir)
{
    for (std::size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}"))
        text.replace(at, 5, dir.string());
    return text;
}

// Each row builds one kind of thing that LCD_STATE may name. The first rows are files lcd may
// change, then come wrong content, wrong file types, links, lock files, and last folders and
// entries that belong to other users or are open to them.
const StateCase stateCases[] = {
    {"nothing there yet", [](const fs::path& dir) { return dir / "state"; }, true, {}, "state", {}},
    {"lcd's own file", [](const fs::path& dir) { return ownFile(dir); }, true, {}, "state", {{"cursor", "half"}}},
    {"an empty file", [](const fs::path& dir) { return textFile(dir, ""); }, true, {}, "state", {}},
    {"lcd's own file with CRLF line ends",
     [](const fs::path& dir) {
         // The same settings as ownText with "\r\n" ends. That cursor=half must survive shows the
         // carriage return is not taken as part of the value.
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
         // Growing an empty file leaves a hole, so the 100 MiB size costs hardly any disk space.
         // It reads as NUL bytes, which are no setting lines either, yet the expected reason is
         // the size, so the size has to be judged before the content.
         writeText(dir / "state", "");
         fs::resize_file(dir / "state", 100 * 1024 * 1024);
         return dir / "state";
     },
     false, "it is larger than 64 KiB, too large for an lcd state file"},
    {"over 64 KiB of state lines",
     [](const fs::path& dir) {
         // Adds whole copies of ownText until the text is longer than 65536 bytes, overshooting by
         // at most one copy. Each line is valid on its own, so the size is the one thing left to
         // refuse.
         std::string text;
         while (text.size() <= 64 * 1024)
             text += ownText;
         return textFile(dir, text);
     },
     false, "it is larger than 64 KiB, too large for an lcd state file"},
    {"a FIFO",
     [](const fs::path& dir) {
         // Opening a FIFO for reading blocks until a writer turns up, and none does here. Should
         // lcd open it in the plain way, the run would hang and `finished` would show it.
         EXPECT_EQ(::mkfifo((dir / "state").c_str(), 0600), 0);
         return dir / "state";
     },
     false, "it is a FIFO, not a regular file"},
    {"a socket",
     [](const fs::path& dir) -> std::optional<fs::path> {
         // The short name leaves more of sun_path for the temporary directory's own path. If the
         // path is still too long, the row is left out.
         if (!makeSocket(dir / "s"))
             return std::nullopt;
         return dir / "s";
     },
     false, "it is a socket, not a regular file"},
    {"a character device",
     [](const fs::path& dir) -> std::optional<fs::path> {
         // Making a device node needs a privilege that ordinary users, and root in some
         // containers, lack. The row after this one covers the same message through a link to
         // /dev/null, which needs no privilege.
         if (::mknod((dir / "state").c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0)
             return std::nullopt;
         return dir / "state";
     },
     false, "it is a character device, not a regular file"},
    {"a symlink to /dev/null", [](const fs::path& dir) { return stateLink(dir, "/dev/null"); }, false,
     "it is a character device, not a regular file"},
    {"a symlink to a file of the kernel's",
     [](const fs::path& dir) -> std::optional<fs::path> {
         // Files under /proc/sys report themselves as regular files, so a check of the file type
         // alone would let this one through. The row expects lcd to tell them apart by where they
         // live.
         if (!fs::exists("/proc/sys/kernel/osrelease"))
             return std::nullopt;
         return stateLink(dir, "/proc/sys/kernel/osrelease");
     },
     false, "it is one of the kernel's files under /proc or /sys, not a regular file"},
    {"a file lcd cannot read",
     [](const fs::path& dir) {
         // Mode 0200 lets the owner write but not read. Root would read the file regardless, so
         // root's run uses `otherUser`, who must then own both the folder and the file: otherwise
         // the owner would be the reason for a refusal, not the failed read.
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
         // The change must land in "real" while "state" stays a link. Replacing the link itself by
         // a new file would leave the settings in "real" out of date, and the test checks both
         // sides.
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
         // Resolves state -> sub/link -> sub/real. The first link is relative and the second
         // absolute, so both forms have to be followed, and the new file has to be made in "sub",
         // next to the final target.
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
         writeText(dir / "notes.txt", "my notes\n");
         return stateLink(dir, "notes.txt");
     },
     false, "it is not an lcd state file (line 1 is not a setting=value line)"},
    {"a symlink loop", [](const fs::path& dir) { return stateLink(dir, "state"); }, false,
     "Too many levels of symbolic links"},
    {"a symlink where the lock goes, to nothing",
     [](const fs::path& dir) {
         // The link's target does not exist, so opening the lock through the link with creation
         // allowed would make a file called "victim". The snapshot comparison in the test would
         // show that new name.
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
         // Here the target exists and has content, so a lock opened through the link would touch a
         // file that is not lcd's. The row is listable: settings can still be shown without the
         // lock, while a change is refused.
         writeText(dir / "victim", "precious\n");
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
         // The user owns "home" and could create files in it. A state file written through the
         // planted link would therefore succeed as far as permissions go and become the user's
         // .bash_login. What must stop it is the owner of "pub/lcd", the folder that holds the
         // link.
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
         // The case folder belongs to the user running the test and is sticky, so it passes the
         // folder check. The link is the neighbour's, and following it would create "victims-file"
         // with the user's rights, so the entry has to be refused by its owner.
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
         // The content is a valid state file and mode 0666 lets the user read and write it, so
         // neither format nor permission gives a reason to refuse. Ownership is what is left.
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
         // The state file is the user's own and only the lock is the neighbour's. Whoever owns the
         // lock file could hold it or swap it, so a change is refused, but the row is listable and
         // the settings must still be shown.
         give(ownFile(dir), victim, victim);
         writeText(dir / "state.lock", "");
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
         // The same sticky folder as in the rows above, with the link now owned by the user who
         // runs lcd. It has to be followed, and "real" made beside it, which shows that the
         // refusals depend on the owner and not on links or sticky folders as such.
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
         // The folder belongs to the user running the test, yet without the sticky bit anyone
         // could rename or replace the entries in it, so ownership is not enough. No file is given
         // away here, so the row also runs without root.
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
         // The folder's group is the user's and may write, so permissions would allow a change.
         // The lock is the neighbour's with mode 0600, which the user could not open, yet the
         // expected reason is the folder's owner: the folder is judged before the lock is tried.
         fs::create_directory(dir / "shared");
         give(dir / "shared", neighbour, victim);
         setMode(dir / "shared", 02770);
         give(ownFile(dir / "shared"), neighbour, victim);
         setMode(dir / "shared/state", 0660);
         writeText(dir / "shared/state.lock", "");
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
         // The user owns the folder and the file in it, but members of group 4242 may write to the
         // folder and so replace the file. The message has to name that group.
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

// For each row the thing is built, a snapshot taken, then a change and a listing are run against
// it. Accepted rows are checked by the stored settings, refused rows by the message and by a case
// folder that equals its snapshot after both runs.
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
        // Only root can run lcd as someone else. Rows that depend on a foreign owner are left out
        // before this point when the test does not run as root, and the remaining ones run as the
        // current user.
        const std::optional<uid_t> user = isRoot() ? row.user : std::nullopt;
        const std::string reason = withDirectory(row.reason, dir);
        // Taken before lcd runs, to be compared afterwards: replacing a file by renaming over the
        // link's own name would turn the link into a regular file.
        const bool wasLink = fs::is_symlink(*state);
        const auto before = snapshot(dir);

        // The change runs first so that the listing can confirm it in a second process: it must
        // show "Cache: off" in accepted rows. In refused rows both have to fail alike, apart from
        // those marked listable.
        ProgramOutcome change = lcd({"cache", "off"}, state->string(), {}, user);
        ProgramOutcome listing = lcd({}, state->string(), {}, user);
        EXPECT_TRUE(change.finished);
        EXPECT_TRUE(listing.finished);
        if (row.changed) {
            EXPECT_EQ(change.exitStatus, 0);
            EXPECT_EQ(change.out, "Cache: off\n");
            EXPECT_EQ(change.err, "");
            // Built in three layers: the defaults, what the file held before, then the change. For
            // lcd's own file that is the defaults with cursor=half and cache=off; for an empty
            // file the defaults with cache=off alone.
            const State expected = withEntries(withEntries(defaultState, row.kept), {{"cache", "off"}});
            EXPECT_EQ(stateEntries(readText(dir / row.storedIn)), expected);
            EXPECT_EQ(fs::is_symlink(*state), wasLink);
            EXPECT_EQ(listing.exitStatus, 0);
            EXPECT_NE(listing.out.find("Cache: off\n"), std::string::npos) << listing.out;
        } else {
            EXPECT_EQ(change.exitStatus, 1);
            EXPECT_EQ(change.out, "");
            EXPECT_EQ(change.err, "lcd: cannot save the settings in " + state->string() + ": " + reason + "\n");
            // Compared after both runs, so neither the refused change nor the listing may have
            // added, removed or altered an entry, a lock file included.
            EXPECT_EQ(snapshot(dir), before);
            if (row.listable) {
                EXPECT_EQ(listing.exitStatus, 0);
                EXPECT_NE(listing.out.find("Cursor: half\n"), std::string::npos) << listing.out;
            } else {
                EXPECT_EQ(listing.exitStatus, 1);
                EXPECT_EQ(listing.out, "");
                EXPECT_EQ(listing.err, "lcd: cannot read the settings in " + state->string() + ": " + reason + "\n");
            }
        }
        EXPECT_FALSE(hasTemporaryFile(dir));
    }
}

// The accounts of a machine where the neighbour and the user may share a
// group without either being listed in it: a primary group is given in
// the password database alone, as Debian's USERGROUPS=no makes every
// user's `users`.
const std::string accountsPasswd =
    "root:x:0:0:root:/root:/bin/sh\n"
    "neighbour:x:4242:100::/nonexistent:/bin/sh\n"
    "victim:x:4343:4343::/nonexistent:/bin/sh\n"
    "loner:x:4444:4444::/nonexistent:/bin/sh\n"
    "member:x:4545:100::/nonexistent:/bin/sh\n";
// The last field lists members. Group 4444 has `neighbour` in that list. Group 100 lists nobody,
// yet it is the primary group of both `neighbour` and `member` in the accounts above. Group 4343
// belongs to `victim` alone in both places. The three cases below use one of these each.
const std::string accountsGroup =
    "root:x:0:\n"
    "users:x:100:\n"
    "victim:x:4343:\n"
    "loner:x:4444:neighbour\n";

// A folder of mode 0775 is writable by its group. Whether that matters depends on who can be in
// the group, so lcd has to look at both the group's member list and the primary groups in the
// password database.
TEST_F(LcdFileSafetyTest, AFolderOpenToAGroupIsTakenAsPrivateOnlyWhenNobodyElseCanBeInIt)
{
    if (!isRoot())
        GTEST_SKIP() << "giving folders away and a database of accounts of its own need root";
    const std::string refused = " write to it and is not sticky" + otherFile;
    const struct {
        const char* name;
        uid_t user;
        gid_t group;
        std::string reason;  // empty when the folder is taken as private
    } cases[] = {
        {"the user's own group, nobody else's", victim, 4343, ""},
        {"a primary group that another account has too", 4545, 100, "lets the group users"},
        {"the user's group with another member", 4444, 4444, "lets the group loner"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const fs::path dir = caseDirectory();
        // The result can be ignored, as the test has already been skipped unless it runs as root.
        sharedCase(dir, 0755);
        fs::create_directory(dir / "team");
        give(dir / "team", row.user, row.group);
        setMode(dir / "team", 0775);
        give(ownFile(dir / "team"), row.user, row.group);
        const auto before = snapshot(dir);
        ProgramOptions options;
        options.environment = {"LCD_STATE=" + (dir / "team/state").string()};
        options.user = row.user;
        // Gives lcd the account files above in place of the machine's, so that the outcome does
        // not depend on who has an account here.
        options.accounts = Accounts{accountsPasswd, accountsGroup};
        ProgramOutcome change = runLcd({"cache", "off"}, options);
        EXPECT_TRUE(change.finished);
        if (row.reason.empty()) {
            EXPECT_EQ(change.exitStatus, 0) << change.err;
            EXPECT_EQ(stateEntries(readText(dir / "team/state")), withEntries(ownEntries, {{"cache", "off"}}));
        } else {
            // Only the two refused rows get here: user 4545 is `member` and 4444 is `loner` in the
            // accounts given. The names come from those accounts, so userCalled, which asks the
            // machine's own database, would not do.
            const std::string owner = row.user == 4545 ? "member" : "loner";
            EXPECT_EQ(change.exitStatus, 1);
            EXPECT_EQ(change.err, "lcd: cannot save the settings in " + (dir / "team/state").string() +
                                      ": the folder " + (dir / "team").string() + " (owner " + owner + ") " +
                                      row.reason + refused + "\n");
            EXPECT_EQ(snapshot(dir), before);
        }
    }
}

// Places a link in the middle of the state path, as the folder named by one of three variables.
// The folder behind it belongs to the user and holds a valid state file, so the owner of the link
// is the one thing that separates the refused rows from the last one.
TEST_F(LcdFileSafetyTest, ALinkSomeoneElsePlantedAsAFolderOnTheWayIsNeverFollowed)
{
    if (!isRoot())
        GTEST_SKIP() << "planting another user's links needs root";
    // The link leads to a folder that passes every check, the user's own:
    // whoever may flip it between that folder and one of their own would
    // win the race with any check that looks the path up again.
    const struct {
        const char* name;
        mode_t mode;  // of the folder where the neighbour plants the link
        gid_t group;
        const char* link;      // its name there
        const char* folder;    // what the link leads to, below the user's folder
        std::string variable;  // "{dir}" is the case's directory
        const char* state;     // the state path it gives, below the case's
        bool followed;
    } cases[] = {
        {"XDG_STATE_HOME", 01777, 0, "xdg", "", "XDG_STATE_HOME={dir}/xdg", "xdg/lcd/state", false},
        {"HOME", 01777, 0, "home-4343", "", "HOME={dir}/home-4343", "home-4343/.local/state/lcd/state", false},
        {"LCD_STATE", 01777, 0, "lcd-4343", "lcd", "LCD_STATE={dir}/lcd-4343/state", "lcd-4343/state", false},
        {"a sticky folder only a group may write to", 01770, victim, "lcd-4343", "lcd",
         "LCD_STATE={dir}/lcd-4343/state", "lcd-4343/state", false},
        {"the user's own link", 01777, 0, "lcd-4343", "lcd", "LCD_STATE={dir}/lcd-4343/state", "lcd-4343/state", true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const fs::path dir = caseDirectory();
        sharedCase(dir, row.mode);
        // Owned by root, so the folder itself passes the owner check. In the 01770 row the group
        // is the user's, which lets the user in although others have no access; the remaining rows
        // use group 0 and are open to everyone.
        give(dir, 0, row.group);
        // The user's folder, as lcd would make it.
        const fs::path mine = dir / "mine";
        // Both layouts are made below the target, so whichever variable a row sets, its path ends
        // at a real state file. An empty `folder` makes the target "mine" itself.
        fs::create_directories(mine / row.folder / ".local/state/lcd");
        fs::create_directories(mine / row.folder / "lcd");
        ownFile(mine / row.folder / "lcd");
        ownFile(mine / row.folder / ".local/state/lcd");
        // The entries below "mine" are given away here and the folder itself right after, so
        // nothing in the path behind the link has a foreign owner that could cause a refusal of
        // its own.
        for (const fs::path& path : entriesBelow(mine))
            give(path, victim, victim);
        give(mine, victim, victim);
        setMode(mine, 0700);
        fs::create_symlink(mine / row.folder, dir / row.link);
        // The "LCD_STATE" row and the last one agree in mode, path and target and differ in this
        // owner alone, so the pair shows what decides between following and refusing.
        if (row.followed)
            give(dir / row.link, victim, victim);
        else
            give(dir / row.link, neighbour, neighbour);
        const std::string state = (dir / row.state).string();
        const auto before = snapshot(dir);

        ProgramOptions options;
        options.environment = {withDirectory(row.variable, dir)};
        options.user = victim;
        // The files made above hold cursor=half, so a listing that shows "Cursor: full" proves
        // that the change went through the link and was found again by the same path.
        ProgramOutcome change = runLcd({"cursor", "full"}, options);
        ProgramOutcome listing = runLcd({}, options);
        EXPECT_TRUE(change.finished);
        if (row.followed) {
            EXPECT_EQ(change.exitStatus, 0) << change.err;
            EXPECT_EQ(listing.exitStatus, 0) << listing.err;
            EXPECT_NE(listing.out.find("Cursor: full\n"), std::string::npos) << listing.out;
            continue;
        }
        // The message names the link, not the folder behind it or the state file. The listing has
        // to give the same reason, since reading through a foreign link is refused as well.
        const std::string reason = withDirectory(notYours(row.link, neighbour), dir) + "\n";
        EXPECT_EQ(change.exitStatus, 1);
        EXPECT_EQ(change.err, "lcd: cannot save the settings in " + state + ": " + reason);
        EXPECT_EQ(listing.exitStatus, 1);
        EXPECT_EQ(listing.err, "lcd: cannot read the settings in " + state + ": " + reason);
        EXPECT_EQ(snapshot(dir), before);
    }
}

// Rows for changes that fail because of a folder on the way to the state file. Here the message
// has to name the folder at fault, besides the state path it begins with.
struct FailedChangeCase {
    const char* name;
    // Makes what LCD_STATE is to name inside the case's directory; nothing
    // when this machine cannot make it.
    std::function<std::optional<fs::path>(const fs::path& dir)> make;
    std::string reason;              // what the message says after the path; "{dir}" is the case's directory
    std::optional<uid_t> user = {};  // root runs this one as this user
};

const FailedChangeCase failedChangeCases[] = {
    {"a folder lcd may not make",
     [](const fs::path& dir) {
         // Mode 0555 takes away the right to add entries, but root ignores it. Root's run
         // therefore gives the folder to `otherUser` and runs as that user, so that making "sub"
         // fails with "Permission denied" in both setups.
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
         // Mode 0777 would let the user create "lcd" there without an error. It still has to be
         // refused, because the owner of "pub" could later rename or replace whatever lcd made in
         // it.
         fs::create_directory(dir / "pub");
         give(dir / "pub", neighbour, neighbour);
         setMode(dir / "pub", 0777);
         return dir / "pub/lcd/state";
     },
     notOwned("pub", neighbour), victim},
};

// Runs one change per row and compares the whole message, the failing path and the reason for it.
// The snapshot shows that lcd left no half-made folders, lock or temporary file behind when it
// gave up.
TEST_F(LcdFileSafetyTest, AChangeThatCannotBeMadeNamesThePathAtFaultAndItsReason)
{
    for (const FailedChangeCase& row : failedChangeCases) {
        SCOPED_TRACE(row.name);
        const fs::path dir = caseDirectory();
        const std::optional<fs::path> state = row.make(dir);
        if (!state) {
            std::cout << "[   NOTE   ] cannot make " << row.name << " here; case left out\n";
            continue;
        }
        const auto before = snapshot(dir);
        ProgramOutcome change = lcd({"cache", "off"}, state->string(), {}, isRoot() ? row.user : std::nullopt);
        EXPECT_TRUE(change.finished);
        EXPECT_EQ(change.exitStatus, 1);
        EXPECT_EQ(change.out, "");
        EXPECT_EQ(change.err,
                  "lcd: cannot save the settings in " + state->string() + ": " + withDirectory(row.reason, dir) + "\n");
        EXPECT_EQ(snapshot(dir), before);
        setMode(dir, 0755);
    }
}

// Storing a value that is already there must succeed without writing. The first run creates the
// file and its lock; the second asks for the same setting and has to leave the folder exactly as
// it was.
TEST_F(LcdFileSafetyTest, AChangeThatChangesNothingLeavesTheFileAsItWas)
{
    // Also where nothing may be written: a folder the user may not change.
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "a folder the user may change" : "a folder the user may not change");
        const fs::path dir = caseDirectory();
        ASSERT_EQ(lcd({"cache", "off"}, (dir / "state").string()).exitStatus, 0);
        // A second name for the same inode. lcd replaces its file by renaming a new one over it,
        // which would leave "other-name" on the old inode, so an unneeded rewrite shows even if
        // the text is equal.
        fs::create_hard_link(dir / "state", dir / "other-name");
        std::optional<uid_t> user;
        if (!writable) {
            if (isRoot()) {
                setMode(dir.parent_path(), 0711);
                // The empty name stands for the case folder itself. The lock file from the first
                // run must change hands too, or its owner would differ from the user who now runs
                // lcd.
                for (const char* name : {"", "state", "state.lock"})
                    give(dir / name, otherUser, otherUser);
                user = otherUser;
            }
            setMode(dir, 0555);
        }
        const auto before = snapshot(dir);
        ProgramOutcome change = lcd({"cache", "off"}, (dir / "state").string(), {}, user);
        EXPECT_TRUE(change.finished);
        EXPECT_EQ(change.exitStatus, 0);
        EXPECT_EQ(change.out, "Cache: off\n");
        EXPECT_EQ(change.err, "");
        // The same inode and times, and both names still one file.
        EXPECT_EQ(snapshot(dir), before);
        // Restores write permission on the folder, since without it an ordinary user could not
        // remove the entries in it when the test's directory is cleared.
        setMode(dir, 0755);
    }
}

// Forms that lcd reads but would write differently. Asking for cache=on, which each already means,
// must not bring the file into lcd's own form. In "missing lines" the value comes from the
// default; in "a repeated line" off is followed by on and the later line counts.
TEST_F(LcdFileSafetyTest, AChangeThatChangesNoSettingWritesNothingWhateverTheFilesForm)
{
    const struct {
        const char* name;
        std::string text;  // cache is on in each
    } cases[] = {
        {"CRLF line ends", "display=simul\r\ncache=on\r\ncursor=half\r\n"},
        {"a byte-order mark",
         "\xef\xbb\xbf"
         "cache=on\ncursor=half\n"},
        {"blanks and blank lines", "\n  cache = on \n\n\tcursor=half\n"},
        {"missing lines", "cursor=half\n"},
        {"reordered lines", "colorsum=0\ncursor=half\ncache=on\ndisplay=simul\n"},
        {"a repeated line", "cache=off\ncursor=half\ncache=on\n"},
        {"no line end at the end", "cursor=half\ncache=on"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Where nothing may be written, and with a hard link that a new
        // file would split off.
        const fs::path dir = caseDirectory();
        const fs::path state = textFile(dir, row.text);
        fs::create_hard_link(state, dir / "other-name");
        std::optional<uid_t> user;
        if (isRoot()) {
            setMode(dir.parent_path(), 0711);
            // No lock file exists in this folder and mode 0555 forbids making one, unlike in the
            // test above, where the first run left one. The change still has to succeed, as there
            // is nothing to store.
            for (const char* name : {"", "state"})
                give(dir / name, otherUser, otherUser);
            user = otherUser;
        }
        setMode(dir, 0555);
        const auto before = snapshot(dir);
        ProgramOutcome change = lcd({"cache", "on"}, state.string(), {}, user);
        EXPECT_EQ(change.exitStatus, 0);
        EXPECT_EQ(change.out, "Cache: on\n");
        EXPECT_EQ(change.err, "");
        EXPECT_EQ(snapshot(dir), before);
        setMode(dir, 0755);
    }
}

// What a lock file holder needs: the descriptor stays open, and the lock
// with it, for as long as this lives.
class HeldLock {
public:
    // O_CREAT makes the lock file if lcd has not run yet. O_CLOEXEC matters for the lock itself:
    // flock belongs to the open file, so a descriptor inherited by a started lcd would keep the
    // lock held after release().
    HeldLock(const fs::path& path, int operation) : fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        EXPECT_GE(fd, 0) << path;
        EXPECT_EQ(::flock(fd, operation), 0);
    }
    // Copying is ruled out because two objects with the same descriptor would both close it, and
    // the first to go would drop the lock under the other.
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    ~HeldLock() { release(); }
    // Closing the one descriptor drops the lock. Setting it to -1 makes a second call do nothing,
    // which is needed because a callback may release early, perhaps more than once, and the
    // destructor calls this again.
    void release()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

private:
    int fd;
};

// Three situations with the same state file: an exclusive lock kept to the end, one released while
// lcd waits, and a shared lock. Each holder lives in its own block, so its lock is gone before the
// next begins.
TEST_F(LcdFileSafetyTest, AHeldLockIsWaitedForAWhileThenGivenUpWithOneLine)
{
    const fs::path dir = caseDirectory();
    const fs::path state = ownFile(dir);
    const std::string lockPath = state.string() + ".lock";
    const std::string waiting =
        "lcd: waiting up to 5 seconds for the lock file " + lockPath + ", which another process holds\n";
    ProgramOptions options;
    options.environment = {"LCD_STATE=" + state.string()};
    {
        SCOPED_TRACE("a change while another process keeps the lock");
        HeldLock holder(lockPath, LOCK_EX);
        ProgramOutcome change = runLcd({"cache", "off"}, options);
        EXPECT_TRUE(change.finished);
        EXPECT_EQ(change.exitStatus, 1);
        EXPECT_EQ(change.out, "");
        EXPECT_EQ(change.err, waiting + "lcd: cannot save the settings in " + state.string() + ": its lock file " +
                                  lockPath + " is still held by another process after 5 seconds\n");
        EXPECT_EQ(readText(state), ownText);
    }
    {
        SCOPED_TRACE("a listing that gets the lock once the holder lets go");
        HeldLock holder(lockPath, LOCK_EX);
        ProgramOptions releasing = options;
        releasing.whileRunning = [&](const ProgramOutcome& sofar) {
            // Releases the lock only after the complete notice has been read from lcd's standard
            // error. That way the listing is known to have been waiting, and no timing has to be
            // guessed.
            if (sofar.err == waiting)
                holder.release();
        };
        ProgramOutcome listing = runLcd({}, releasing);
        EXPECT_TRUE(listing.finished);
        EXPECT_EQ(listing.exitStatus, 0);
        EXPECT_NE(listing.out.find("Cursor: half\n"), std::string::npos) << listing.out;
        EXPECT_EQ(listing.err, waiting);
    }
    {
        SCOPED_TRACE("a listing beside another reader");
        // A listing takes a lock that can be held alongside another shared one, so it must go
        // ahead at once. An empty error output shows that it did not stop to wait.
        HeldLock reader(lockPath, LOCK_SH);
        ProgramOutcome listing = runLcd({}, options);
        EXPECT_EQ(listing.exitStatus, 0);
        EXPECT_EQ(listing.err, "");
    }
}

// The ACL that `setfacl -m u:4343:rw` gives a file of mode 0600, in the
// kernel's form of system.posix_acl_access: owner rw, the named user rw,
// the owning group nothing, the mask rw, others nothing.
std::string aclGivingUserReadWrite(uid_t user)
{
    // Matches the kernel's layout of one entry: 2 + 2 + 4 = 8 bytes with no padding, so the array
    // can be copied out as it stands.
    struct Entry {
        std::uint16_t tag;
        std::uint16_t permissions;
        std::uint32_t id;
    };
    const std::uint32_t version = 2;
    const std::uint32_t none = 0xffffffff;
    // Permission 6 is read (4) plus write (2). Only the named user's entry carries a real id; the
    // others hold `none`. The entries stand in the kernel's tag order, and with the 4-byte version
    // in front the value has 4 + 5 * 8 = 44 bytes.
    const Entry entries[] = {{0x01, 6, none}, {0x02, 6, user}, {0x04, 0, none}, {0x10, 6, none}, {0x20, 0, none}};
    std::string text(reinterpret_cast<const char*>(&version), sizeof version);
    text.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return text;
}

// Returns the raw value, or nothing when getxattr fails, be it because the attribute is missing or
// because the value is longer than the buffer. The string is built with its length, since an ACL
// contains zero bytes.
std::optional<std::string> attribute(const fs::path& path, const char* name)
{
    char value[256];
    ssize_t length = ::getxattr(path.c_str(), name, value, sizeof value);
    return length < 0 ? std::nullopt : std::optional<std::string>(std::string(value, static_cast<std::size_t>(length)));
}

TEST_F(LcdFileSafetyTest, AChangeKeepsTheAccessControlListAndUserAttributes)
{
    const fs::path dir = caseDirectory();
    const fs::path state = ownFile(dir);
    setMode(state, 0600);
    // Gives the file a group that differs from root's own, so that a replacement file made with
    // the default group would be noticed. Without root the file keeps the group it has.
    if (isRoot())
        give(state, ::geteuid(), neighbour);
    const std::string acl = aclGivingUserReadWrite(victim);
    if (::setxattr(state.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
        ::setxattr(state.c_str(), "user.origin", "mine", 4, 0) != 0)
        GTEST_SKIP() << "this file system keeps no ACL or user attribute (" << std::strerror(errno) << ")";
    // Read after the ACL is set, because setting it changes the mode that stat shows: the group
    // bits now carry the mask, so 0600 turns into 0660.
    struct stat before {};
    ASSERT_EQ(::stat(state.c_str(), &before), 0);

    ProgramOutcome change = lcd({"cache", "off"}, state.string());
    EXPECT_EQ(change.exitStatus, 0) << change.err;
    EXPECT_EQ(stateEntries(readText(state)), withEntries(ownEntries, {{"cache", "off"}}));
    struct stat after {};
    ASSERT_EQ(::stat(state.c_str(), &after), 0);
    // The group bits show the ACL's mask; without the ACL they would be
    // the owning group's own permissions.
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(attribute(state, "system.posix_acl_access"), acl);
    EXPECT_EQ(attribute(state, "user.origin"), "mine");
}

// lcd stores a change in a new file, and a new file inherits the folder's default ACL. A state
// file that had no ACL must not gain one that way, as it would give the named user access that the
// old file did not.
TEST_F(LcdFileSafetyTest, AFileWithoutAnAccessControlListGetsNoneFromItsFolder)
{
    const fs::path dir = caseDirectory();
    const fs::path state = ownFile(dir);
    setMode(state, 0640);
    // What a new file in the folder would get: the named user reads and
    // writes, the owning group nothing.
    const std::string acl = aclGivingUserReadWrite(victim);
    // Set after the state file was made, so the file itself has no ACL, which the assertion below
    // confirms. Only files created from here on inherit one.
    if (::setxattr(dir.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "this file system keeps no ACL (" << std::strerror(errno) << ")";
    ASSERT_EQ(attribute(state, "system.posix_acl_access"), std::nullopt);

    ProgramOutcome change = lcd({"cache", "off"}, state.string());
    EXPECT_EQ(change.exitStatus, 0) << change.err;
    EXPECT_EQ(stateEntries(readText(state)), withEntries(ownEntries, {{"cache", "off"}}));
    EXPECT_EQ(attribute(state, "system.posix_acl_access"), std::nullopt);
    struct stat after {};
    ASSERT_EQ(::stat(state.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
}

// The old file has mode 0640 and group 4242. User 4343 is not in that group and so cannot pass it
// on to the new file. Keeping 0640 with group 4343 would let different people read the settings,
// so the expected mode is 0600.
TEST_F(LcdFileSafetyTest, AGroupThatCannotBeKeptGetsNoPermissions)
{
    if (!isRoot())
        GTEST_SKIP() << "giving a file to a group the user is not in needs root";
    const fs::path dir = caseDirectory();
    setMode(dir.parent_path(), 0711);
    give(dir, victim, victim);
    const fs::path state = ownFile(dir);
    give(state, victim, neighbour);
    setMode(state, 0640);
    // The user is not in the file's group, so the new file gets the user's
    // own group, which must not read what only the old group could.
    ProgramOutcome change = lcd({"cache", "off"}, state.string(), {}, victim);
    EXPECT_EQ(change.exitStatus, 0) << change.err;
    struct stat after {};
    ASSERT_EQ(::stat(state.c_str(), &after), 0);
    EXPECT_EQ(after.st_gid, victim);
    EXPECT_EQ(after.st_mode & 07777, 0600u);
}

TEST_F(LcdFileSafetyTest, AFifoSwappedInWhileListingIsNeverOpened)
{
    const fs::path dir = caseDirectory();
    const fs::path state = ownFile(dir);
    ASSERT_EQ(::mkfifo((dir / "other").c_str(), 0600), 0);
    // Whoever opens the FIFO shows here; looking at it through O_PATH does
    // not count, as that opens nothing.
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Must be set while "other" still names the FIFO. A watch follows the inode and not the name,
    // so it keeps reporting on the FIFO as the two names are exchanged.
    ASSERT_GE(::inotify_add_watch(watch, (dir / "other").c_str(), IN_OPEN), 0);
    // Tries out whether the file system supports an exchange before a thread depends on it. It
    // also makes the first swap: from here "state" may be the FIFO and "other" the state file.
    if (::renameat2(AT_FDCWD, state.c_str(), AT_FDCWD, (dir / "other").c_str(), RENAME_EXCHANGE) != 0)
        GTEST_SKIP() << "this file system cannot exchange two names (" << std::strerror(errno) << ")";

    std::atomic<bool> done = false;
    // Checks between here and the join are EXPECTs, which carry on after a failure. An ASSERT
    // would return while the thread is still running, and destroying a joinable std::thread ends
    // the process.
    std::thread swapper([&] {
        while (!done)
            ::renameat2(AT_FDCWD, state.c_str(), AT_FDCWD, (dir / "other").c_str(), RENAME_EXCHANGE);
    });
    ProgramOptions options;
    options.environment = {"LCD_STATE=" + state.string()};
    const std::string refused = "lcd: cannot read the settings in " + state.string() + ": ";
    for (int round = 0; round < 300; ++round) {
        ProgramOutcome listing = runLcd({}, options);
        // A listing may catch the state file and succeed, find the FIFO, or notice that the file
        // changed between two looks. Which one happens depends on timing, so each is accepted and
        // other messages are not.
        if (listing.exitStatus != 0) {
            EXPECT_TRUE(listing.err == refused + "it is a FIFO, not a regular file\n" ||
                        listing.err == refused + "another file took its place while lcd was using it\n")
                << listing.err;
        }
    }
    done = true;
    swapper.join();
    char events[4096];
    // A negative result means that no open was reported in the 300 runs. A positive one is the
    // size of the events read.
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "lcd opened the FIFO";
    ::close(watch);
}

// Calls updateStateFile directly, since its callback runs after the old text was read and before
// the new file is put in place. That allows the swap to happen at this exact point, with no thread
// or luck involved.
TEST_F(LcdFileSafetyTest, AFileSwappedInBeforeTheRenameIsLeftInPlace)
{
    const fs::path dir = caseDirectory();
    const fs::path state = ownFile(dir);
    writeText(dir / "notes", "my notes\n");
    // Between the read and the rename, under lcd's lock: what a program that
    // takes no lock can do.
    bool swapped = false;
    FileOutcome outcome = updateStateFile(state.string(), [&](const std::string& current) {
        // Guarded so that the rename happens once: after it "notes" no longer exists, and should
        // the callback be called again, a second fs::rename would throw.
        if (!swapped)
            fs::rename(dir / "notes", state);
        swapped = true;
        return std::optional<std::string>(current + "cache=off\n");
    });
    EXPECT_EQ(outcome.problem, FileProblem::replaced);
    EXPECT_EQ(readText(state), "my notes\n");
    EXPECT_FALSE(hasTemporaryFile(dir));
}

TEST_F(LcdFileSafetyTest, AFileSwappedInAtAnyMomentIsNeverLost)
{
    // Another program, which takes no lock, keeps exchanging the state file
    // with a file of its own while lcd changes it: whenever the exchange
    // falls, its file must survive under one of the two names.
    const fs::path dir = caseDirectory();
    const fs::path state = ownFile(dir);
    const std::string mine = "my notes\n";
    writeText(dir / "other", mine);
    // Checks for support before the rounds begin and leaves the foreign file under the name
    // "state". The rounds do not depend on which name holds which file.
    if (::renameat2(AT_FDCWD, state.c_str(), AT_FDCWD, (dir / "other").c_str(), RENAME_EXCHANGE) != 0)
        GTEST_SKIP() << "this file system cannot exchange two names (" << std::strerror(errno) << ")";
    int lost = 0;
    for (int round = 0; round < 200; ++round) {
        std::atomic<bool> done = false;
        std::thread swapper([&] {
            while (!done)
                ::renameat2(AT_FDCWD, state.c_str(), AT_FDCWD, (dir / "other").c_str(), RENAME_EXCHANGE);
        });
        // Alternates between off and on so that a round following a stored change has something
        // new to write. The result is not checked, as refusing is as good as succeeding here; what
        // counts is the other program's file.
        lcd({"cache", round % 2 == 0 ? "off" : "on"}, state.string());
        done = true;
        swapper.join();
        // Read only after the swapper has been joined, when the names stand still. The file counts
        // as lost when neither name holds its text; it is then put back, so that one loss is not
        // counted again in later rounds.
        if (readText(state) != mine && readText(dir / "other") != mine) {
            ++lost;
            writeText(dir / "other", mine);
        }
    }
    EXPECT_EQ(lost, 0) << "of 200 runs";
}

TEST_F(LcdFileSafetyTest, ASymlinkedStateFileHasItsTargetReplacedWhole)
{
    const fs::path dir = caseDirectory();
    ownFile(dir, "real");
    fs::create_symlink("real", dir / "state");
    // "old" keeps pointing at the original inode. If lcd writes a new file and renames it over
    // "real", "old" still shows the first text; if it wrote in place, both names would show the
    // change.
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
    // The lock is named after the link's target, real.lock and not state.lock, so a run that uses
    // the link and one that names the file directly meet at the same lock.
    EXPECT_EQ(namesIn(dir), (std::set<std::string>{"old", "real", "real.lock", "state"}));
}

TEST_F(LcdFileSafetyTest, AReplacedFileKeepsItsPermissions)
{
    const fs::path dir = caseDirectory();
    ownFile(dir);
    // Mode 0640, which differs from the 0600 that lcd gives a state file it creates. The
    // replacement is a new file, so the old mode has to be carried over on purpose.
    fs::permissions(dir / "state", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(lcd({"cache", "off"}, (dir / "state").string()).exitStatus, 0);
    EXPECT_EQ(fs::status(dir / "state").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A writer removes leftovers only if several things agree: the name with its check letters,
// content that is empty or the beginning of lcd's own text, a single link, and a regular file.
// Each entry in `others`, and the directory, fails one of these and must stay.
TEST_F(LcdFileSafetyTest, TheNextWriteRemovesTemporariesOfDeadWriters)
{
    using stateFileSteps::temporaryName;
    const fs::path dir = caseDirectory();
    ownFile(dir);
    // What writers killed between creating and renaming their files leave:
    // nothing yet, part of lcd's text, or all of it.
    const std::string lcdText =
        "display=lcd\ncursor=half\nposition=center\nlcdborder=off\nstretch-graphic=normal\n"
        "stretch-text=normal\nreverse-text=normal\nreverse-graphic=normal\nintensity=high\n"
        "cache=on\nblinkrate=3\ncolorsum=0\n";
    const std::string leftovers[] = {temporaryName("state", 1), temporaryName("state", 2), temporaryName("state", 3),
                                     temporaryName("state", 4)};
    writeText(dir / leftovers[0], "");
    writeText(dir / leftovers[1], "display=lcd\ncursor=fu");
    writeText(dir / leftovers[2], lcdText);
    writeText(dir / leftovers[3], "display=");
    // Not of lcd's making: other names, a name whose check letters are
    // wrong, one of lcd's names with other text or another link, and a
    // directory.
    std::string unchecked = temporaryName("state", 5);
    // Changes the last letter of a valid name so that its check no longer fits: 'a' becomes 'b'
    // and anything else becomes 'a', so the result is sure to differ.
    unchecked.back() = unchecked.back() == 'a' ? 'b' : 'a';
    const std::map<std::string, std::string> others = {
        {"state.tmp-notes.txt", "keep\n"},         {"state.tmp-Ab12Cd", lcdText},
        {temporaryName("other", 6), lcdText},      {unchecked, lcdText},
        {temporaryName("state", 7), "my notes\n"}, {temporaryName("state", 8), lcdText},
    };
    for (const auto& [name, text] : others)
        writeText(dir / name, text);
    // Raises the link count of that file to 2. The second name lies outside the case folder, so it
    // does not turn up in the names compared at the end.
    fs::create_hard_link(dir / temporaryName("state", 8), elsewhere.path / "linked");
    fs::create_directory(dir / temporaryName("state", 9));

    ProgramOutcome listing = lcd({}, (dir / "state").string());
    EXPECT_EQ(listing.exitStatus, 0);
    EXPECT_TRUE(fs::exists(dir / leftovers[0]));  // only a writer cleans up

    ProgramOutcome change = lcd({"cache", "off"}, (dir / "state").string());
    EXPECT_EQ(change.exitStatus, 0);
    // The four leftovers are gone, while the directory that carries a temporary's name is still
    // there. The files in `others` are added below, together with the state file and the lock that
    // the change made.
    std::set<std::string> expected = {"state", "state.lock", temporaryName("state", 9)};
    for (const auto& [name, text] : others)
        expected.insert(name);
    EXPECT_EQ(namesIn(dir), expected);
    EXPECT_EQ(stateEntries(readText(dir / "state")), withEntries(ownEntries, {{"cache", "off"}}));
}

// Names such as notes.tmp-draft1 look like temporaries of the state file "notes" but were not made
// by lcd. The backup has exactly lcd's text and another file is empty, so for these the content
// cannot save them and the name has to be told apart.
TEST_F(LcdFileSafetyTest, AUsersFilesNamedLikeTemporariesAreKept)
{
    const fs::path dir = caseDirectory();
    const fs::path notes = dir / "notes";
    ASSERT_EQ(lcd({"cache", "off"}, notes.string()).exitStatus, 0);
    // A draft, an empty file, and a copy of the settings kept by hand,
    // byte for byte what lcd wrote.
    const std::map<std::string, std::string> mine = {
        {"notes.tmp-draft1", "my draft\n"}, {"notes.tmp-backup", readText(notes)}, {"notes.tmp-000000", ""}};
    for (const auto& [name, text] : mine)
        writeText(dir / name, text);
    ProgramOutcome change = lcd({"cursor", "full"}, notes.string());
    EXPECT_EQ(change.exitStatus, 0) << change.err;
    for (const auto& [name, text] : mine) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fs::exists(dir / name));
        EXPECT_EQ(readText(dir / name), text);
    }
}

TEST_F(LcdFileSafetyTest, AFileSizeLimitFailsTheChangeAndLeavesTheOldFile)
{
    const fs::path dir = caseDirectory();
    ownFile(dir);
    writeText(dir / "log", "lcd cursor half\n");
    ProgramOptions options;
    options.environment = {"LCD_STATE=" + (dir / "state").string(), "LCD_LOG=" + (dir / "log").string()};
    // With a limit of 0 bytes, writing to a regular file fails with "File too large", though an
    // empty file can still be made. That is why the lock file appears while the log line and the
    // new settings both fail.
    options.fileSizeLimit = 0;
    const auto before = snapshot(dir);
    ProgramOutcome outcome = runLcd({"cache", "off"}, options);
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.out, "");
    // The log is tried first, so its warning comes first. It does not stop the command; the failed
    // save is what makes the exit status 1.
    EXPECT_EQ(outcome.err, "lcd: not logging to " + (dir / "log").string() + ": File too large\n" +
                               "lcd: cannot save the settings in " + (dir / "state").string() +
                               ": File too large\n");
    // Only the lock file is new.
    auto after = snapshot(dir);
    // Taken out before comparing. What is left must equal the earlier snapshot, so the old
    // settings and the log are untouched and no temporary file remains.
    after.erase("state.lock");
    EXPECT_EQ(after, before);
}

// One row of the log table. An empty reason means the line must be appended, and appendedTo then
// names the file that receives it, which for a link is the target. With a reason, lcd must warn
// and leave the folder alone.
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
         // Opening a FIFO for writing blocks until someone reads from it, so a plain open would
         // hang here; the run has to finish with a warning.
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

// Uses --version, whose answer is known and which has no setting to store. Where a log is refused
// the exit status and the answer stay the same: logging is an extra and a problem with it ends in
// one warning line.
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

        // The state path lies in the other temporary directory, so the case folder's snapshot
        // reflects the log alone.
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

// Rows in which the log path is refused because of a link or an owner, not because of the file
// type. Those that need root give nothing without it and are left out with a note.
struct GuardedLogCase {
    const char* name;
    // Makes what LCD_LOG is to name inside the case's directory, and the
    // file lcd would have made or changed through it; nothing when this
    // run cannot make the case.
    std::function<std::optional<fs::path>(const fs::path& dir)> make;
    std::string reason;  // the warning's reason; "{dir}" is the case's directory
    std::optional<uid_t> user = {};
};

const GuardedLogCase guardedLogCases[] = {
    {"a neighbour's link to nothing in a sticky folder",
     [](const fs::path& dir) -> std::optional<fs::path> {
         if (!sharedCase(dir, 01777))
             return std::nullopt;
         fs::create_directory(dir / "home");
         give(dir / "home", victim, victim);
         fs::create_symlink(dir / "home/.bash_login", dir / "log");
         give(dir / "log", neighbour, neighbour);
         return dir / "log";
     },
     notYours("log", neighbour), victim},
    {"the user's own link to nothing",
     [](const fs::path& dir) -> std::optional<fs::path> {
         // Stricter than for the state file, where a link of the user's own that leads to nothing
         // is followed and its target made. For a log the same link is refused, even though nobody
         // else is involved.
         fs::create_symlink("nothing-yet", dir / "log");
         return dir / "log";
     },
     "it is a symbolic link to nothing, and lcd makes no file through one"},
    {"a folder everyone may write to that is not sticky",
     [](const fs::path& dir) -> std::optional<fs::path> {
         fs::create_directory(dir / "open");
         setMode(dir / "open", 0777);
         return dir / "open/log";
     },
     "the folder {dir}/open (owner " + userCalled(::geteuid()) + ") lets everyone write to it and is not sticky" +
         otherFile},
    {"a neighbour's log in a sticky folder",
     [](const fs::path& dir) -> std::optional<fs::path> {
         if (!sharedCase(dir, 01777))
             return std::nullopt;
         // An empty file of mode 0666, which the user could append to. The refusal must come from
         // its owner, as with the state file in the same kind of folder.
         writeText(dir / "log", "");
         give(dir / "log", neighbour, neighbour);
         setMode(dir / "log", 0666);
         return dir / "log";
     },
     notYours("log", neighbour), victim},
};

TEST_F(LcdFileSafetyTest, TheLogIsOpenedUnderTheStateFilesRules)
{
    for (const GuardedLogCase& row : guardedLogCases) {
        SCOPED_TRACE(row.name);
        const fs::path dir = caseDirectory();
        const std::optional<fs::path> log = row.make(dir);
        if (!log) {
            std::cout << "[   NOTE   ] cannot make " << row.name << " here; case left out\n";
            continue;
        }
        const auto before = snapshot(dir);
        ProgramOutcome outcome =
            lcd({"--version"}, (elsewhere.path / "state").string(), log->string(), isRoot() ? row.user : std::nullopt);
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.err, "lcd: not logging to " + log->string() + ": " + withDirectory(row.reason, dir) + "\n");
        EXPECT_EQ(snapshot(dir), before);
    }
}

TEST_F(LcdFileSafetyTest, TheLogNeverGoesIntoAFileOfTheKernels)
{
    // A host name of this test's own, which the log must not change.
    if (!isRoot())
        GTEST_SKIP() << "a host name of its own needs root";
    // Keeps a handle on the current UTS namespace, the one that holds the host name. Without it
    // there would be no way back after unshare, and the tests that follow in this process would
    // run with the changed name.
    const int outer = ::open("/proc/self/ns/uts", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(outer, 0);
    if (::unshare(CLONE_NEWUTS) != 0) {
        ::close(outer);
        GTEST_SKIP() << "no UTS namespace here (" << std::strerror(errno) << ")";
    }
    const std::string name = "lcd-test-host";
    EXPECT_EQ(::sethostname(name.data(), name.size()), 0);
    // Root may write to this file, and a write would set the host name. The program started here
    // inherits the new namespace, so even a wrong write would change the test's name and not the
    // machine's.
    ProgramOutcome outcome = lcd({"--version"}, (elsewhere.path / "state").string(), "/proc/sys/kernel/hostname");
    char now[256] = {};
    EXPECT_EQ(::gethostname(now, sizeof now - 1), 0);
    // Returns to the saved namespace before the results are checked. The checks since unshare are
    // EXPECTs, so a failure among them does not skip this step.
    EXPECT_EQ(::setns(outer, CLONE_NEWUTS), 0);
    ::close(outer);
    EXPECT_EQ(now, name);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.err,
              "lcd: not logging to /proc/sys/kernel/hostname: it is one of the kernel's files under "
              "/proc or /sys, not a regular file\n");
}

// A umask takes bits away when files and folders are created: under 0777 a new folder would have
// mode 0 and lcd could not enter it. The expected modes, 0700 for folders and 0600 for the file,
// therefore have to be set explicitly.
TEST_F(LcdFileSafetyTest, AStateFileLcdMakesIsPrivateWhateverTheLogAndTheUmask)
{
    // The user whose umask would leave a folder lcd made unusable, or a
    // file unreadable: root reads whatever the mode says.
    const std::optional<uid_t> user = isRoot() ? std::optional<uid_t>(otherUser) : std::nullopt;
    const struct {
        const char* name;
        mode_t umask;
        bool logIsState;  // LCD_LOG names the state file
    } cases[] = {
        {"the log naming the state file", 022, true},
        {"a umask that leaves the user nothing", 0777, false},
        {"a umask that leaves the user reading", 0277, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const fs::path dir = caseDirectory();
        if (user) {
            setMode(dir.parent_path(), 0711);
            give(dir, *user, *user);
        }
        // The log is written first, so it finds the folders there.
        const fs::path state = row.logIsState ? dir / "state" : dir / "a/b/state";
        ProgramOptions options;
        options.environment = {"LCD_STATE=" + state.string()};
        if (row.logIsState)
            options.environment.push_back("LCD_LOG=" + state.string());
        options.umask = row.umask;
        options.user = user;
        const std::string warning =
            row.logIsState ? "lcd: not logging to " + state.string() + ": it is the state file\n" : "";
        // The first change makes the file and its folders and the second works with what the first
        // left behind, so a folder or file with unusable permissions would make the second fail.
        for (const Args& args : {Args{"cache", "off"}, Args{"cursor", "full"}}) {
            ProgramOutcome change = runLcd(args, options);
            EXPECT_EQ(change.exitStatus, 0) << change.err;
            EXPECT_EQ(change.err, warning);
        }
        ProgramOutcome listing = runLcd({}, options);
        EXPECT_EQ(listing.exitStatus, 0) << listing.err;
        EXPECT_NE(listing.out.find("Cache: off\nBlink"), std::string::npos) << listing.out;
        EXPECT_NE(listing.out.find("Cursor: full\n"), std::string::npos) << listing.out;
        // Walks upwards from the state file's folder and stops before the case folder: first a/b,
        // then a. When the log names the state file, the parent is the case folder itself and
        // there is nothing to check.
        for (fs::path made = state.parent_path(); made != dir; made = made.parent_path())
            EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all) << made;
        EXPECT_EQ(fs::status(state).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
}

TEST_F(LcdFileSafetyTest, ALogOnStandardErrorIsFollowedByTheMessages)
{
    if (!fs::exists("/dev/stderr"))
        GTEST_SKIP() << "no /dev/stderr here";
    const fs::path output = directory.path / "errors";
    writeText(output, "");
    // Opened without O_APPEND, so writes go to the descriptor's own position. If lcd opened the
    // log path anew, that log would have a position of its own, and the message on descriptor 2
    // would start at 0 and overwrite the log line.
    const int fd = ::open(output.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ProgramOptions options;
    options.environment = {"LCD_STATE=" + (directory.path / "state").string(), "LCD_LOG=/dev/stderr"};
    options.stderrFd = fd;
    ProgramOutcome outcome = runLcd({"cache", "maybe"}, options);
    ::close(fd);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(readText(output), "lcd cache maybe\nlcd: cache takes on or off\n");
}

// The lock is held so that lcd has something to say while its lock file is open. With descriptor 2
// free, a newly opened file would get that number and the notice would be written into it; the
// empty lock file and the unchanged state file show that this does not happen.
TEST_F(LcdFileSafetyTest, WithStandardErrorClosedNothingIsWrittenIntoLcdsFiles)
{
    const fs::path dir = caseDirectory();
    const fs::path state = ownFile(dir);
    const std::string lockPath = state.string() + ".lock";
    // The notice that lcd waits goes to descriptor 2, which without care
    // is the first file lcd opens.
    HeldLock holder(lockPath, LOCK_EX);
    ProgramOptions options;
    options.environment = {"LCD_STATE=" + state.string()};
    options.stderrClosed = true;
    ProgramOutcome change = runLcd({"cache", "off"}, options);
    EXPECT_TRUE(change.finished);
    EXPECT_EQ(change.exitStatus, 1);
    EXPECT_EQ(readText(lockPath), "");
    EXPECT_EQ(readText(state), ownText);
}

TEST_F(LcdFileSafetyTest, AFolderThatItsAccessControlListOpensNamesWhoMayWrite)
{
    const fs::path dir = caseDirectory();
    fs::create_directory(dir / "shared");
    // The owning group may not write under 0750. Setting the ACL below raises the displayed group
    // bits to the mask's rwx, so the mode looks like 0770 although the group itself still has r-x.
    setMode(dir / "shared", 0750);
    const fs::path state = ownFile(dir / "shared");
    // The owner rwx, the named user rwx, the owning group r-x, the mask
    // rwx, others nothing: the group bits show the mask's write.
    struct Entry {
        std::uint16_t tag;
        std::uint16_t permissions;
        std::uint32_t id;
    };
    const std::uint32_t version = 2;
    const std::uint32_t none = 0xffffffff;
    // Permission 7 is read, write and search, and 5 leaves out write. The named user is the only
    // one besides the owner who can write, so the message must name that user and not the owning
    // group, which the mode bits alone would suggest.
    const Entry entries[] = {{0x01, 7, none}, {0x02, 7, victim}, {0x04, 5, none}, {0x10, 7, none}, {0x20, 0, none}};
    std::string acl(reinterpret_cast<const char*>(&version), sizeof version);
    acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
    if (::setxattr((dir / "shared").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "this file system keeps no ACL (" << std::strerror(errno) << ")";
    ProgramOutcome change = lcd({"cache", "off"}, state.string());
    EXPECT_EQ(change.exitStatus, 1);
    EXPECT_EQ(change.err, "lcd: cannot save the settings in " + state.string() + ": the folder " +
                              (dir / "shared").string() + " (owner " + userCalled(::geteuid()) + ") lets the user " +
                              userCalled(victim) + " write to it through its access control list and is not sticky" +
                              otherFile + "\n");
    EXPECT_EQ(readText(state), ownText);
}

TEST_F(LcdFileSafetyTest, AFailedListOfAttributesIsSaidAsSuch)
{
#if defined(__x86_64__)
    const fs::path dir = caseDirectory();
    const fs::path state = ownFile(dir);
    ProgramOptions options;
    options.environment = {"LCD_STATE=" + state.string()};
    // Makes the flistxattr system call fail with EIO in the started program. lcd then cannot know
    // which attributes the new file would have to carry over, so it must give up and keep the old
    // file.
    options.failingCall = std::pair<long, int>{SYS_flistxattr, EIO};
    ProgramOutcome change = runLcd({"cache", "off"}, options);
    EXPECT_EQ(change.exitStatus, 1);
    EXPECT_EQ(change.err, "lcd: cannot save the settings in " + state.string() +
                              ": its extended attributes cannot be listed (Input/output error), so it was left as it "
                              "was\n");
    EXPECT_EQ(readText(state), ownText);
    EXPECT_FALSE(hasTemporaryFile(dir));
#else
    GTEST_SKIP() << "the filter that fails a system call is written for x86-64";
#endif
}

TEST_F(LcdFileSafetyTest, AFifoLogWithAReaderGetsNothing)
{
    const fs::path dir = caseDirectory();
    ASSERT_EQ(::mkfifo((dir / "log").c_str(), 0600), 0);
    // O_NONBLOCK lets a FIFO be opened for reading before a writer exists. With this reader in
    // place an open for writing would succeed, so lcd has to refuse because of the file type and
    // cannot count on the open failing.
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
    // The line end is required and then removed, so that a second one, or one in the middle, is
    // treated below as a control character.
    if (!text.ends_with('\n'))
        return false;
    text.remove_suffix(1);
    // Converts to unsigned, because plain char may be signed and bytes from 0x80 up would then
    // compare as negative numbers.
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < text.size();) {
        unsigned char lead = at(i);
        // Derives the sequence length from the first byte: 0x41 gives 1, 0xc3 gives 2, 0xe2 gives
        // 3 and 0xf0 gives 4. A byte from 0x80 to 0xbf cannot start a sequence and gives 0, which
        // the next check rejects; a raw 0x9b is caught this way.
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
        if (lead < 0x20 || lead == 0x7f || length == 0 || i + length > text.size())
            return false;
        // The bytes after the first must have the form 10xxxxxx. The bounds check above has
        // already made sure that they lie inside the text.
        for (std::size_t k = 1; k < length; ++k)
            if ((at(i + k) & 0xc0) != 0x80)
                return false;
        // U+0080 to U+009F are encoded as 0xc2 followed by 0x80 to 0x9f. So "\xc2\x9b" is
        // rejected, while "\xc2\xa0" and what follows it are let through.
        if (lead == 0xc2 && at(i + 1) < 0xa0)
            return false;
        // The marks and overrides that reorder or hide what follows
        // (U+061C, U+200B-U+200F, U+2028-U+202E, U+2060-U+206F, U+FEFF).
        const std::string_view character = text.substr(i, length);
        // Mostly whole characters, but "\xe2\x81" is a two-byte prefix and covers U+2040 to
        // U+207F, more than the range named above. Text checked here must do without that whole
        // block.
        for (std::string_view prefix : {"\xd8\x9c", "\xe2\x80\x8b", "\xe2\x80\x8c", "\xe2\x80\x8d", "\xe2\x80\x8e",
                                        "\xe2\x80\x8f", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaa", "\xe2\x80\xab",
                                        "\xe2\x80\xac", "\xe2\x80\xad", "\xe2\x80\xae", "\xe2\x81", "\xef\xbb\xbf"})
            if (character.starts_with(prefix))
                return false;
        i += length;
    }
    return true;
}

// `word` is passed to lcd as the argument, and `shown` is how the message must quote it, with the
// surrounding quotes and, for a shortened word, the dots after the closing quote.
struct EchoCase {
    const char* name;
    std::string word;
    std::string shown;
};

// One character below the limit of 64, so that a row can add a single character or escape and land
// exactly on the limit, then one more to go over it.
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

// Runs the simulator inside the test process, so arguments of any bytes and of 200 KB are passed
// without a command line. Each word is no known setting, and the final check shows that such a
// refusal leaves no files behind.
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
    // A regular file used below as if it were a folder, so that making a folder under it fails
    // with "Not a directory" and the message has to show both the state path and the folder.
    writeText(directory.path / "plain", "x");
    const std::string base = directory.path.string();
    // Longer than file systems accept for one name, which gives "File name too long". It is also
    // longer than the part of a path that a message shows.
    const std::string longName(5000, 'n');
    struct Case {
        const char* name;
        std::string path;
        std::string message;
    };
    // Paths are cut after 256 characters, not 64 as words are. In the last row the state path and
    // the folder agree in their first 256 characters, so both are shown as the same shortened
    // text. The control characters must be escaped in both places of the message.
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

// Writes to /dev/full fail with "No space left on device". A change is stored before it is
// answered, so when the answer cannot be written the message has to say that the change was made,
// or the user might think it was not.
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
    // The rows share one state file and run in this order. The first stores off, the second stores
    // on although its answer fails, and the later ones change nothing, so `cache` stays on to the
    // end.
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
        // If the file cannot be parsed, an empty State takes its place and the lookup gives an
        // empty string, so the comparison fails with a readable message instead of throwing.
        EXPECT_EQ(stateEntries(readText(state)).value_or(State{})["cache"], row.cache);
    }
}

}  // namespace
