#pragma once

// What a folder holds, for tests that check what a program left there: the
// names in it, every entry below it, and a snapshot to compare before and
// after a run.

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

std::set<std::string> namesIn(const std::filesystem::path& directory);

// Every path below `directory`, depth first; links are never followed, so
// a symbolic link loop is just one more entry.
std::vector<std::filesystem::path> entriesBelow(const std::filesystem::path& directory);

// Every entry below `directory` with its type, inode and modification time,
// the bytes of small regular files and the target of links: a refused run
// must leave this exactly as it found it. Special files are never opened.
std::map<std::string, std::string> snapshot(const std::filesystem::path& directory);
