#pragma once

// Where the end-to-end tests under Wine find the cross build, and how they
// name this machine's files to a Windows program.

#include <filesystem>
#include <string>

inline const std::string programs = LCDSHELL_WINDOWS_PROGRAMS;

// Wine shows the Linux file system as drive Z:.
inline std::string windowsPath(const std::string& path)
{
    std::string result = "Z:" + std::filesystem::absolute(path).string();
    for (char& c : result)
        if (c == '/')
            c = '\\';
    return result;
}
