#pragma once

// The steps of the simulator's file access that differ between platforms;
// state_files.cpp puts them together, in the same order everywhere. Each
// platform's state files implementation defines them.

#include "state_files.h"

#include <cstddef>
#include <cstdint>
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
// file's owner, permissions and attributes from it, and makes sure that the
// path still names that file (Windows holds it open to that end).
class Current {
public:
    virtual ~Current() = default;
};

// Where the state file is, found once: the folder that holds it and its
// name there. Every later step (lock, read, temporary, rename, removal)
// works from this, so nothing is looked up by its path a second time where
// the platform can hold a folder open.
class Place {
public:
    virtual ~Place() = default;
    // The lock file's path, as messages show it.
    virtual std::string lockPath() const = 0;
};

// "state/" can only name a directory, whatever is there.
bool endsInSeparator(const std::string& path);

// Finds where `path` leads: through the symbolic links on the way and at
// its end, so a link stays and keeps reaching the settings. Every folder
// that holds a followed link, and the one that holds the file, must be fit
// to hold the state file. With `makeFolders`, the missing folders of
// `path` itself are made, private to the user, only in folders fit for it.
// `place` stays empty when nothing is there yet and no folder is to be
// made, which is no error.
FileOutcome findPlace(const std::string& path, bool makeFolders, std::unique_ptr<Place>& place);

// What a read is for: a listing only reads; a change goes on to replace
// what it read, and where the platform can, keeps that file in place until
// then.
enum class ReadFor { listing, change };

// Reads a regular file without opening anything else; a missing file is
// reported as missing, which is no error. `current` is what a replacement
// needs of it, or nothing; it holds whatever it keeps open until it goes.
FileOutcome readRegular(const Place& place, ReadFor purpose, std::unique_ptr<Current>& current);

// Opens the lock file, never following a link there. A shared lock never
// creates it. `lock` stays empty when there is no lock file for a shared
// lock, or none can be had where nothing could be written anyway (a
// read-only file system, a folder the user may not change).
FileOutcome openLock(const Place& place, LockKind kind, std::unique_ptr<Lock>& lock);

// Removes the temporaries of the state file that killed writers left
// (and, where the platform moves the old file aside, the old files):
// named as isTemporaryOf says, the user's own regular files with no other
// link, and holding what `isOwnText` accepts. Called with the lock held.
void removeStaleTemporaries(const Place& place, const OwnText& isOwnText);

// Writes a temporary file beside the state file and puts it in its place
// whole, provided the name still holds the file that was read (`current`),
// or still nothing when `current` is empty.
FileOutcome replaceFile(const Place& place, const Current* current, const std::string& text);

// A temporary of `base` is named `base`.tmp- and ten letters or digits:
// six drawn from `random`, then four that depend on those and on `base`,
// so that a file the user named so is almost never taken for one. The old
// file that a change on Windows moves aside is named the same way with
// .old- instead.
inline constexpr std::string_view temporaryTag = ".tmp-";
inline constexpr std::string_view oldTag = ".old-";
std::string temporaryName(std::string_view base, std::uint64_t random, std::string_view tag = temporaryTag);
bool isTemporaryOf(std::string_view name, std::string_view base, std::string_view tag = temporaryTag);

}  // namespace stateFileSteps
