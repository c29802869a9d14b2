#pragma once

// What the POSIX parts of the simulator's file access share: a descriptor
// that closes itself, the outcome of a failed call, what kind of file a
// descriptor has open, a write that goes out whole, and the names of
// accounts as messages show them.

#include "state_files.h"

#include <string>
#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace posixFiles {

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

FileOutcome failure(FileProblem problem, std::string reason = {});

// The system's words for errno, about `subject` when it is not the state
// file itself.
FileOutcome systemFailure(const std::string& subject = {});

FileOutcome failureAbout(FileProblem problem, const std::string& subject, std::string reason = {});

// What keeps a file of this type from being used, or none for a regular file.
FileProblem typeProblem(mode_t mode);

// Whether `fd` is open on a file system through which the kernel is read
// and set (/proc, /sys and their kin), not data.
bool isKernelFile(int fd);

// Writes the whole of `text`; a write past the file size limit (ulimit -f)
// fails with EFBIG instead of killing lcd.
bool writeAll(int fd, std::string_view text);

// As the password and group databases name them, else by number.
std::string userName(uid_t user);
std::string groupName(gid_t group);

inline bool isSameFile(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

}  // namespace posixFiles
