#pragma once

// Access control lists and extended attributes on POSIX: who a folder's
// ACL lets write, and what a replacement keeps of the file it replaces.

#include "state_files.h"

#include <string>

#include <sys/stat.h>

namespace posixFiles {

inline constexpr const char* accessAcl = "system.posix_acl_access";

// Who may write to a folder by its access ACL, as far as its mode cannot
// say: with an ACL the group bits are its mask.
struct FolderAcl {
    bool present = false;
    bool groupWrites = false;   // the owning group's entry, under the mask
    std::string otherWriter{};  // a named user or group that may write, as messages say it
};

FolderAcl folderAcl(int folder);

// Gives the new file `to` what the old one (`from`, as fstat found it in
// `old`) had, before it has any content: its owner where the system
// allows, its ACL and user attributes, then its permissions. Where these
// cannot all be kept, the outcome says what was lost, rather than anyone
// gaining access.
FileOutcome keepAccess(int from, const struct stat& old, int to);

}  // namespace posixFiles
