// What a change keeps of the file it replaces and leaves beside it: a
// change of nothing writes nothing; a replacement keeps the old file's
// permissions, group, ACL and user attributes, or fails rather than let
// anyone in; a new file is private; only lcd's own leftovers are removed.

#include "lcd_file_safety.h"
#include "state_file_steps.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using namespace lcdtest;

TEST_F(LcdFileSafetyTest, AChangeThatChangesNothingLeavesTheFileAsItWas)
{
    // Also where nothing may be written: a folder the user may not change.
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "a folder the user may change" : "a folder the user may not change");
        const fs::path dir = caseDirectory();
        ASSERT_EQ(lcd({"cache", "off"}, (dir / "state").string()).status, 0);
        fs::create_hard_link(dir / "state", dir / "other-name");
        std::optional<uid_t> user;
        if (!writable) {
            if (isRoot()) {
                setMode(dir.parent_path(), 0711);
                for (const char* name : {"", "state", "state.lock"})
                    give(dir / name, otherUser, otherUser);
                user = otherUser;
            }
            setMode(dir, 0555);
        }
        const auto before = snapshot(dir);
        ChildOutcome change = lcd({"cache", "off"}, (dir / "state").string(), {}, user);
        EXPECT_TRUE(change.finished);
        EXPECT_EQ(change.status, 0);
        EXPECT_EQ(change.out, "Cache: off\n");
        EXPECT_EQ(change.err, "");
        // The same inode and times, and both names still one file.
        EXPECT_EQ(snapshot(dir), before);
        setMode(dir, 0755);
    }
}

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
            for (const char* name : {"", "state"})
                give(dir / name, otherUser, otherUser);
            user = otherUser;
        }
        setMode(dir, 0555);
        const auto before = snapshot(dir);
        ChildOutcome change = lcd({"cache", "on"}, state.string(), {}, user);
        EXPECT_EQ(change.status, 0);
        EXPECT_EQ(change.out, "Cache: on\n");
        EXPECT_EQ(change.err, "");
        EXPECT_EQ(snapshot(dir), before);
        setMode(dir, 0755);
    }
}

// The ACL that `setfacl -m u:4343:rw` gives a file of mode 0600, in the
// kernel's form of system.posix_acl_access: owner rw, the named user rw,
// the owning group nothing, the mask rw, others nothing.
std::string aclGivingUserReadWrite(uid_t user)
{
    return aclValue({{0x01, 6, noAclId}, {0x02, 6, user}, {0x04, 0, noAclId}, {0x10, 6, noAclId}, {0x20, 0, noAclId}});
}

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
    if (isRoot())
        give(state, ::geteuid(), neighbour);
    const std::string acl = aclGivingUserReadWrite(victim);
    if (::setxattr(state.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
        ::setxattr(state.c_str(), "user.origin", "mine", 4, 0) != 0)
        GTEST_SKIP() << "this file system keeps no ACL or user attribute (" << std::strerror(errno) << ")";
    struct stat before {};
    ASSERT_EQ(::stat(state.c_str(), &before), 0);

    ChildOutcome change = lcd({"cache", "off"}, state.string());
    EXPECT_EQ(change.status, 0) << change.err;
    EXPECT_EQ(stateEntries(readFile(state)), withEntries(ownEntries, {{"cache", "off"}}));
    struct stat after {};
    ASSERT_EQ(::stat(state.c_str(), &after), 0);
    // The group bits show the ACL's mask; without the ACL they would be
    // the owning group's own permissions.
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(attribute(state, "system.posix_acl_access"), acl);
    EXPECT_EQ(attribute(state, "user.origin"), "mine");
}

TEST_F(LcdFileSafetyTest, AFileWithoutAnAccessControlListGetsNoneFromItsFolder)
{
    const fs::path dir = caseDirectory();
    const fs::path state = ownFile(dir);
    setMode(state, 0640);
    // What a new file in the folder would get: the named user reads and
    // writes, the owning group nothing.
    const std::string acl = aclGivingUserReadWrite(victim);
    if (::setxattr(dir.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "this file system keeps no ACL (" << std::strerror(errno) << ")";
    ASSERT_EQ(attribute(state, "system.posix_acl_access"), std::nullopt);

    ChildOutcome change = lcd({"cache", "off"}, state.string());
    EXPECT_EQ(change.status, 0) << change.err;
    EXPECT_EQ(stateEntries(readFile(state)), withEntries(ownEntries, {{"cache", "off"}}));
    EXPECT_EQ(attribute(state, "system.posix_acl_access"), std::nullopt);
    struct stat after {};
    ASSERT_EQ(::stat(state.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
}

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
    ChildOutcome change = lcd({"cache", "off"}, state.string(), {}, victim);
    EXPECT_EQ(change.status, 0) << change.err;
    struct stat after {};
    ASSERT_EQ(::stat(state.c_str(), &after), 0);
    EXPECT_EQ(after.st_gid, victim);
    EXPECT_EQ(after.st_mode & 07777, 0600u);
}

TEST_F(LcdFileSafetyTest, ASymlinkedStateFileHasItsTargetReplacedWhole)
{
    const fs::path dir = caseDirectory();
    ownFile(dir, "real");
    fs::create_symlink("real", dir / "state");
    fs::create_hard_link(dir / "real", dir / "old");
    ASSERT_EQ(lcd({"blinkrate", "6"}, (dir / "state").string()).status, 0);
    // A write in place would show through the old link; the link itself
    // stays a link, so the next change reaches the same file.
    EXPECT_EQ(readFile(dir / "old"), ownText);
    ASSERT_EQ(lcd({"colorsum", "2"}, (dir / "state").string()).status, 0);
    ASSERT_TRUE(fs::is_symlink(dir / "state"));
    EXPECT_EQ(fs::read_symlink(dir / "state"), "real");
    EXPECT_EQ(stateEntries(readFile(dir / "real")), withEntries(ownEntries, {{"blinkrate", "6"}, {"colorsum", "2"}}));
    EXPECT_EQ(namesIn(dir), (std::set<std::string>{"old", "real", "real.lock", "state"}));
}

TEST_F(LcdFileSafetyTest, AReplacedFileKeepsItsPermissions)
{
    const fs::path dir = caseDirectory();
    ownFile(dir);
    fs::permissions(dir / "state", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(lcd({"cache", "off"}, (dir / "state").string()).status, 0);
    EXPECT_EQ(fs::status(dir / "state").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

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
    writeFile(dir / leftovers[0], "");
    writeFile(dir / leftovers[1], "display=lcd\ncursor=fu");
    writeFile(dir / leftovers[2], lcdText);
    writeFile(dir / leftovers[3], "display=");
    // Not of lcd's making: other names, a name whose check letters are
    // wrong, one of lcd's names with other text or another link, and a
    // directory.
    std::string unchecked = temporaryName("state", 5);
    unchecked.back() = unchecked.back() == 'a' ? 'b' : 'a';
    const std::map<std::string, std::string> others = {
        {"state.tmp-notes.txt", "keep\n"},         {"state.tmp-Ab12Cd", lcdText},
        {temporaryName("other", 6), lcdText},      {unchecked, lcdText},
        {temporaryName("state", 7), "my notes\n"}, {temporaryName("state", 8), lcdText},
    };
    for (const auto& [name, text] : others)
        writeFile(dir / name, text);
    fs::create_hard_link(dir / temporaryName("state", 8), elsewhere / "linked");
    fs::create_directory(dir / temporaryName("state", 9));

    ChildOutcome listing = lcd({}, (dir / "state").string());
    EXPECT_EQ(listing.status, 0);
    EXPECT_TRUE(fs::exists(dir / leftovers[0]));  // only a writer cleans up

    ChildOutcome change = lcd({"cache", "off"}, (dir / "state").string());
    EXPECT_EQ(change.status, 0);
    std::set<std::string> expected = {"state", "state.lock", temporaryName("state", 9)};
    for (const auto& [name, text] : others)
        expected.insert(name);
    EXPECT_EQ(namesIn(dir), expected);
    EXPECT_EQ(stateEntries(readFile(dir / "state")), withEntries(ownEntries, {{"cache", "off"}}));
}

TEST_F(LcdFileSafetyTest, AUsersFilesNamedLikeTemporariesAreKept)
{
    const fs::path dir = caseDirectory();
    const fs::path notes = dir / "notes";
    ASSERT_EQ(lcd({"cache", "off"}, notes.string()).status, 0);
    // A draft, an empty file, and a copy of the settings kept by hand,
    // byte for byte what lcd wrote.
    const std::map<std::string, std::string> mine = {
        {"notes.tmp-draft1", "my draft\n"}, {"notes.tmp-backup", readFile(notes)}, {"notes.tmp-000000", ""}};
    for (const auto& [name, text] : mine)
        writeFile(dir / name, text);
    ChildOutcome change = lcd({"cursor", "full"}, notes.string());
    EXPECT_EQ(change.status, 0) << change.err;
    for (const auto& [name, text] : mine) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fs::exists(dir / name));
        EXPECT_EQ(readFile(dir / name), text);
    }
}

TEST_F(LcdFileSafetyTest, AFileSizeLimitFailsTheChangeAndLeavesTheOldFile)
{
    const fs::path dir = caseDirectory();
    ownFile(dir);
    writeFile(dir / "log", "lcd cursor half\n");
    ChildOptions options;
    options.environment = {"LCD_STATE=" + (dir / "state").string(), "LCD_LOG=" + (dir / "log").string()};
    options.fileSizeLimit = 0;
    const auto before = snapshot(dir);
    ChildOutcome outcome = runLcd({"cache", "off"}, options);
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "lcd: not logging to " + (dir / "log").string() + ": File too large\n" +
                               "lcd: cannot save the settings in " + (dir / "state").string() + ": File too large\n");
    // Only the lock file is new.
    auto after = snapshot(dir);
    after.erase("state.lock");
    EXPECT_EQ(after, before);
}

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
        ChildOptions options;
        options.environment = {"LCD_STATE=" + state.string()};
        if (row.logIsState)
            options.environment->push_back("LCD_LOG=" + state.string());
        options.umask = row.umask;
        options.user = user;
        const std::string warning =
            row.logIsState ? "lcd: not logging to " + state.string() + ": it is the state file\n" : "";
        for (const Args& args : {Args{"cache", "off"}, Args{"cursor", "full"}}) {
            ChildOutcome change = runLcd(args, options);
            EXPECT_EQ(change.status, 0) << change.err;
            EXPECT_EQ(change.err, warning);
        }
        ChildOutcome listing = runLcd({}, options);
        EXPECT_EQ(listing.status, 0) << listing.err;
        EXPECT_NE(listing.out.find("Cache: off\nBlink"), std::string::npos) << listing.out;
        EXPECT_NE(listing.out.find("Cursor: full\n"), std::string::npos) << listing.out;
        for (fs::path made = state.parent_path(); made != dir; made = made.parent_path())
            EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all) << made;
        EXPECT_EQ(fs::status(state).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
}

TEST_F(LcdFileSafetyTest, AFailedListOfAttributesIsSaidAsSuch)
{
#if defined(__x86_64__)
    const fs::path dir = caseDirectory();
    const fs::path state = ownFile(dir);
    ChildOptions options;
    options.environment = {"LCD_STATE=" + state.string()};
    options.failingCall = std::pair<long, int>{SYS_flistxattr, EIO};
    ChildOutcome change = runLcd({"cache", "off"}, options);
    EXPECT_EQ(change.status, 1);
    EXPECT_EQ(change.err, "lcd: cannot save the settings in " + state.string() +
                              ": its extended attributes cannot be listed (Input/output error), so it was left as it "
                              "was\n");
    EXPECT_EQ(readFile(state), ownText);
    EXPECT_FALSE(hasTemporaryFile(dir));
#else
    GTEST_SKIP() << "the filter that fails a system call is written for x86-64";
#endif
}

}  // namespace
