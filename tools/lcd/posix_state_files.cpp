// The state and log files on POSIX systems. The state file is opened with
// O_PATH and judged by fstat, so a FIFO or a device is never opened for
// reading at all, and read through that same file; the folders it lives in
// must be the user's or root's and closed to others, and in a sticky
// folder only the user's own entries are used; the lock is opened with
// O_NOFOLLOW; a change is a mkstemp file with the old one's owner,
// permissions, ACL and user attributes, renamed over the old one once the
// path is seen to still name it.

#include "state_file_steps.h"

#include <cerrno>
#include <cstring>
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
#include <sys/stat.h>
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

std::string parentOf(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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
bool isPrivateGroup(gid_t group, const std::string& folder)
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
    if (isAnyonesPrimaryGroup(group, uid))
        return false;
    // With an ACL the group bits are its mask, the most that named users
    // and groups get.
    return ::getxattr(folder.c_str(), "system.posix_acl_access", nullptr, 0) < 0;
}

// Why `folder` may not hold lcd's files, or none: someone other than the
// user and root owns it, or others may write to it and it is not sticky.
// Either lets them swap the state file, its lock or a link for their own.
FileOutcome folderProblem(const std::string& folder)
{
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0)
        return errno == ENOENT ? failureAbout(FileProblem::folderMissing, folder) : systemFailure(folder);
    if (!S_ISDIR(status.st_mode)) {
        errno = ENOTDIR;
        return systemFailure();
    }
    const uid_t user = ::geteuid();
    FileOutcome outcome;
    outcome.subject = folder;
    outcome.owner = userName(status.st_uid);
    if (status.st_uid != user && status.st_uid != 0)
        outcome.problem = FileProblem::folderNotOwned;
    else if ((status.st_mode & S_ISVTX) != 0)
        return {};
    else if ((status.st_mode & S_IWOTH) != 0)
        outcome.problem = FileProblem::folderOpenToAll;
    else if ((status.st_mode & S_IWGRP) != 0 && !isPrivateGroup(status.st_gid, folder))
        outcome.problem = FileProblem::folderOpenToGroup;
    else
        return {};
    outcome.group = groupName(status.st_gid);
    return outcome;
}

// In a sticky folder anyone may add entries, so only the user's own are
// used; elsewhere folderProblem has let in no one else.
FileOutcome entryProblem(const std::string& path, const struct stat& entry)
{
    if (entry.st_uid == ::geteuid())
        return {};
    struct stat folder {};
    if (::stat(parentOf(path).c_str(), &folder) != 0 || (folder.st_mode & S_ISVTX) == 0)
        return {};
    FileOutcome outcome = failureAbout(FileProblem::foreignEntry, path);
    outcome.owner = userName(entry.st_uid);
    return outcome;
}

// Opens the lock file for `kind`; `made` says whether this call created
// it. `fd` stays -1 when there is no lock to take (see openLock).
FileOutcome openLockFile(const std::string& lockPath, stateFileSteps::LockKind kind, int& fd, bool& made)
{
    fd = -1;
    made = false;
    struct stat status {};
    if (::lstat(lockPath.c_str(), &status) == 0) {
        if (FileOutcome foreign = entryProblem(lockPath, status); foreign.problem != FileProblem::none)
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
        fd = ::open(lockPath.c_str(), O_RDONLY | flags);
        // A reader needs the lock only to keep its turn; without one it
        // still sees a whole file, old or new.
        if (fd < 0 && (errno == ENOENT || errno == EACCES))
            return {};
    } else {
        fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | flags, 0600);
        made = fd >= 0;
        if (fd < 0 && errno == EEXIST)
            fd = ::open(lockPath.c_str(), O_RDWR | flags);
        // Nothing can be written here, so there is nothing to guard: the
        // change, if any, fails and says why.
        if (fd < 0 && (errno == EROFS || (errno == EACCES && ::lstat(lockPath.c_str(), &status) != 0)))
            return {};
    }
    if (fd < 0)
        return errno == ELOOP ? failure(FileProblem::lockIsLink) : systemFailure(lockPath);
    if (::fstat(fd, &status) != 0)
        return systemFailure(lockPath);
    if (!S_ISREG(status.st_mode))
        return failure(FileProblem::lockNotRegular);
    return entryProblem(lockPath, status);
}

// flock's lock lasts as long as the descriptor is open. A lock file that
// was removed while this run waited for it guards nothing any more, so
// the run opens the one now in its place and waits for that instead.
class DescriptorLock : public stateFileSteps::Lock {
public:
    DescriptorLock(std::string lockPath, stateFileSteps::LockKind lockKind, int descriptor, bool created)
        : path(std::move(lockPath)), kind(lockKind), file(descriptor), made(created)
    {
    }
    ~DescriptorLock() override
    {
        if (made && !kept && isInPlace())
            ::unlink(path.c_str());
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
                return systemFailure(path);
        }
        if (isInPlace()) {
            taken = true;
            return {};
        }
        int descriptor = -1;
        FileOutcome reopened = openLockFile(path, kind, descriptor, made);
        file.reset(descriptor);
        return reopened;
    }

    void keepFile() override { kept = true; }

private:
    bool isInPlace() const
    {
        struct stat held {};
        struct stat named {};
        return ::fstat(file.get(), &held) == 0 && ::lstat(path.c_str(), &named) == 0 && isSameFile(held, named);
    }

    std::string path;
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
    return name == "system.posix_acl_access" || name.starts_with("user.");
}

// Copies the kept attributes of `from` to `to`; the name that could not be
// copied, with errno set, or nothing.
std::optional<std::string> copyAttributes(int from, int to)
{
    ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP ? std::nullopt : std::optional<std::string>("the list of attributes");
    std::string names(static_cast<std::size_t>(size), '\0');
    size = ::flistxattr(from, names.data(), names.size());
    if (size < 0)
        return "the list of attributes";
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
// and is the same file, whatever took the name since.
FileOutcome readRegular(const std::string& path, std::unique_ptr<Current>& current)
{
    current.reset();
    if (endsInSeparator(path))
        return failure(FileProblem::directory);
    FileDescriptor handle(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!handle.isOpen())
        return errno == ENOENT ? failure(FileProblem::missing) : systemFailure();
    struct stat status {};
    if (::fstat(handle.get(), &status) != 0)
        return systemFailure();
    // followLinks found no link here.
    if (S_ISLNK(status.st_mode))
        return failure(FileProblem::replaced);
    if (FileProblem problem = typeProblem(status.st_mode); problem != FileProblem::none)
        return failure(problem);
    if (static_cast<std::size_t>(status.st_size) > maxStateFileSize)
        return failure(FileProblem::tooLarge);
    if (FileOutcome foreign = entryProblem(path, status); foreign.problem != FileProblem::none)
        return foreign;
    const std::string self = "/proc/self/fd/" + std::to_string(handle.get());
    FileDescriptor file(::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // Without /proc, the name is opened again and must still be that file.
    if (!file.isOpen() && errno == ENOENT)
        file.reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.isOpen())
        return errno == ENOENT ? failure(FileProblem::replaced) : failure(FileProblem::unreadable, std::strerror(errno));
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

// Where the replacement goes: the file a symbolic link at `path` (or a
// chain of them) finally names, so the link stays and keeps reaching the
// settings; `path` itself when it is no link. Each folder on the way, and
// each link in a sticky one, must pass folderProblem and entryProblem: a
// link that someone else planted is never followed, and a dangling link
// creates a file only in a folder fit for it.
FileOutcome followLinks(const std::string& path, std::string& target)
{
    target = path;
    for (int hop = 0; hop < 40; ++hop) {
        FileOutcome folder = folderProblem(parentOf(target));
        // Nothing there yet: a listing shows the initial values.
        if (folder.problem == FileProblem::folderMissing && hop == 0)
            return {};
        if (folder.problem != FileProblem::none)
            return folder;
        struct stat status {};
        if (::lstat(target.c_str(), &status) != 0)
            return errno == ENOENT ? FileOutcome{} : systemFailure();
        if (FileOutcome foreign = entryProblem(target, status); foreign.problem != FileProblem::none)
            return foreign;
        if (!S_ISLNK(status.st_mode))
            return {};
        std::string link(static_cast<std::size_t>(status.st_size) + 1, '\0');
        ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
        if (length < 0)
            return systemFailure();
        // Grown since the lstat: try that hop again.
        if (static_cast<std::size_t>(length) == link.size())
            continue;
        link.resize(static_cast<std::size_t>(length));
        target = link.starts_with('/') ? link : parentOf(target) + "/" + link;
    }
    errno = ELOOP;
    return systemFailure();
}

// Creates each missing directory above `path`, private to the user, and
// only inside a folder that passes folderProblem.
FileOutcome makeParents(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        struct stat status {};
        if (::stat(prefix.c_str(), &status) == 0)
            continue;
        if (errno != ENOENT && errno != ENOTDIR)
            return failureAbout(FileProblem::cannotMakeFolder, prefix, std::strerror(errno));
        if (errno == ENOENT)
            if (FileOutcome folder = folderProblem(parentOf(prefix)); folder.problem != FileProblem::none &&
                                                                      folder.problem != FileProblem::folderMissing)
                return folder;
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return failureAbout(FileProblem::cannotMakeFolder, prefix, std::strerror(errno));
    }
    return {};
}

// Never follows a link: one planted where the lock goes would otherwise
// have lcd create or open whatever file it names.
FileOutcome openLock(const std::string& lockPath, LockKind kind, std::unique_ptr<Lock>& lock)
{
    int descriptor = -1;
    bool made = false;
    FileOutcome opened = openLockFile(lockPath, kind, descriptor, made);
    auto held = std::make_unique<DescriptorLock>(lockPath, kind, descriptor, made);
    // A listing gets by without a lock, so one that is not lcd's to use
    // (a link, a FIFO, someone else's) does not stop it.
    if (opened.problem != FileProblem::none)
        return kind == LockKind::shared ? FileOutcome{} : opened;
    if (descriptor >= 0)
        lock = std::move(held);
    return {};
}

// Every writer holds the lock for as long as its temporary file exists, so
// one found while we hold the lock is left by a writer that was killed.
// Only the user's own are removed: in a sticky folder others' are theirs.
void removeStaleTemporaries(const std::string& target)
{
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(parentOf(target).c_str()), ::closedir);
    if (!directory)
        return;
    const std::string base = nameOf(target);
    while (const dirent* entry = ::readdir(directory.get())) {
        struct stat status {};
        if (isTemporaryOf(entry->d_name, base) &&
            ::fstatat(::dirfd(directory.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode) && status.st_uid == ::geteuid())
            ::unlinkat(::dirfd(directory.get()), entry->d_name, 0);
    }
}

// Writes a temporary file beside `target` and renames it over, so a reader
// sees the old text or the new one and a killed run leaves the old file
// intact. The new file gets the old one's owner where the system allows,
// its permissions, its ACL and its user attributes before it has any
// content; where these cannot all be kept, nothing is changed rather than
// anyone gaining access. The file a hard link shares is left as it was.
FileOutcome replaceFile(const std::string& target, const Current* current, const std::string& text)
{
    std::string temporary = target + ".tmp-XXXXXX";
    FileDescriptor file(::mkstemp(temporary.data()));
    if (!file.isOpen())
        return systemFailure(parentOf(target));
    auto fail = [&](FileOutcome outcome) {
        ::unlink(temporary.c_str());
        return outcome;
    };
    const auto* old = static_cast<const ReadFile*>(current);
    if (old != nullptr) {
        struct stat made {};
        if (::fstat(file.get(), &made) != 0)
            return fail(systemFailure());
        bool groupKept = made.st_gid == old->status.st_gid;
        if (made.st_uid != old->status.st_uid || !groupKept)
            groupKept = ::fchown(file.get(), old->status.st_uid, old->status.st_gid) == 0 || groupKept;
        // Another group must not get what the old one had.
        mode_t mode = old->status.st_mode & 0777;
        if (!groupKept)
            mode &= ~S_IRWXG;
        if (::fchmod(file.get(), mode) != 0)
            return fail(systemFailure());
        if (std::optional<std::string> lost = copyAttributes(old->file.get(), file.get()))
            return fail(failureAbout(FileProblem::attributeNotKept, *lost, std::strerror(errno)));
        if (!groupKept && ::fgetxattr(file.get(), "system.posix_acl_access", nullptr, 0) >= 0)
            return fail(failureAbout(FileProblem::attributeNotKept, "system.posix_acl_access",
                                     std::strerror(EPERM)));
    }
    if (!writeAll(file.get(), text) || ::fsync(file.get()) != 0 || !file.close())
        return fail(systemFailure());
    // Under the lock no other lcd changes the file, so anything else in its
    // place now was put there by someone else, and is left alone.
    struct stat now {};
    const bool present = ::lstat(target.c_str(), &now) == 0;
    if (old != nullptr ? !present || !isSameFile(now, old->status) : present || errno != ENOENT)
        return fail(failure(FileProblem::replaced));
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return fail(systemFailure());
    // Makes the rename itself survive a crash; the new file is complete
    // either way, so a failure here is not worth reporting.
    FileDescriptor directory(::open(parentOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.isOpen())
        ::fsync(directory.get());
    return {};
}

}  // namespace stateFileSteps

using stateFileSteps::endsInSeparator;

FileOutcome appendLogLine(const std::string& path, std::string_view line, const std::string& statePath)
{
    if (endsInSeparator(path))
        return failure(FileProblem::directory);
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        if (FileProblem problem = typeProblem(status.st_mode); problem != FileProblem::none)
            return failure(problem);
    } else if (errno != ENOENT) {
        return systemFailure();
    }
    FileDescriptor log(
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
    if (!log.isOpen())
        return errno == ENXIO ? failure(FileProblem::fifo) : systemFailure();
    if (::fstat(log.get(), &status) != 0)
        return systemFailure();
    if (FileProblem problem = typeProblem(status.st_mode); problem != FileProblem::none)
        return failure(problem);
    // Judged on the open file, so a log just created as the state file is
    // caught too; it stays empty, which is still lcd's own.
    struct stat state {};
    if (::stat(statePath.c_str(), &state) == 0 && state.st_dev == status.st_dev && state.st_ino == status.st_ino)
        return failure(FileProblem::stateFile);
    // One write on an O_APPEND descriptor keeps concurrent entries whole.
    if (!writeAll(log.get(), line))
        return systemFailure();
    return {};
}
