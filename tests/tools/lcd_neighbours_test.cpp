// What another user of the machine can reach: a group shared with the
// user, a link planted as a folder on the way, a folder its access control
// list opens. None of them lets a neighbour choose the file lcd changes.

#include "lcd_file_safety.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using namespace lcdtest;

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
const std::string accountsGroup =
    "root:x:0:\n"
    "users:x:100:\n"
    "victim:x:4343:\n"
    "loner:x:4444:neighbour\n";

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
        sharedCase(dir, 0755);
        fs::create_directory(dir / "team");
        give(dir / "team", row.user, row.group);
        setMode(dir / "team", 0775);
        give(ownFile(dir / "team"), row.user, row.group);
        const auto before = snapshot(dir);
        ChildOptions options;
        options.environment = {"LCD_STATE=" + (dir / "team/state").string()};
        options.user = row.user;
        options.accounts = Accounts{accountsPasswd, accountsGroup};
        ChildOutcome change = runLcd({"cache", "off"}, options);
        EXPECT_TRUE(change.finished);
        if (row.reason.empty()) {
            EXPECT_EQ(change.status, 0) << change.err;
            EXPECT_EQ(stateEntries(readFile(dir / "team/state")), withEntries(ownEntries, {{"cache", "off"}}));
        } else {
            const std::string owner = row.user == 4545 ? "member" : "loner";
            EXPECT_EQ(change.status, 1);
            EXPECT_EQ(change.err, "lcd: cannot save the settings in " + (dir / "team/state").string() +
                                      ": the folder " + (dir / "team").string() + " (owner " + owner + ") " +
                                      row.reason + refused + "\n");
            EXPECT_EQ(snapshot(dir), before);
        }
    }
}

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
        give(dir, 0, row.group);
        // The user's folder, as lcd would make it.
        const fs::path mine = dir / "mine";
        fs::create_directories(mine / row.folder / ".local/state/lcd");
        fs::create_directories(mine / row.folder / "lcd");
        ownFile(mine / row.folder / "lcd");
        ownFile(mine / row.folder / ".local/state/lcd");
        for (const fs::path& path : entriesBelow(mine))
            give(path, victim, victim);
        give(mine, victim, victim);
        setMode(mine, 0700);
        fs::create_symlink(mine / row.folder, dir / row.link);
        if (row.followed)
            give(dir / row.link, victim, victim);
        else
            give(dir / row.link, neighbour, neighbour);
        const std::string state = (dir / row.state).string();
        const auto before = snapshot(dir);

        ChildOptions options;
        options.environment = {withDirectory(row.variable, dir)};
        options.user = victim;
        ChildOutcome change = runLcd({"cursor", "full"}, options);
        ChildOutcome listing = runLcd({}, options);
        EXPECT_TRUE(change.finished);
        if (row.followed) {
            EXPECT_EQ(change.status, 0) << change.err;
            EXPECT_EQ(listing.status, 0) << listing.err;
            EXPECT_NE(listing.out.find("Cursor: full\n"), std::string::npos) << listing.out;
            continue;
        }
        const std::string reason = withDirectory(notYours(row.link, neighbour), dir) + "\n";
        EXPECT_EQ(change.status, 1);
        EXPECT_EQ(change.err, "lcd: cannot save the settings in " + state + ": " + reason);
        EXPECT_EQ(listing.status, 1);
        EXPECT_EQ(listing.err, "lcd: cannot read the settings in " + state + ": " + reason);
        EXPECT_EQ(snapshot(dir), before);
    }
}

TEST_F(LcdFileSafetyTest, AFolderThatItsAccessControlListOpensNamesWhoMayWrite)
{
    const fs::path dir = caseDirectory();
    fs::create_directory(dir / "shared");
    setMode(dir / "shared", 0750);
    const fs::path state = ownFile(dir / "shared");
    // The owner rwx, the named user rwx, the owning group r-x, the mask
    // rwx, others nothing: the group bits show the mask's write.
    const std::string acl =
        aclValue({{0x01, 7, noAclId}, {0x02, 7, victim}, {0x04, 5, noAclId}, {0x10, 7, noAclId}, {0x20, 0, noAclId}});
    if (::setxattr((dir / "shared").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "this file system keeps no ACL (" << std::strerror(errno) << ")";
    ChildOutcome change = lcd({"cache", "off"}, state.string());
    EXPECT_EQ(change.status, 1);
    EXPECT_EQ(change.err, "lcd: cannot save the settings in " + state.string() + ": the folder " +
                              (dir / "shared").string() + " (owner " + userCalled(::geteuid()) + ") lets the user " +
                              userCalled(victim) + " write to it through its access control list and is not sticky" +
                              otherFile + "\n");
    EXPECT_EQ(readFile(state), ownText);
}

}  // namespace
