// The walk to the state file on POSIX systems: the path is walked once,
// name by name, from a folder held open. Each name is opened with O_PATH
// and O_NOFOLLOW and judged by fstat of what was opened, and a link is
// followed only where nobody else could have put it, so nobody can swap a
// folder on the way between a check and its use.

#include "posix_folders.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace posixFiles;

namespace stateFileSteps {

// "state/" can only name a directory, whatever is there.
bool endsInSeparator(const std::string& path)
{
    return !path.empty() && path.back() == '/';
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

}  // namespace stateFileSteps
