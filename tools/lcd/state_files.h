#pragma once

// The simulator's file-system access: reading the state file without ever
// opening a special file, only in folders no one else may change,
// replacing it atomically under a lock, and appending to the log. Each platform has its own implementation file;
// what the bytes mean, and every message, belong to the caller.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// A state file larger than this is not lcd's: it writes about 200 bytes.
const std::size_t maxStateFileSize = 64 * 1024;

// Why a file was not used.
enum class FileProblem {
    none,
    missing,    // nothing there yet (reading only; not an error)
    directory,  // it is a directory, or the path ends in a separator
    fifo,
    characterDevice,
    blockDevice,
    socket,
    otherType,             // some other kind of file that is not a regular one
    tooLarge,              // larger than maxStateFileSize
    unreadable,            // a regular file that could not be read
    lockIsLink,            // the lock file beside it is a symbolic link
    lockNotRegular,        // the lock file beside it is not a regular file
    stateFile,             // the log would go into the state file
    danglingLink,          // the log's path is a symbolic link to nothing
    kernelFile,            // a file of the kernel's interfaces (/proc, /sys), not data
    lockHeld,              // another process kept the lock `subject` past lockPatience
    folderNotOwned,        // the folder `subject` belongs to `owner`, neither the user nor root
    folderOpenToGroup,     // the folder `subject` of `owner` lets `group` write, and is not sticky
    folderOpenToAll,       // the folder `subject` of `owner` lets everyone write, and is not sticky
    folderOpenThroughAcl,  // the folder `subject` of `owner` lets `group` (a user or a group) write by its ACL
    foreignEntry,          // `subject`, in a sticky folder, belongs to `owner`, not to the user
    folderMissing,         // the folder `subject`, which a link leads into, does not exist
    cannotMakeFolder,      // the folder `subject` could not be made, for `reason`
    attributeNotKept,      // the extended attribute `subject` (or the ACL) cannot be copied, for `reason`
    attributesNotListed,   // the old file's extended attributes cannot be listed, for `reason`
    replaced,              // the file was swapped for another while it was being changed; its old
                           // text kept in `subject` when that is set
    system,                // any other failure; about `subject` when that is set
};

struct FileOutcome {
    FileProblem problem = FileProblem::none;
    std::string reason;     // the system's words, for unreadable, system and the like
    std::string text;       // what was read, when nothing went wrong
    std::string subject{};  // the path or attribute at fault, when it is not the state file
    std::string owner{};    // the subject's owner, as the password database names it
    std::string group{};    // for folderOpenToGroup, the group that may write
};

// Called once when the lock is found held, with the lock file's path, so
// the user learns what lcd waits for; it waits at most this long.
using LockWait = std::function<void(const std::string& lockPath)>;
inline constexpr std::chrono::seconds lockPatience{5};

// Reads the state file `path` names, following symbolic links, under a
// shared lock when its lock file exists. Anything but a regular file is
// reported without being opened.
FileOutcome readStateFile(const std::string& path, const LockWait& waiting = {});

// Given the current text (empty when there is no file yet), the text to
// store, or nothing to leave the file as it is.
using StateChange = std::function<std::optional<std::string>(const std::string& current)>;

// Whether `text` is what lcd writes into a state file, or the beginning of
// it: what a writer killed part way leaves in its temporary file.
using OwnText = std::function<bool(std::string_view text)>;

// Creates the missing directories above `path`, private to the user; takes
// the lock beside the file a symbolic link at `path` leads to; reads that
// file as readStateFile does and replaces it whole with what `change` makes
// of it, so a reader sees the old text or the new one. A change that
// leaves the text as it was writes nothing. Temporary files that writers
// killed part way left beside it, recognised by their names and by
// `isOwnText`, are removed on the way; without it, none are.
FileOutcome updateStateFile(const std::string& path, const StateChange& change, const LockWait& waiting = {},
                            const OwnText& isOwnText = {});

// Appends `line` with a single write, so concurrent lines stay whole; only
// to a regular file under the state file's rules for folders and links,
// created when missing (never through a link to nothing), and never to
// the file `statePath` names, whatever path leads there. Never waits on a
// special file.
FileOutcome appendLogLine(const std::string& path, std::string_view line, const std::string& statePath);
