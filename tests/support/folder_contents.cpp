/*
 * Walks a folder with std::filesystem and describes what it finds in sorted containers, so two
 * results compare equal whatever order the system lists entries in. snapshot takes its paths from
 * entriesBelow and keys them relative to the folder, with one line of lstat facts for each.
 */
#include "support/folder_contents.h"

#include "support/scratch_directory.h"

#include <sstream>

#include <sys/stat.h>

namespace fs = std::filesystem;

std::set<std::string> namesIn(const fs::path& directory)
{
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    return names;
}

std::vector<fs::path> entriesBelow(const fs::path& directory)
{
    std::vector<fs::path> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        entries.push_back(entry.path());
        // symlink_status looks at the link itself; is_directory on the bare path would follow it
        // and descend into the link's target.
        if (fs::is_directory(fs::symlink_status(entry.path()))) {
            std::vector<fs::path> inner = entriesBelow(entry.path());
            entries.insert(entries.end(), inner.begin(), inner.end());
        }
    }
    return entries;
}

std::map<std::string, std::string> snapshot(const fs::path& directory)
{
    std::map<std::string, std::string> entries;
    for (const fs::path& path : entriesBelow(directory)) {
        struct stat status {};
        // An entry that vanished since it was listed is left out rather than failing the whole
        // snapshot.
        if (::lstat(path.c_str(), &status) != 0)
            continue;
        std::ostringstream facts;
        facts << std::oct << status.st_mode << std::dec << " inode " << status.st_ino << " size " << status.st_size
              << " mtime " << status.st_mtim.tv_sec << "." << status.st_mtim.tv_nsec;
        // A regular file over 1 MiB is told apart by its mode, inode, size and time alone. The
        // S_ISREG test also keeps readFile away from a FIFO, where opening could block.
        if (S_ISLNK(status.st_mode))
            facts << " -> " << fs::read_symlink(path).string();
        else if (S_ISREG(status.st_mode) && status.st_size <= 1024 * 1024)
            facts << " bytes " << readFile(path);
        entries[path.lexically_relative(directory).string()] = facts.str();
    }
    return entries;
}
