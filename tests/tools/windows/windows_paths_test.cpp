/*
 * Checks foldersAbove against a table of Windows path spellings. A drive, share, device prefix or
 * root is expected to stay attached to the first folder and not to be listed by itself, and the
 * last component, the state file, is left out.
 */
#include "windows_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(WindowsPaths, TheFoldersAboveAStateFileStartUnderItsDriveShareOrRoot)
{
    using Folders = std::vector<std::string>;
    // Outermost folder first: \\server\share\state expects none, while C:lcd\state expects C:lcd,
    // since it hangs from the drive's current folder.
    const struct {
        const char* path;
        Folders folders;
    } cases[] = {
        {"C:\\Users\\pc\\lcd\\state", {"C:\\Users", "C:\\Users\\pc", "C:\\Users\\pc\\lcd"}},
        {"C:/Users/state", {"C:/Users"}},
        {"C:state", {}},
        {"C:lcd\\state", {"C:lcd"}},
        {"state", {}},
        {"lcd\\state", {"lcd"}},
        {"\\lcd\\state", {"\\lcd"}},
        {"/lcd/state", {"/lcd"}},
        {"\\state", {}},
        {"\\\\server\\share\\lcd\\state", {"\\\\server\\share\\lcd"}},
        {"\\\\server\\share\\state", {}},
        {"\\\\?\\C:\\lcd\\state", {"\\\\?\\C:\\lcd"}},
        {"\\\\?\\UNC\\server\\share\\lcd\\state", {"\\\\?\\UNC\\server\\share\\lcd"}},
        {"\\\\?\\UNC\\server\\share\\state", {}},
        {"\\\\.\\C:\\lcd\\state", {"\\\\.\\C:\\lcd"}},
        {"\\\\?\\Volume{5f3a}\\lcd\\state", {"\\\\?\\Volume{5f3a}\\lcd"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(foldersAbove(row.path), row.folders);
    }
}
