#pragma once

// The simulator's file-system access: reading the state file without ever
// opening a special file, replacing it atomically under a lock, and
// appending to the log. Each platform has its own implementation file;
// what the bytes mean, and every message, belong to the caller.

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
    missing,          // nothing there yet (reading only; not an error)
    directory,        // it is a directory, or the path ends in a separator
    fifo,
    characterDevice,
    blockDevice,
    socket,
    otherType,        // some other kind of file that is not a regular one
    tooLarge,         // larger than maxStateFileSize
    unreadable,       // a regular file that could not be read
    lockIsLink,       // the lock file beside it is a symbolic link
    lockNotRegular,   // the lock file beside it is not a regular file
    stateFile,        // the log would go into the state file
    system,           // any other failure
};

struct FileOutcome {
    FileProblem problem = FileProblem::none;
    std::string reason;  // the system's words, for unreadable and system
    std::string text;    // what was read, when nothing went wrong
};

// Reads the state file `path` names, following symbolic links. Anything
// but a regular file is reported without being opened.
FileOutcome readStateFile(const std::string& path);

// Given the current text (empty when there is no file yet), the text to
// store, or nothing to leave the file as it is.
using StateChange = std::function<std::optional<std::string>(const std::string& current)>;

// Creates the missing directories above `path`, private to the user; takes
// the lock beside the file a symbolic link at `path` leads to; reads that
// file as readStateFile does and replaces it whole with what `change` makes
// of it, so a reader sees the old text or the new one. Temporary files that
// writers killed part way left beside it are removed on the way.
FileOutcome updateStateFile(const std::string& path, const StateChange& change);

// Appends `line` with a single write, so concurrent lines stay whole; only
// to a regular file, created when missing, and never to the file
// `statePath` names, whatever path leads there. Never waits on a special
// file.
FileOutcome appendLogLine(const std::string& path, std::string_view line, const std::string& statePath);
