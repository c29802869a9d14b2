#include "windows_paths.h"

namespace {

bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Where the part after `from` that names a server and its share ends.
std::size_t afterShare(const std::string& path, std::size_t from)
{
    std::size_t separators = 0;
    for (std::size_t at = from; at < path.size(); ++at)
        if (isSeparator(path[at]) && ++separators == 2)
            return at + 1;
    return path.size();
}

// The length of the part of `path` that names a drive, share or root
// rather than a folder: "C:\", "C:", "\", "\\server\share\",
// "\\?\C:\", "\\?\UNC\server\share\", "\\?\Volume{...}\".
std::size_t rootLength(const std::string& path)
{
    if (path.size() >= 4 && isSeparator(path[0]) && isSeparator(path[1]) && (path[2] == '?' || path[2] == '.') &&
        isSeparator(path[3])) {
        if (path.compare(4, 4, "UNC\\") == 0)
            return afterShare(path, 8);
        // A drive, or a volume by its name.
        const std::size_t end = path.find_first_of("\\/", 4);
        return end == std::string::npos ? path.size() : end + 1;
    }
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]))
        return afterShare(path, 2);
    if (path.size() >= 2 && path[1] == ':')
        return path.size() >= 3 && isSeparator(path[2]) ? 3 : 2;
    // A root-relative path hangs from the current drive's root.
    return !path.empty() && isSeparator(path[0]) ? 1 : 0;
}

}  // namespace

std::vector<std::string> foldersAbove(const std::string& path)
{
    std::vector<std::string> folders;
    for (std::size_t at = path.find_first_of("\\/", rootLength(path)); at != std::string::npos;
         at = path.find_first_of("\\/", at + 1))
        folders.push_back(path.substr(0, at));
    return folders;
}
