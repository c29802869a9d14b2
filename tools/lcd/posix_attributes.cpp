// The ACLs and extended attributes of the POSIX state files: read in the
// kernel's own form, so no library is needed.

#include "posix_attributes.h"

#include "posix_files.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include <sys/xattr.h>
#include <unistd.h>

namespace posixFiles {

namespace {

// The kernel's form of system.posix_acl_access: a version, then entries
// of a tag, permissions and an id.
constexpr std::uint32_t aclVersion = 2;
enum AclTag : std::uint16_t { userObject = 0x01, namedUser = 0x02, groupObject = 0x04, namedGroup = 0x08, mask = 0x10 };
constexpr std::uint16_t aclWrite = 2;

}  // namespace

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

namespace {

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

FileOutcome keepAccess(int from, const struct stat& old, int to)
{
    struct stat made {};
    if (::fstat(to, &made) != 0)
        return systemFailure();
    bool groupKept = made.st_gid == old.st_gid;
    if (made.st_uid != old.st_uid || !groupKept)
        groupKept = ::fchown(to, old.st_uid, old.st_gid) == 0 || groupKept;
    if (std::optional<std::string> lost = copyAttributes(from, to))
        return failureAbout(lost->empty() ? FileProblem::attributesNotListed : FileProblem::attributeNotKept, *lost,
                            std::strerror(errno));
    // A folder's default ACL gave the new file one of its own; the old
    // file had none, so neither does its replacement.
    if (::fgetxattr(from, accessAcl, nullptr, 0) < 0 && errno == ENODATA && ::fremovexattr(to, accessAcl) != 0 &&
        errno != ENODATA && errno != ENOTSUP)
        return failureAbout(FileProblem::attributeNotKept, accessAcl, std::strerror(errno));
    // Another group must not get what the old one had. Set last, as an
    // ACL's mask and the group's bits are one.
    mode_t mode = old.st_mode & 0777;
    if (!groupKept)
        mode &= ~S_IRWXG;
    if (::fchmod(to, mode) != 0)
        return systemFailure();
    if (!groupKept && ::fgetxattr(to, accessAcl, nullptr, 0) >= 0)
        return failureAbout(FileProblem::attributeNotKept, accessAcl, std::strerror(EPERM));
    return {};
}

}  // namespace posixFiles
