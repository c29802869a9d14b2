/*
 * Gives a test a uniquely named folder that the destructor deletes with all it holds, an empty
 * path_ meaning there is none, plus helpers that read and write whole files.
 */
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

ScratchDirectory::ScratchDirectory(std::string_view prefix, mode_t mode)
{
    std::string pattern = testing::TempDir() + std::string(prefix) + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a folder " << pattern << ": " << std::strerror(errno);
        return;
    }
    path_ = pattern;
    // mkdtemp makes the folder 0700, so any other mode takes a chmod, which the umask does not
    // trim.
    if (mode != 0700 && chmod(path_.c_str(), mode) != 0)
        ADD_FAILURE() << "cannot set the mode of " << path_ << ": " << std::strerror(errno);
}

ScratchDirectory::~ScratchDirectory()
{
    if (path_.empty())
        return;
    // Given an error code, remove_all reports failure there instead of throwing out of a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, std::string_view text)
{
    std::ofstream(path, std::ios::binary) << text;
}

void writeScript(const std::string& path, std::string_view body)
{
    {
        // The block closes the script before it can be run: Linux refuses to execute a file open
        // for writing.
        std::ofstream script(path);
        script << "#!/bin/sh\n" << body;
    }
    std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
}
