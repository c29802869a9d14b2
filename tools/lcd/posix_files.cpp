// The POSIX state files' shared pieces: failures, file types, kernel file
// systems, whole writes and account names.

#include "posix_files.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>

#include <grp.h>
#include <pwd.h>
#include <sys/statfs.h>

namespace posixFiles {

FileOutcome failure(FileProblem problem, std::string reason)
{
    return {problem, std::move(reason), {}};
}

FileOutcome systemFailure(const std::string& subject)
{
    FileOutcome outcome = failure(FileProblem::system, std::strerror(errno));
    outcome.subject = subject;
    return outcome;
}

FileOutcome failureAbout(FileProblem problem, const std::string& subject, std::string reason)
{
    FileOutcome outcome = failure(problem, std::move(reason));
    outcome.subject = subject;
    return outcome;
}

namespace {

struct FileType {
    mode_t type;
    FileProblem problem;
};

// clang-format off
const FileType fileTypes[] = {
    {S_IFREG, FileProblem::none},
    {S_IFDIR, FileProblem::directory},
    {S_IFIFO, FileProblem::fifo},
    {S_IFCHR, FileProblem::characterDevice},
    {S_IFBLK, FileProblem::blockDevice},
    {S_IFSOCK, FileProblem::socket},
};
// clang-format on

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

}  // namespace

FileProblem typeProblem(mode_t mode)
{
    for (const FileType& row : fileTypes)
        if ((mode & S_IFMT) == row.type)
            return row.problem;
    return FileProblem::otherType;
}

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

}  // namespace posixFiles
