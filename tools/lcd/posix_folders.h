#pragma once

// The folders of the POSIX state files: a folder held open as the walk
// found it, the place it ends at, and the rules a folder and its entries
// must meet to hold lcd's files.

#include "posix_files.h"
#include "state_file_steps.h"

#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

namespace posixFiles {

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

// Why `folder` may not hold lcd's files, or none: someone other than the
// user and root owns it, or others may write to it and it is not sticky.
// Either lets them swap the state file, its lock or a link for their own.
// Judged on the folder that was opened, not on its name.
FileOutcome folderProblem(const Folder& folder);

// In a sticky folder anyone may add entries, so only the user's own are
// used; elsewhere folderProblem has let in no one else.
FileOutcome entryProblem(const Folder& folder, const std::string& name, const struct stat& entry);

// Opens `name` in `folder` without following a link: a FIFO or a device
// is not opened either, only found.
inline int openEntry(const Folder& folder, const std::string& name)
{
    return ::openat(folder.fd->get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace posixFiles
