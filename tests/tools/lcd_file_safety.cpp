/*
 * Builds the situations in which the tests run lcd, and the words they expect back. A test gets a
 * numbered directory from caseDirectory() or plant(), fills it with files, links, sockets, owners
 * or modes, and runs lcd() on it, if need be as another user. Expected refusals are composed with
 * a "{dir}" marker, which withDirectory() fills in once the case's directory is known.
 */
#include "lcd_file_safety.h"

#include <cstddef>
#include <cstring>
#include <iostream>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace lcdtest {

std::string stateText(const State& entries)
{
    std::string text;
    for (const auto& [key, value] : entries)
        text += key + "=" + value + "\n";
    return text;
}

// Works on its own copy, so the state passed in keeps its values; a key already there is
// overwritten and a new one is added.
State withEntries(State state, const State& changes)
{
    for (const auto& [key, value] : changes)
        state[key] = value;
    return state;
}

bool isRoot()
{
    return ::geteuid() == 0;
}

bool makeSocket(const fs::path& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.string().size() >= sizeof address.sun_path)
        return false;
    std::strcpy(address.sun_path, path.c_str());
    // bind() is what creates the file. Closing the descriptor does not remove it, so a socket with
    // nobody listening stays at the path.
    bool made = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return made;
}

bool hasTemporaryFile(const fs::path& directory)
{
    for (const fs::path& path : entriesBelow(directory))
        if (path.filename().string().find(".tmp-") != std::string::npos)
            return true;
    return false;
}

void LcdFileSafetyTest::SetUp()
{
    // An empty path would make the case directories relative, and they would land in the working
    // directory.
    ASSERT_FALSE(directory.empty());
    ASSERT_FALSE(elsewhere.empty());
}

fs::path LcdFileSafetyTest::caseDirectory()
{
    fs::path dir = directory / ("case-" + std::to_string(++cases));
    fs::create_directory(dir);
    return dir;
}

ChildOutcome LcdFileSafetyTest::lcd(const Args& args, const std::string& state, const std::string& log,
                                    std::optional<uid_t> user) const
{
    ChildOptions options;
    options.environment = {"LCD_STATE=" + state};
    // Without a log LCD_LOG is left out altogether rather than set to an empty value.
    if (!log.empty())
        options.environment->push_back("LCD_LOG=" + log);
    options.user = user;
    return runLcd(args, options);
}

std::optional<Planted> LcdFileSafetyTest::plant(const char* name, const Planter& make)
{
    const fs::path dir = caseDirectory();
    const std::optional<fs::path> path = make(dir);
    if (!path) {
        // A case that cannot be made is noted and passed over, not failed; its directory stays and
        // its number is used up.
        std::cout << "[   NOTE   ] cannot make " << name << " here; case left out\n";
        return std::nullopt;
    }
    return Planted{dir, *path};
}

fs::path ownFile(const fs::path& dir, const char* name)
{
    writeFile(dir / name, ownText);
    return dir / name;
}

fs::path stateLink(const fs::path& dir, const fs::path& target)
{
    fs::create_symlink(target, dir / "state");
    return dir / "state";
}

fs::path textFile(const fs::path& dir, const std::string& text)
{
    writeFile(dir / "state", text);
    return dir / "state";
}

std::string userCalled(uid_t user)
{
    const passwd* entry = ::getpwuid(user);
    // The entry lies in storage the next lookup may overwrite, so the name is copied at once. An
    // id with no account reads as "uid 4242".
    return entry != nullptr ? std::string(entry->pw_name) : "uid " + std::to_string(user);
}

std::string groupCalled(gid_t group)
{
    // The parameter hides the type of the same name, hence the word struct.
    const struct group* entry = ::getgrgid(group);
    return entry != nullptr ? std::string(entry->gr_name) : "gid " + std::to_string(group);
}

void give(const fs::path& path, uid_t user, gid_t group)
{
    EXPECT_EQ(::lchown(path.c_str(), user, group), 0) << path;
}

void setMode(const fs::path& path, mode_t mode)
{
    // Unlike the mode given when a file is created, this one is not cut by the umask. chmod
    // follows links, where give() does not.
    EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

std::optional<fs::path> sharedCase(const fs::path& dir, mode_t mode)
{
    if (!isRoot())
        return std::nullopt;
    // The fixture's own directory needs opening as well: 0711 lets others pass through to the case
    // without listing what is there.
    setMode(dir.parent_path(), 0711);
    setMode(dir, mode);
    return dir;
}

std::string notOwned(const std::string& folder, uid_t owner)
{
    return "the folder {dir}/" + folder + " belongs to " + userCalled(owner) + ", not to you or root" + otherFile;
}

std::string notYours(const std::string& entry, uid_t owner)
{
    return "{dir}/" + entry + " belongs to " + userCalled(owner) +
           ", not to you, in a folder where anyone may add files";
}

// The 5 is the length of "{dir}": with /tmp/case-1, "{dir}/state" becomes "/tmp/case-1/state".
std::string withDirectory(std::string text, const fs::path& dir)
{
    for (std::size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}"))
        text.replace(at, 5, dir.string());
    return text;
}

// A 4-byte version comes first, then 8 bytes for each entry (2 + 2 + 4, with no padding), so three
// entries make 28 bytes.
std::string aclValue(std::initializer_list<AclEntry> entries)
{
    const std::uint32_t version = 2;
    std::string text(reinterpret_cast<const char*>(&version), sizeof version);
    for (const AclEntry& entry : entries)
        text.append(reinterpret_cast<const char*>(&entry), sizeof entry);
    return text;
}

// A flock belongs to the open file, so lcd opening the same path meets it as another holder's.
// O_CLOEXEC keeps the descriptor out of programs the test starts, which could otherwise hold the
// lock past release().
HeldLock::HeldLock(const fs::path& path, int operation) : fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
{
    EXPECT_GE(fd, 0) << path;
    EXPECT_EQ(::flock(fd, operation), 0);
}

void HeldLock::release()
{
    if (fd >= 0)
        ::close(fd);
    // The destructor calls this again; -1 keeps it from closing a descriptor that has since been
    // given the same number.
    fd = -1;
}

}  // namespace lcdtest
