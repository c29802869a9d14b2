#include "console/posix/utility_lookup.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// 0 when `file` can be run; otherwise why not. A file that is not there at
// all, or a directory on the way that cannot be looked into, is ENOENT: the
// entry just does not hold it.
int problemWith(const std::string& file)
{
    struct stat link {};
    if (lstat(file.c_str(), &link) != 0)
        return ENOENT;
    struct stat target {};
    if (stat(file.c_str(), &target) != 0)
        return errno == ENOENT ? ENOENT : errno;  // a dangling link is absent, a loop is not
    if (!S_ISREG(target.st_mode))
        return EACCES;
    if (access(file.c_str(), X_OK) != 0)
        return errno;
    return 0;
}

}  // namespace

UtilityLookup findUtility(std::string_view name, std::string_view path)
{
    if (name.empty())
        return {{}, ENOENT};
    if (name.find('/') != std::string_view::npos) {
        std::string file(name);
        const int error = problemWith(file);
        return error == 0 ? UtilityLookup{std::move(file), 0} : UtilityLookup{{}, error};
    }
    int firstError = ENOENT;
    for (std::size_t start = 0;;) {
        const std::size_t colon = path.find(':', start);
        const std::string_view entry = path.substr(start, colon == std::string_view::npos ? path.npos : colon - start);
        std::string file = entry.empty() ? std::string(name) : std::string(entry) + '/' + std::string(name);
        if (entry.empty())
            file = "./" + file;
        const int error = problemWith(file);
        if (error == 0)
            return {std::move(file), 0};
        if (error != ENOENT && firstError == ENOENT)
            firstError = error;
        if (colon == std::string_view::npos)
            break;
        start = colon + 1;
    }
    return {{}, firstError};
}
