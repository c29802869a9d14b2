#pragma once

// How a Windows path divides into the root it starts from and the folders
// under it.

#include <string>
#include <vector>

// The folders above the last name of `path`, outermost first, each spelt
// as a path to it: the drive, share or root they hang from is no folder to
// make, so it is never among them.
std::vector<std::string> foldersAbove(const std::string& path);
