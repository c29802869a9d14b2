// The state and log files on POSIX systems. The path is walked once, name
// by name, from a folder held open: each name is opened with O_PATH and
// O_NOFOLLOW and judged by fstat of what was opened, a link is followed
// only where nobody else could have put it, and the folders the file lives
// in must be the user's or root's and closed to others; in a sticky folder
// only the user's own entries are used. Everything after the walk (the
// lock, the read, the temporary, the rename, the removals) is done
// relative to the folder's descriptor, so no name is looked up twice and
// nobody can swap a folder on the way in between. The state file is read
// through the descriptor that was judged, so a FIFO or a device is never
// opened; a change is a new file with the old one's owner, permissions,
// ACL and user attributes, renamed over the old one once the name is seen
// to still hold it.

#include "state_file_steps.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <csignal>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) : fd(descriptor) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int get() const { return fd; }
    bool isOpen() const { return fd >= 0; }
    void reset(int descriptor)
    {
        if (fd >= 0)
            ::close(fd);
        fd = descriptor;
    }

    int release()
    {
        int descriptor = fd;
        fd = -1;
        return descriptor;
    }

    // Closes now so that a failing close can be reported.
    bool close()
    {
        int result = ::close(fd);
        fd = -1;
        return result == 0;
    }

private:
    int fd;
};

FileOutcome failure(FileProblem problem, std::string reason = {})
{
    return {problem, std::move(reason), {}};
}

// The system's words for errno, about `subject` when it is not the state
// file itself.
FileOutcome systemFailure(const std::string& subject = {})
{
    FileOutcome outcome = failure(FileProblem::system, std::strerror(errno));
    outcome.subject = subject;
    return outcome;
}

FileOutcome failureAbout(FileProblem problem, const std::string& subject, std::string reason = {})
{
    FileOutcome outcome = failure(problem, std::move(reason));
    outcome.subject = subject;
    return outcome;
}

const char* const accessAcl = "system.posix_acl_access";

struct FileType {
    mode_t type;
    FileProblem problem;
};

const FileType fileTypes[] = {
    {S_IFREG, FileProblem::none},
    {S_IFDIR, FileProblem::directory},
    {S_IFIFO, FileProblem::fifo},
    {S_IFCHR, FileProblem::characterDevice},
    {S_IFBLK, FileProblem::blockDevice},
    {S_IFSOCK, FileProblem::socket},
};

// What keeps a file of this type from being used, or none for a regular file.
FileProblem typeProblem(mode_t mode)
{
    for (const FileType& row : fileTypes)
        if ((mode & S_IFMT) == row.type)
            return row.problem;
    return FileProblem::otherType;
}

// The file systems through which the kernel is read and set, not data:
// a write to /proc/sys/kernel/hostname names the machine anew.
const unsigned long kernelFileSystems[] = {
    0x9fa0,      // proc
    0x62656572,  // sysfs
    0x64626720,  // debugfs
    0x74726163,  // tracefs
    0x73636673,  // securityfs
    0x27e0eb,    // cgroup
    0x63677270,  // cgroup2
    0x62656570,  // configfs
    0xde5e81e4,  // efivarfs
    0xcafe4a11,  // bpf
};

bool isKernelFile(int fd)
{
    struct statfs system {};
    if (::fstatfs(fd, &system) != 0)
        return false;
    for (unsigned long type : kernelFileSystems)
        if (static_cast<unsigned long>(system.f_type) == type)
            return true;
    return false;
}

// While it lives, a write past the file size limit (ulimit -f) fails with
// EFBIG instead of killing lcd, so the failure is reported and the
// temporary file removed.
class FileSizeSignalIgnored {
public:
    FileSizeSignalIgnored()
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGXFSZ, &ignore, &previous);
    }
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;
    ~FileSizeSignalIgnored() { ::sigaction(SIGXFSZ, &previous, nullptr); }

private:
    struct sigaction previous {};
};

bool writeAll(int fd, std::string_view text)
{
    FileSizeSignalIgnored fileSizeSignal;
    while (!text.empty()) {
        ssize_t count = ::write(fd, text.data(), text.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

std::string userName(uid_t user)
{
    const passwd* entry = ::getpwuid(user);
    return entry != nullptr ? std::string(entry->pw_name) : "uid " + std::to_string(user);
}

std::string groupName(gid_t group)
{
    const struct group* entry = ::getgrgid(group);
    return entry != nullptr ? std::string(entry->gr_name) : "gid " + std::to_string(group);
}

bool isSameFile(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Whether an account other than `user` has `group` as its primary group,
// which only the password database says: the group's own list of members
// never names them.
bool isAnyonesPrimaryGroup(gid_t group, uid_t user)
{
    bool found = false;
    ::setpwent();
    while (const passwd* entry = ::getpwent())
        if (entry->pw_gid == group && entry->pw_uid != user) {
            found = true;
            break;
        }
    ::endpwent();
    return found;
}

// A group that may write to the user's folder without letting anyone else
// in: the user's own primary group, with no other member and nobody else's
// primary group, as a umask of 002 makes folders on systems with a group
// per user.
bool isPrivateGroup(gid_t group)
{
    const passwd* user = ::getpwuid(::geteuid());
    if (user == nullptr || user->pw_gid != group)
        return false;
    const std::string name = user->pw_name;
    const uid_t uid = user->pw_uid;
    const struct group* entry = ::getgrgid(group);
    if (entry == nullptr)
        return false;
    for (char** member = entry->gr_mem; *member != nullptr; ++member)
        if (name != *member)
            return false;
    return !isAnyonesPrimaryGroup(group, uid);
}

// Who may write to a folder by its access ACL, as far as its mode cannot
// say: with an ACL the group bits are its mask.
struct FolderAcl {
    bool present = false;
    bool groupWrites = false;   // the owning group's entry, under the mask
    std::string otherWriter{};  // a named user or group that may write, as messages say it
};

// The kernel's form of system.posix_acl_access: a version, then entries
// of a tag, permissions and an id.
constexpr std::uint32_t aclVersion = 2;
enum AclTag : std::uint16_t { userObject = 0x01, namedUser = 0x02, groupObject = 0x04, namedGroup = 0x08, mask = 0x10 };
constexpr std::uint16_t aclWrite = 2;

FolderAcl folderAcl(int folder)
{
    FolderAcl acl;
    const std::string path = "/proc/self/fd/" + std::to_string(folder);
    char value[4096];
    const ssize_t length = ::getxattr(path.c_str(), accessAcl, value, sizeof value);
    if (length < 0 && (errno == ENODATA || errno == ENOTSUP))
        return acl;
    acl.present = true;
    std::uint32_t version = 0;
    if (length < static_cast<ssize_t>(sizeof version) || (length - sizeof version) % 8 != 0 ||
        (std::memcpy(&version, value, sizeof version), version != aclVersion)) {
        // Unread, it may let anyone in.
        acl.otherWriter = "others";
        return acl;
    }
    std::uint16_t masked = 7;
    for (ssize_t at = sizeof version; at < length; at += 8) {
        std::uint16_t tag = 0;
        std::uint16_t permissions = 0;
        std::memcpy(&tag, value + at, 2);
        std::memcpy(&permissions, value + at + 2, 2);
        if (tag == mask)
            masked = permissions;
    }
    for (ssize_t at = sizeof version; at < length; at += 8) {
        std::uint16_t tag = 0;
        std::uint16_t permissions = 0;
        std::uint32_t id = 0;
        std::memcpy(&tag, value + at, 2);
        std::memcpy(&permissions, value + at + 2, 2);
        std::memcpy(&id, value + at + 4, 4);
        if ((permissions & masked & aclWrite) == 0)
            continue;
        if (tag == groupObject)
            acl.groupWrites = true;
        else if (tag == namedUser && id != ::geteuid() && acl.otherWriter.empty())
            acl.otherWriter = "the user " + userName(id);
        else if (tag == namedGroup && acl.otherWriter.empty())
            acl.otherWriter = "the group " + groupName(id);
    }
    return acl;
}

// A folder held open, as the walk found it, and its path as messages show
// it.
struct Folder {
    std::shared_ptr<FileDescriptor> fd;
    struct stat status {};
    std::string path;

    bool isSticky() const { return (status.st_mode & S_ISVTX) != 0; }
    // `name` in this folder, as messages show it.
    std::string pathOf(const std::string& name) const
    {
        return path == "." ? name : path == "/" ? "/" + name : path + "/" + name;
    }
};

// Why `folder` may not hold lcd's files, or none: someone other than the
// user and root owns it, or others may write to it and it is not sticky.
// Either lets them swap the state file, its lock or a link for their own.
// Judged on the folder that was opened, not on its name.
FileOutcome folderProblem(const Folder& folder)
{
    const struct stat& status = folder.status;
    const uid_t user = ::geteuid();
    FileOutcome outcome;
    outcome.subject = folder.path;
    outcome.owner = userName(status.st_uid);
    if (status.st_uid != user && status.st_uid != 0)
        outcome.problem = FileProblem::folderNotOwned;
    else if (folder.isSticky())
        return {};
    else if ((status.st_mode & S_IWOTH) != 0)
        outcome.problem = FileProblem::folderOpenToAll;
    if (outcome.problem != FileProblem::none) {
        outcome.group = groupName(status.st_gid);
        return outcome;
    }
    if ((status.st_mode & S_IWGRP) == 0)
        return {};
    const FolderAcl acl = folderAcl(folder.fd->get());
    if (!acl.otherWriter.empty()) {
        outcome.problem = FileProblem::folderOpenThroughAcl;
        outcome.group = acl.otherWriter;
        return outcome;
    }
    if ((acl.present && !acl.groupWrites) || isPrivateGroup(status.st_gid))
        return {};
    outcome.problem = FileProblem::folderOpenToGroup;
    outcome.group = groupName(status.st_gid);
    return outcome;
}

// In a sticky folder anyone may add entries, so only the user's own are
// used; elsewhere folderProblem has let in no one else.
FileOutcome entryProblem(const Folder& folder, const std::string& name, const struct stat& entry)
{
    if (entry.st_uid == ::geteuid() || !folder.isSticky())
        return {};
    FileOutcome outcome = failureAbout(FileProblem::foreignEntry, folder.pathOf(name));
    outcome.owner = userName(entry.st_uid);
    return outcome;
}

// Opens `name` in `folder` without following a link: a FIFO or a device
// is not opened either, only found.
int openEntry(const Folder& folder, const std::string& name)
{
    return ::openat(folder.fd->get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

// Where the walk ended: the folder that holds the state file, and its name
// there.
class PosixPlace : public stateFileSteps::Place {
public:
    PosixPlace(Folder holder, std::string entry, bool linked)
        : folder(std::move(holder)), name(std::move(entry)), isLinkTarget(linked)
    {
    }
    std::string lockPath() const override { return folder.pathOf(lockName()); }
    std::string lockName() const { return name + ".lock"; }
    std::string path() const { return folder.pathOf(name); }
    int fd() const { return folder.fd->get(); }

    Folder folder;
    std::string name;
    bool isLinkTarget;  // the name is what a link at the end of the path gave
};

// Opens the lock file for `kind`; `made` says whether this call created
// it. `fd` stays -1 when there is no lock to take (see openLock).
FileOutcome openLockFile(const PosixPlace& place, stateFileSteps::LockKind kind, int& fd, bool& made)
{
    fd = -1;
    made = false;
    const std::string name = place.lockName();
    const std::string lockPath = place.lockPath();
    struct stat status {};
    if (::fstatat(place.fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (FileOutcome foreign = entryProblem(place.folder, name, status); foreign.problem != FileProblem::none)
            return foreign;
        if (S_ISLNK(status.st_mode))
            return failure(FileProblem::lockIsLink);
        if (!S_ISREG(status.st_mode))
            return failure(FileProblem::lockNotRegular);
    } else if (errno != ENOENT) {
        return systemFailure(lockPath);
    }
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (kind == stateFileSteps::LockKind::shared) {
        fd = ::openat(place.fd(), name.c_str(), O_RDONLY | flags);
        // A reader needs the lock only to keep its turn; without one it
        // still sees a whole file, old or new.
        if (fd < 0 && (errno == ENOENT || errno == EACCES))
            return {};
    } else {
        fd = ::openat(place.fd(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | flags, 0600);
        made = fd >= 0;
        // Whatever the umask: a lock nobody can open again stops every run.
        if (made && ::fchmod(fd, 0600) != 0)
            return systemFailure(lockPath);
        if (fd < 0 && errno == EEXIST)
            fd = ::openat(place.fd(), name.c_str(), O_RDWR | flags);
        // Nothing can be written here, so there is nothing to guard: the
        // change, if any, fails and says why.
        if (fd < 0 && (errno == EROFS ||
                       (errno == EACCES && ::fstatat(place.fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)))
            return {};
    }
    if (fd < 0)
        return errno == ELOOP ? failure(FileProblem::lockIsLink) : systemFailure(lockPath);
    if (::fstat(fd, &status) != 0)
        return systemFailure(lockPath);
    if (!S_ISREG(status.st_mode))
        return failure(FileProblem::lockNotRegular);
    return entryProblem(place.folder, name, status);
}

// flock's lock lasts as long as the descriptor is open. A lock file that
// was removed while this run waited for it guards nothing any more, so
// the run opens the one now in its place and waits for that instead.
class DescriptorLock : public stateFileSteps::Lock {
public:
    DescriptorLock(const PosixPlace& lockPlace, stateFileSteps::LockKind lockKind, int descriptor, bool created)
        : place(lockPlace), kind(lockKind), file(descriptor), made(created)
    {
    }
    ~DescriptorLock() override
    {
        if (made && !kept && isInPlace())
            ::unlinkat(place.fd(), place.lockName().c_str(), 0);
    }

    FileOutcome tryTake(bool& taken) override
    {
        taken = false;
        if (!file.isOpen()) {
            taken = true;
            return {};
        }
        const int operation = (kind == stateFileSteps::LockKind::shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
        while (::flock(file.get(), operation) != 0) {
            if (errno == EWOULDBLOCK)
                return {};
            if (errno != EINTR)
                return systemFailure(place.lockPath());
        }
        if (isInPlace()) {
            taken = true;
            return {};
        }
        int descriptor = -1;
        FileOutcome reopened = openLockFile(place, kind, descriptor, made);
        file.reset(descriptor);
        return reopened;
    }

    void keepFile() override { kept = true; }

private:
    bool isInPlace() const
    {
        struct stat held {};
        struct stat named {};
        return ::fstat(file.get(), &held) == 0 &&
               ::fstatat(place.fd(), place.lockName().c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
               isSameFile(held, named);
    }

    const PosixPlace& place;
    stateFileSteps::LockKind kind;
    FileDescriptor file;
    bool made;
    bool kept = false;
};

// The state file as it was read: the descriptor it was read through and
// what fstat said of it then.
struct ReadFile : stateFileSteps::Current {
    ReadFile(int descriptor, const struct stat& facts) : file(descriptor), status(facts) {}
    FileDescriptor file;
    struct stat status;
};

// The attributes a copy keeps: the access ACL, which a mode cannot express,
// and the user's own attributes. Others are the system's (SELinux labels)
// or need privileges.
bool isKeptAttribute(std::string_view name)
{
    return name == accessAcl || name.starts_with("user.");
}

// Copies the kept attributes of `from` to `to`; the name that could not be
// copied, with errno set, or nothing; an empty name when the attributes
// could not even be listed.
std::optional<std::string> copyAttributes(int from, int to)
{
    ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP ? std::nullopt : std::optional<std::string>("");
    std::string names(static_cast<std::size_t>(size), '\0');
    size = ::flistxattr(from, names.data(), names.size());
    if (size < 0)
        return "";
    names.resize(static_cast<std::size_t>(size));
    for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
        const std::string name = names.c_str() + at;
        if (!isKeptAttribute(name))
            continue;
        ssize_t length = ::fgetxattr(from, name.c_str(), nullptr, 0);
        std::vector<char> value(length > 0 ? static_cast<std::size_t>(length) : 0);
        if (length < 0 || (length = ::fgetxattr(from, name.c_str(), value.data(), value.size())) < 0 ||
            ::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(length), 0) != 0)
            return name;
    }
    return std::nullopt;
}

}  // namespace

namespace stateFileSteps {

// "state/" can only name a directory, whatever is there.
bool endsInSeparator(const std::string& path)
{
    return !path.empty() && path.back() == '/';
}

// A missing file is no problem here: it is what lcd finds before its first
// change. The O_PATH descriptor opens nothing, so its fstat judges the file
// before anything reads it; the reading descriptor is opened through it
// and is the same file, whatever took the name since. A change reads the
// same way as a listing: its rename finds out whether the name still holds
// this file.
FileOutcome readRegular(const Place& where, ReadFor, std::unique_ptr<Current>& current)
{
    const auto& place = static_cast<const PosixPlace&>(where);
    current.reset();
    FileDescriptor handle(openEntry(place.folder, place.name));
    if (!handle.isOpen())
        return errno == ENOENT ? failure(FileProblem::missing) : systemFailure();
    struct stat status {};
    if (::fstat(handle.get(), &status) != 0)
        return systemFailure();
    // The walk found no link here.
    if (S_ISLNK(status.st_mode))
        return failure(FileProblem::replaced);
    if (FileProblem problem = typeProblem(status.st_mode); problem != FileProblem::none)
        return failure(problem);
    if (static_cast<std::size_t>(status.st_size) > maxStateFileSize)
        return failure(FileProblem::tooLarge);
    if (FileOutcome foreign = entryProblem(place.folder, place.name, status); foreign.problem != FileProblem::none)
        return foreign;
    if (isKernelFile(handle.get()))
        return failure(FileProblem::kernelFile);
    const std::string self = "/proc/self/fd/" + std::to_string(handle.get());
    FileDescriptor file(::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // Without /proc, the name is opened again and must still be that file.
    if (!file.isOpen() && errno == ENOENT)
        file.reset(::openat(place.fd(), place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.isOpen())
        return errno == ENOENT ? failure(FileProblem::replaced)
                               : failure(FileProblem::unreadable, std::strerror(errno));
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0)
        return failure(FileProblem::unreadable, std::strerror(errno));
    if (!isSameFile(opened, status) || !S_ISREG(opened.st_mode))
        return failure(FileProblem::replaced);
    std::string text;
    char buffer[4096];
    while (text.size() <= maxStateFileSize) {
        ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return failure(FileProblem::unreadable, std::strerror(errno));
        if (count == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    if (text.size() > maxStateFileSize)
        return failure(FileProblem::tooLarge);
    current = std::make_unique<ReadFile>(file.release(), opened);
    return {FileProblem::none, {}, std::move(text)};
}

namespace {

// A link found on the walk is followed at most this many times, as the
// kernel does.
constexpr int maxLinks = 40;

void pushNames(std::deque<std::string>& names, const std::string& path)
{
    std::deque<std::string> added;
    for (std::size_t at = 0; at < path.size();) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        const std::string name = path.substr(at, end - at);
        if (!name.empty() && name != ".")
            added.push_back(name);
        at = end + 1;
    }
    names.insert(names.begin(), added.begin(), added.end());
}

FileOutcome openFolder(const char* path, Folder& folder)
{
    folder.fd = std::make_shared<FileDescriptor>(::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.fd->isOpen() || ::fstat(folder.fd->get(), &folder.status) != 0)
        return systemFailure(path);
    folder.path = path;
    return {};
}

// The text of the link that `entry` has open, O_PATH and O_NOFOLLOW: read
// from that descriptor, so it is the link that was judged.
bool readLink(int entry, std::string& text)
{
    std::string buffer(PATH_MAX + 1, '\0');
    const ssize_t length = ::readlinkat(entry, "", buffer.data(), buffer.size());
    if (length < 0)
        return false;
    if (static_cast<std::size_t>(length) == buffer.size()) {
        errno = ENAMETOOLONG;
        return false;
    }
    text = buffer.substr(0, static_cast<std::size_t>(length));
    return true;
}

// Makes the folder `name` in `folder`, which must be fit for it, private
// to the user whatever the umask: one lcd cannot use would be no use.
FileOutcome makeFolder(const Folder& folder, const std::string& name)
{
    if (FileOutcome problem = folderProblem(folder); problem.problem != FileProblem::none)
        return problem;
    if (::mkdirat(folder.fd->get(), name.c_str(), 0700) != 0)
        return errno == EEXIST ? FileOutcome{}
                               : failureAbout(FileProblem::cannotMakeFolder, folder.pathOf(name), std::strerror(errno));
    // Nobody else can have put anything in its place: the folder passed.
    if (::fchmodat(folder.fd->get(), name.c_str(), 0700, 0) != 0)
        return failureAbout(FileProblem::cannotMakeFolder, folder.pathOf(name), std::strerror(errno));
    return {};
}

}  // namespace

// The walk: one name at a time, each opened in the folder before it
// without following anything. A link is read from what was opened and
// followed only when the folder that holds it is fit to hold the state
// file and, in a sticky folder, it is the user's own; so a link that
// someone else planted is never followed, wherever on the way it lies.
FileOutcome findPlace(const std::string& path, bool makeFolders, std::unique_ptr<Place>& place)
{
    place.reset();
    Folder folder;
    if (FileOutcome opened = openFolder(path.starts_with('/') ? "/" : ".", folder); opened.problem != FileProblem::none)
        return opened;
    std::deque<std::string> names;
    pushNames(names, path);
    if (names.empty())
        return failure(FileProblem::directory);
    int links = 0;
    bool isLinkTarget = false;
    while (!names.empty()) {
        const std::string name = names.front();
        names.pop_front();
        const bool isLast = names.empty();
        auto entry = std::make_shared<FileDescriptor>(openEntry(folder, name));
        struct stat status {};
        if (!entry->isOpen() || ::fstat(entry->get(), &status) != 0) {
            const int error = errno;
            if (error == ENOENT && isLast) {
                names.push_front(name);
                break;
            }
            // Only the folders of the path as given are made: a link into
            // a folder that is not there is a mistake to report.
            if (error == ENOENT && makeFolders && links == 0) {
                if (FileOutcome made = makeFolder(folder, name); made.problem != FileProblem::none)
                    return made;
                names.push_front(name);
                continue;
            }
            if (error == ENOENT)
                return links == 0 ? FileOutcome{} : failureAbout(FileProblem::folderMissing, folder.pathOf(name));
            errno = error;
            if (isLast)
                return systemFailure();
            return makeFolders ? failureAbout(FileProblem::cannotMakeFolder, folder.pathOf(name), std::strerror(error))
                               : systemFailure(folder.pathOf(name));
        }
        if (S_ISLNK(status.st_mode)) {
            if (FileOutcome problem = folderProblem(folder); problem.problem != FileProblem::none)
                return problem;
            if (FileOutcome foreign = entryProblem(folder, name, status); foreign.problem != FileProblem::none)
                return foreign;
            std::string text;
            if (++links > maxLinks) {
                errno = ELOOP;
                return systemFailure();
            }
            if (!readLink(entry->get(), text))
                return systemFailure(folder.pathOf(name));
            // A link to "folder/" can only lead to a directory.
            if (isLast && text.ends_with('/'))
                return failure(FileProblem::directory);
            isLinkTarget = isLinkTarget || isLast;
            pushNames(names, text);
            if (text.starts_with('/'))
                if (FileOutcome opened = openFolder("/", folder); opened.problem != FileProblem::none)
                    return opened;
            if (names.empty())
                return failure(FileProblem::directory);
            continue;
        }
        if (isLast) {
            if (FileOutcome foreign = entryProblem(folder, name, status); foreign.problem != FileProblem::none)
                return foreign;
            names.push_front(name);
            break;
        }
        if (!S_ISDIR(status.st_mode)) {
            errno = ENOTDIR;
            // What should hold the file is no folder.
            if (names.size() == 1)
                return systemFailure();
            const std::string next = Folder{nullptr, {}, folder.pathOf(name)}.pathOf(names.front());
            return makeFolders ? failureAbout(FileProblem::cannotMakeFolder, next, std::strerror(ENOTDIR))
                               : failureAbout(FileProblem::system, folder.pathOf(name), std::strerror(ENOTDIR));
        }
        folder = Folder{entry, status, folder.pathOf(name)};
    }
    // The loop ends on the last name, missing or not; a ".." there would
    // name a directory.
    const std::string name = names.empty() ? std::string() : names.front();
    if (FileOutcome problem = folderProblem(folder); problem.problem != FileProblem::none)
        return problem;
    // Nothing there is data, and nothing is to be made there.
    if (isKernelFile(folder.fd->get()))
        return failure(FileProblem::kernelFile);
    place = std::make_unique<PosixPlace>(folder, name, isLinkTarget);
    return {};
}

// Never follows a link: one planted where the lock goes would otherwise
// have lcd create or open whatever file it names.
FileOutcome openLock(const Place& where, LockKind kind, std::unique_ptr<Lock>& lock)
{
    const auto& place = static_cast<const PosixPlace&>(where);
    int descriptor = -1;
    bool made = false;
    FileOutcome opened = openLockFile(place, kind, descriptor, made);
    auto held = std::make_unique<DescriptorLock>(place, kind, descriptor, made);
    // A listing gets by without a lock, so one that is not lcd's to use
    // (a link, a FIFO, someone else's) does not stop it.
    if (opened.problem != FileProblem::none)
        return kind == LockKind::shared ? FileOutcome{} : opened;
    if (descriptor >= 0)
        lock = std::move(held);
    return {};
}

namespace {

// Letters no other writer is using, with the retries on EEXIST.
std::uint64_t randomNumber()
{
    std::uint64_t value = 0;
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value))
        value = (static_cast<std::uint64_t>(::getpid()) << 32) ^ static_cast<std::uint64_t>(::time(nullptr)) ^
                reinterpret_cast<std::uintptr_t>(&value);
    return value;
}

// What `name` in the folder holds, when it is a regular file of lcd's
// size: opened without following a link and without waiting on a FIFO.
std::optional<std::string> smallFileText(int folder, const char* name)
{
    FileDescriptor file(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    if (!file.isOpen() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::size_t>(status.st_size) > maxStateFileSize)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    if (::read(file.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return std::nullopt;
    return text;
}

}  // namespace

// Every writer holds the lock for as long as its temporary file exists, so
// one found while we hold the lock is left by a writer that was killed.
// Only the user's own are removed: in a sticky folder others' are theirs.
void removeStaleTemporaries(const Place& where, const OwnText& isOwnText)
{
    const auto& place = static_cast<const PosixPlace&>(where);
    const int listed = ::openat(place.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return;
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::fdopendir(listed), ::closedir);
    if (!directory) {
        ::close(listed);
        return;
    }
    while (const dirent* entry = ::readdir(directory.get())) {
        struct stat status {};
        if (!isTemporaryOf(entry->d_name, place.name) ||
            ::fstatat(place.fd(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
            status.st_uid != ::geteuid() || status.st_nlink != 1)
            continue;
        const std::optional<std::string> text = smallFileText(place.fd(), entry->d_name);
        if (text && isOwnText(*text))
            ::unlinkat(place.fd(), entry->d_name, 0);
    }
}

namespace {

// Under the lock no other lcd changes the file, so anything else in its
// place was put there by someone else, and is left alone. Where the file
// system can exchange two names at once, the new file is exchanged with
// whatever the name holds at that instant, which ends up under the
// temporary's name: the old file is then removed, and anything else is
// put back. Nothing that another program swapped in is ever lost, however
// late it came. Elsewhere the name is checked just before the rename.
FileOutcome putInPlace(const PosixPlace& place, const std::string& temporary, const struct stat* old,
                       const struct stat& written)
{
    const int folder = place.fd();
    const char* name = place.name.c_str();
    const char* made = temporary.c_str();
    auto removeIf = [&](const struct stat& expected) {
        struct stat there {};
        if (::fstatat(folder, made, &there, AT_SYMLINK_NOFOLLOW) == 0 && isSameFile(there, expected))
            ::unlinkat(folder, made, 0);
    };
    const unsigned how = old != nullptr ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    if (::renameat2(folder, made, folder, name, how) == 0) {
        if (old == nullptr)
            return {};
        struct stat displaced {};
        if (::fstatat(folder, made, &displaced, AT_SYMLINK_NOFOLLOW) == 0 && isSameFile(displaced, *old)) {
            removeIf(*old);
            return {};
        }
        ::renameat2(folder, made, folder, name, RENAME_EXCHANGE);
        removeIf(written);
        return failure(FileProblem::replaced);
    }
    if (errno == EEXIST || (errno == ENOENT && old != nullptr)) {
        removeIf(written);
        return failure(FileProblem::replaced);
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        const FileOutcome outcome = systemFailure();
        removeIf(written);
        return outcome;
    }
    struct stat now {};
    const bool present = ::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (old != nullptr ? !present || !isSameFile(now, *old) : present || errno != ENOENT) {
        removeIf(written);
        return failure(FileProblem::replaced);
    }
    if (::renameat(folder, made, folder, name) != 0) {
        const FileOutcome outcome = systemFailure();
        removeIf(written);
        return outcome;
    }
    return {};
}

}  // namespace

// Writes a temporary file beside the state file and renames it over, so a
// reader sees the old text or the new one and a killed run leaves the old
// file intact. The new file gets the old one's owner where the system
// allows, its permissions, its ACL and its user attributes before it has
// any content; where these cannot all be kept, nothing is changed rather
// than anyone gaining access. The file a hard link shares is left as it
// was.
FileOutcome replaceFile(const Place& where, const Current* current, const std::string& text)
{
    const auto& place = static_cast<const PosixPlace&>(where);
    std::string temporary;
    FileDescriptor file(-1);
    for (int attempt = 0; attempt < 100 && !file.isOpen(); ++attempt) {
        temporary = temporaryName(place.name, randomNumber());
        file.reset(::openat(place.fd(), temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.isOpen() && errno != EEXIST)
            break;
    }
    if (!file.isOpen())
        return systemFailure(place.folder.path);
    auto fail = [&](FileOutcome outcome) {
        ::unlinkat(place.fd(), temporary.c_str(), 0);
        return outcome;
    };
    const auto* old = static_cast<const ReadFile*>(current);
    // A first state file is the user's alone, whatever the umask.
    if (old == nullptr && ::fchmod(file.get(), 0600) != 0)
        return fail(systemFailure());
    if (old != nullptr) {
        struct stat made {};
        if (::fstat(file.get(), &made) != 0)
            return fail(systemFailure());
        bool groupKept = made.st_gid == old->status.st_gid;
        if (made.st_uid != old->status.st_uid || !groupKept)
            groupKept = ::fchown(file.get(), old->status.st_uid, old->status.st_gid) == 0 || groupKept;
        if (std::optional<std::string> lost = copyAttributes(old->file.get(), file.get()))
            return fail(failureAbout(lost->empty() ? FileProblem::attributesNotListed : FileProblem::attributeNotKept,
                                     *lost, std::strerror(errno)));
        // A folder's default ACL gave the new file one of its own; the old
        // file had none, so neither does its replacement.
        if (::fgetxattr(old->file.get(), accessAcl, nullptr, 0) < 0 && errno == ENODATA &&
            ::fremovexattr(file.get(), accessAcl) != 0 && errno != ENODATA && errno != ENOTSUP)
            return fail(failureAbout(FileProblem::attributeNotKept, accessAcl, std::strerror(errno)));
        // Another group must not get what the old one had. Set last, as an
        // ACL's mask and the group's bits are one.
        mode_t mode = old->status.st_mode & 0777;
        if (!groupKept)
            mode &= ~S_IRWXG;
        if (::fchmod(file.get(), mode) != 0)
            return fail(systemFailure());
        if (!groupKept && ::fgetxattr(file.get(), accessAcl, nullptr, 0) >= 0)
            return fail(failureAbout(FileProblem::attributeNotKept, accessAcl, std::strerror(EPERM)));
    }
    struct stat written {};
    if (!writeAll(file.get(), text) || ::fsync(file.get()) != 0 || ::fstat(file.get(), &written) != 0 || !file.close())
        return fail(systemFailure());
    if (FileOutcome put = putInPlace(place, temporary, old != nullptr ? &old->status : nullptr, written);
        put.problem != FileProblem::none)
        return put;
    // Makes the rename itself survive a crash; the new file is complete
    // either way, so a failure here is not worth reporting.
    FileDescriptor directory(::openat(place.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.isOpen())
        ::fsync(directory.get());
    return {};
}

}  // namespace stateFileSteps

using stateFileSteps::endsInSeparator;

namespace {

// Whether `place` names the state file `statePath` leads to, or would:
// the same name in the same folder, or the same file by another name (a
// hard link).
bool isStateFile(const PosixPlace& place, const struct stat* log, const std::string& statePath)
{
    if (statePath.empty())
        return false;
    struct stat state {};
    if (log != nullptr && ::stat(statePath.c_str(), &state) == 0 && isSameFile(state, *log))
        return true;
    std::unique_ptr<stateFileSteps::Place> found;
    if (stateFileSteps::endsInSeparator(statePath) ||
        stateFileSteps::findPlace(statePath, false, found).problem != FileProblem::none || !found)
        return false;
    const auto& other = static_cast<const PosixPlace&>(*found);
    return other.name == place.name && isSameFile(other.folder.status, place.folder.status);
}

// Opens the log `place` names for appending, making it when it is missing
// and no link leads there; `status` is what it is.
FileOutcome openLog(const PosixPlace& place, const std::string& statePath, FileDescriptor& log, struct stat& status)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        FileDescriptor handle(openEntry(place.folder, place.name));
        if (!handle.isOpen() && errno != ENOENT)
            return systemFailure();
        if (!handle.isOpen()) {
            if (place.isLinkTarget)
                return failure(FileProblem::danglingLink);
            // Not even made empty: a log line would make it foreign to lcd.
            if (isStateFile(place, nullptr, statePath))
                return failure(FileProblem::stateFile);
            log.reset(::openat(place.fd(), place.name.c_str(),
                               O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644));
            if (!log.isOpen() && errno == EEXIST)
                continue;
            if (!log.isOpen() || ::fstat(log.get(), &status) != 0)
                return systemFailure();
            return {};
        }
        if (::fstat(handle.get(), &status) != 0)
            return systemFailure();
        // Found, not opened: a FIFO is never waited on.
        if (S_ISLNK(status.st_mode))
            continue;
        if (FileProblem problem = typeProblem(status.st_mode); problem != FileProblem::none)
            return failure(problem);
        if (FileOutcome foreign = entryProblem(place.folder, place.name, status); foreign.problem != FileProblem::none)
            return foreign;
        if (isKernelFile(handle.get()))
            return failure(FileProblem::kernelFile);
        const std::string self = "/proc/self/fd/" + std::to_string(handle.get());
        log.reset(::open(self.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!log.isOpen() && errno == ENOENT)
            log.reset(::openat(place.fd(), place.name.c_str(),
                               O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!log.isOpen())
            return errno == ENXIO ? failure(FileProblem::fifo) : systemFailure();
        struct stat opened {};
        if (::fstat(log.get(), &opened) != 0)
            return systemFailure();
        if (isSameFile(opened, status) && S_ISREG(opened.st_mode))
            return {};
    }
    return failure(FileProblem::replaced);
}

}  // namespace

FileOutcome appendLogLine(const std::string& path, std::string_view line, const std::string& statePath)
{
    if (endsInSeparator(path))
        return failure(FileProblem::directory);
    std::unique_ptr<stateFileSteps::Place> found;
    if (FileOutcome walked = stateFileSteps::findPlace(path, false, found); walked.problem != FileProblem::none)
        return walked;
    if (!found) {
        errno = ENOENT;
        return systemFailure();
    }
    const auto& place = static_cast<const PosixPlace&>(*found);
    FileDescriptor log(-1);
    struct stat status {};
    if (FileOutcome opened = openLog(place, statePath, log, status); opened.problem != FileProblem::none)
        return opened;
    // Judged on the open file too, so another name for the state file (a
    // hard link) is caught.
    if (isStateFile(place, &status, statePath))
        return failure(FileProblem::stateFile);
    // One write on an O_APPEND descriptor keeps concurrent entries whole.
    if (!writeAll(log.get(), line))
        return systemFailure();
    return {};
}
