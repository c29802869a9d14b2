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

// Held for as long as it lives.
class Lock {
public:
    virtual ~Lock() = default;
};

// "state/" can only name a directory, whatever is there.
bool endsInSeparator(const std::string& path);

// Reads a regular file without opening anything else; a missing file is
// reported as missing, which is no error.
FileOutcome readRegular(const std::string& path);

// Creates each missing directory above `path`.
FileOutcome makeParents(const std::string& path);

// Where the replacement goes: the file a symbolic link at `path` finally
// names, so the link stays and keeps reaching the settings; `path` itself
// when it is no link.
FileOutcome followLinks(const std::string& path, std::string& target);

// Takes the lock at `lockPath`, never following a link there.
FileOutcome takeLock(const std::string& lockPath, std::unique_ptr<Lock>& lock);

// Removes the temporaries of `target` (isTemporaryOf) that killed writers
// left; called with the lock held.
void removeStaleTemporaries(const std::string& target);

// Writes a temporary file beside `target` and puts it in its place whole.
FileOutcome replaceFile(const std::string& target, const std::string& text);

// A temporary of `base` is named `base`.tmp- and six letters or digits.
inline constexpr std::string_view temporaryTag = ".tmp-";
inline constexpr std::size_t temporaryRandomLength = 6;
bool isTemporaryOf(std::string_view name, std::string_view base);

}  // namespace stateFileSteps
