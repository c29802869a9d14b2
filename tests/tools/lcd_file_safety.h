#pragma once

// What the tests of lcd's care with files share: a fixture with a folder
// for each case, the files a case plants, the users it plants them as,
// and the words lcd refuses them with.

#include "lcd_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include <sys/types.h>

namespace lcdtest {

std::string stateText(const State& entries);
State withEntries(State state, const State& changes);

// A state file as lcd writes it, with one setting away from its default so
// that a file replaced with defaults shows.
inline const State ownEntries = withEntries(defaultState, {{"cursor", "half"}});
inline const std::string ownText = stateText(ownEntries);

bool isRoot();
bool makeSocket(const fs::path& path);
bool hasTemporaryFile(const fs::path& directory);

// Makes what a case's path is to name inside the case's directory;
// nothing when this machine cannot make it.
using Planter = std::function<std::optional<fs::path>(const fs::path& dir)>;
struct Planted {
    fs::path dir;   // the case's own directory
    fs::path path;  // what names what was planted there
};

class LcdFileSafetyTest : public ::testing::Test {
protected:
    void SetUp() override;

    // A fresh directory for each case, so each snapshot holds only its own.
    fs::path caseDirectory();

    ChildOutcome lcd(const Args& args, const std::string& state, const std::string& log = {},
                     std::optional<uid_t> user = std::nullopt) const;

    // A fresh directory with the case `name` planted in it; nothing, with a
    // note that the case was left out, where this machine cannot make it.
    std::optional<Planted> plant(const char* name, const Planter& make);

    ScratchDirectory scratch{"lcdsim-test"};
    ScratchDirectory elsewhereScratch{"lcdsim-test"};
    const fs::path directory{scratch.path()};
    const fs::path elsewhere{elsewhereScratch.path()};  // outside every case's snapshot
    int cases = 0;
};

fs::path ownFile(const fs::path& dir, const char* name = "state");

// A symbolic link named "state" to `target`.
fs::path stateLink(const fs::path& dir, const fs::path& target);

fs::path textFile(const fs::path& dir, const std::string& text);

// A neighbour who plants files where others keep theirs, and the user who
// runs lcd there; no account needs to exist for either.
inline constexpr uid_t neighbour = 4242;
inline constexpr uid_t victim = 4343;

std::string userCalled(uid_t user);
std::string groupCalled(gid_t group);

// Gives `path` (a link itself, not what it names) to `user` and its group.
void give(const fs::path& path, uid_t user, gid_t group);

void setMode(const fs::path& path, mode_t mode);

// Lets another user reach the case's directory; nothing when this run
// cannot give files away, which needs root.
std::optional<fs::path> sharedCase(const fs::path& dir, mode_t mode);

// The reasons a hostile folder or entry is refused with; "{dir}" stands
// for the case's directory.
inline const std::string otherFile = ", so others could put their own file in its place";
std::string notOwned(const std::string& folder, uid_t owner);
std::string notYours(const std::string& entry, uid_t owner);
std::string withDirectory(std::string text, const fs::path& dir);

// An entry of an access control list in the kernel's form of
// system.posix_acl_access, and the attribute's value for a list of them.
struct AclEntry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id;
};
inline constexpr std::uint32_t noAclId = 0xffffffff;
std::string aclValue(std::initializer_list<AclEntry> entries);

// What a lock file holder needs: the descriptor stays open, and the lock
// with it, for as long as this lives.
class HeldLock {
public:
    HeldLock(const fs::path& path, int operation);
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    ~HeldLock() { release(); }
    void release();

private:
    int fd;
};

}  // namespace lcdtest
