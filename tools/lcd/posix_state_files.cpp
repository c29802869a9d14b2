// The state and log files on POSIX systems: a file is looked at with stat
// before it is opened, so a FIFO or a device is never opened at all; the
// lock is opened with O_NOFOLLOW; a change is a mkstemp file renamed over
// the old one.

#include "state_file_steps.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include <csignal>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

FileOutcome systemFailure()
{
    return failure(FileProblem::system, std::strerror(errno));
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

// flock's lock lasts as long as the descriptor is open.
struct DescriptorLock : stateFileSteps::Lock {
    explicit DescriptorLock(int descriptor) : file(descriptor) {}
    FileDescriptor file;
};

}  // namespace

namespace stateFileSteps {

// "state/" can only name a directory, whatever is there.
bool endsInSeparator(const std::string& path)
{
    return !path.empty() && path.back() == '/';
}

// A missing file is no problem here: it is what lcd finds before its first change.
FileOutcome readRegular(const std::string& path)
{
    if (endsInSeparator(path))
        return failure(FileProblem::directory);
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return errno == ENOENT ? failure(FileProblem::missing) : systemFailure();
    if (FileProblem problem = typeProblem(status.st_mode); problem != FileProblem::none)
        return failure(problem);
    if (static_cast<std::size_t>(status.st_size) > maxStateFileSize)
        return failure(FileProblem::tooLarge);
    // Non-blocking and checked again after opening, in case a FIFO took the
    // file's place since the stat.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.isOpen())
        return errno == ENOENT ? failure(FileProblem::missing)
                               : failure(FileProblem::unreadable, std::strerror(errno));
    if (::fstat(file.get(), &status) != 0)
        return failure(FileProblem::unreadable, std::strerror(errno));
    if (FileProblem problem = typeProblem(status.st_mode); problem != FileProblem::none)
        return failure(problem);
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
    return {FileProblem::none, {}, std::move(text)};
}

// Where the replacement goes: the file a symbolic link at `path` (or a
// chain of them) finally names, so the link stays and keeps reaching the
// settings; `path` itself when it is no link.
FileOutcome followLinks(const std::string& path, std::string& target)
{
    target = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status {};
        if (::lstat(target.c_str(), &status) != 0)
            return errno == ENOENT ? FileOutcome{} : systemFailure();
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

// Creates each missing directory above `path`, private to the user.
FileOutcome makeParents(const std::string& path)
{
    std::size_t slash = path.find('/', 1);
    while (slash != std::string::npos) {
        std::string prefix = path.substr(0, slash);
        struct stat status {};
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST &&
            !(::stat(prefix.c_str(), &status) == 0 && S_ISDIR(status.st_mode)))
            return systemFailure();
        slash = path.find('/', slash + 1);
    }
    return {};
}

// Never follows a link: one planted where the lock goes would otherwise
// have lcd create or open whatever file it names.
FileOutcome takeLock(const std::string& lockPath, std::unique_ptr<Lock>& lock)
{
    struct stat status {};
    if (::lstat(lockPath.c_str(), &status) == 0) {
        if (S_ISLNK(status.st_mode))
            return failure(FileProblem::lockIsLink);
        if (!S_ISREG(status.st_mode))
            return failure(FileProblem::lockNotRegular);
    } else if (errno != ENOENT) {
        return systemFailure();
    }
    auto held = std::make_unique<DescriptorLock>(
        ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    FileDescriptor& file = held->file;
    if (!file.isOpen())
        return errno == ELOOP ? failure(FileProblem::lockIsLink) : systemFailure();
    if (::fstat(file.get(), &status) != 0)
        return systemFailure();
    if (!S_ISREG(status.st_mode))
        return failure(FileProblem::lockNotRegular);
    while (::flock(file.get(), LOCK_EX) != 0)
        if (errno != EINTR)
            return systemFailure();
    lock = std::move(held);
    return {};
}

// Every writer holds the lock for as long as its temporary file exists, so
// one found while we hold the lock is left by a writer that was killed.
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
            S_ISREG(status.st_mode))
            ::unlinkat(::dirfd(directory.get()), entry->d_name, 0);
    }
}

// Writes a temporary file beside `target` and renames it over, so a reader
// sees the old text or the new one and a killed run leaves the old file
// intact. The new file keeps the old one's permissions and, where the
// system allows, its owner.
FileOutcome replaceFile(const std::string& target, const std::string& text)
{
    std::string temporary = target + ".tmp-XXXXXX";
    FileDescriptor file(::mkstemp(temporary.data()));
    if (!file.isOpen())
        return systemFailure();
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) {
        [[maybe_unused]] int owned = ::fchown(file.get(), old.st_uid, old.st_gid);
        [[maybe_unused]] int moded = ::fchmod(file.get(), old.st_mode & 0777);
    }
    FileOutcome outcome;
    if (!writeAll(file.get(), text) || ::fsync(file.get()) != 0 || !file.close() ||
        ::rename(temporary.c_str(), target.c_str()) != 0) {
        outcome = systemFailure();
        ::unlink(temporary.c_str());
        return outcome;
    }
    // Makes the rename itself survive a crash; the new file is complete
    // either way, so a failure here is not worth reporting.
    FileDescriptor directory(::open(parentOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.isOpen())
        ::fsync(directory.get());
    return outcome;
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
