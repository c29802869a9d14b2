// The state file on POSIX systems, once the walk (posix_folder_walk.cpp)
// has found the folder that holds it: the lock, the read, the temporary,
// the rename and the removals are all done relative to that folder's
// descriptor, so no name is looked up twice. The state file is read
// through the descriptor that was judged, so a FIFO or a device is never
// opened; a change is a new file with the old one's owner, permissions,
// ACL and user attributes (posix_attributes.cpp), renamed over the old one
// once the name is seen to still hold it.

#include "posix_attributes.h"
#include "posix_folders.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace posixFiles;

namespace {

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

}  // namespace

namespace stateFileSteps {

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
        if (FileOutcome kept = keepAccess(old->file.get(), old->status, file.get()); kept.problem != FileProblem::none)
            return fail(kept);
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
