// The log on POSIX systems: found by the same walk as the state file, so
// under the same rules for folders and links, and opened for appending
// only when it is a regular file that is not the state file.

#include "posix_folders.h"

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace posixFiles;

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
