#pragma once

// Finds the file a command name runs, through PATH, the way a shell does:
// directories that cannot hold it are passed over, and when nothing runnable
// is found the first real reason is kept for the message.

#include <string>
#include <string_view>

struct UtilityLookup {
    // The file to run; empty when none was found.
    std::string path;
    // Why nothing was found: ENOENT when no entry holds the name, or the
    // error of the first file that exists but cannot be run (EACCES for one
    // without execute permission or a directory, ELOOP for a link loop).
    int error = 0;
};

// `name` with a '/' in it is taken as it stands; otherwise each entry of
// `path` (an empty one is the current directory) is tried in turn.
UtilityLookup findUtility(std::string_view name, std::string_view path);
