#pragma once

// The steps of the simulator's file access that differ between platforms;
// state_files.cpp puts them together, in the same order everywhere. Each
// platform's state files implementation defines them.

#include "state_files.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace stateFileSteps {

enum class LockKind { shared, exclusive };

// An open lock file; the lock, once taken, holds for as long as it lives.
class Lock {
public:
    virtual ~Lock() = default;
    // Takes the lock if nobody holds it in a conflicting way, without
    // waiting; `taken` says whether it did.
    virtual FileOutcome tryTake(bool& taken) = 0;
    // The lock file stays when the lock is let go. Without this, a lock
    // file this run created is removed again, so a run that wrote nothing
    // leaves nothing behind.
    virtual void keepFile() {}
};

// What was read, as the platform found it: a replacement takes the old
// file's owner, permissions and attributes from it, and first checks that
// the path still names that file.
class Current {
public:
    virtual ~Current() = default;
};

// "state/" can only name a directory, whatever is there.
bool endsInSeparator(const std::string& path);

// Reads a regular file without opening anything else; a missing file is
// reported as missing, which is no error. `current` is what a replacement
// needs of it, or nothing.
FileOutcome readRegular(const std::string& path, std::unique_ptr<Current>& current);

// Creates each missing directory above `path`, only in folders fit to hold
// the state file.
FileOutcome makeParents(const std::string& path);

// Where the replacement goes: the file a symbolic link at `path` finally
// names, so the link stays and keeps reaching the settings; `path` itself
// when it is no link. Every folder on the way must be fit to hold the
// state file.
FileOutcome followLinks(const std::string& path, std::string& target);

// Opens the lock file at `lockPath`, never following a link there. A
// shared lock never creates it. `lock` stays empty when there is no lock
// file for a shared lock, or none can be had where nothing could be
// written anyway (a read-only file system, a folder the user may not
// change).
FileOutcome openLock(const std::string& lockPath, LockKind kind, std::unique_ptr<Lock>& lock);

// Removes the temporaries of `target` (isTemporaryOf) that killed writers
// left; called with the lock held.
void removeStaleTemporaries(const std::string& target);

// Writes a temporary file beside `target` and puts it in its place whole,
// provided `target` is still the file that was read (`current`), or still
// nothing when `current` is empty.
FileOutcome replaceFile(const std::string& target, const Current* current, const std::string& text);

// A temporary of `base` is named `base`.tmp- and six letters or digits.
inline constexpr std::string_view temporaryTag = ".tmp-";
inline constexpr std::size_t temporaryRandomLength = 6;
bool isTemporaryOf(std::string_view name, std::string_view base);

}  // namespace stateFileSteps
