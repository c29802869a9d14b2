// Which folders may hold lcd's files on POSIX systems: the user's or
// root's, and closed to others, where a group counts as closed only when
// nobody else can be in it.

#include "posix_attributes.h"
#include "posix_folders.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace posixFiles {

namespace {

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

}  // namespace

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

FileOutcome entryProblem(const Folder& folder, const std::string& name, const struct stat& entry)
{
    if (entry.st_uid == ::geteuid() || !folder.isSticky())
        return {};
    FileOutcome outcome = failureAbout(FileProblem::foreignEntry, folder.pathOf(name));
    outcome.owner = userName(entry.st_uid);
    return outcome;
}

}  // namespace posixFiles
