// The PATH the end-to-end tests give the shell: whatever lcd the machine has
// installed, the shell finds only the one its test put there, or none.

#include "support/lcd_free_path.h"
#include "support/menu_walks.h"
#include "support/picture.h"
#include "support/pty_session.h"
#include "support/screen_waits.h"
#include "support/shell_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>
#include <vterm_keycodes.h>

namespace {

// Puts `directory` last on this test program's own PATH, as an installed lcd
// would be, and puts PATH back afterwards.
class PathWithStrayLcd {
public:
    explicit PathWithStrayLcd(const std::string& directory)
    {
        const char* path = std::getenv("PATH");
        if (path != nullptr)
            saved_ = path;
        setenv("PATH", ((saved_ ? *saved_ + ":" : std::string()) + directory).c_str(), 1);
    }
    ~PathWithStrayLcd()
    {
        if (saved_)
            setenv("PATH", saved_->c_str(), 1);
        else
            unsetenv("PATH");
    }
    PathWithStrayLcd(const PathWithStrayLcd&) = delete;
    PathWithStrayLcd& operator=(const PathWithStrayLcd&) = delete;

private:
    std::optional<std::string> saved_;
};

// Where a search of `path` for the program `name` ends, as a file's own
// path with links resolved; empty when nothing is found.
std::string found(const std::string& path, const std::string& name)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find(':', start);
        const std::string file = path.substr(start, end == std::string::npos ? end : end - start) + "/" + name;
        if (access(file.c_str(), X_OK) == 0)
            return std::filesystem::canonical(file).string();
        if (end == std::string::npos)
            return "";
        start = end + 1;
    }
}

}  // namespace

TEST(LcdFreePath, DirectoriesHoldingTheNameKeepEverythingElse)
{
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path().empty());
    const std::string base = scratch.path();
    for (const char* directory : {"a", "b", "c", "shadows"})
        std::filesystem::create_directory(base + "/" + directory);
    writeScript(base + "/a/lcd", "exit 0\n");
    writeScript(base + "/a/tool", "exit 0\n");
    writeScript(base + "/b/other", "exit 0\n");
    writeScript(base + "/c/tool", "exit 0\n");
    std::filesystem::create_symlink("nowhere", base + "/c/lcd");

    const struct {
        const char* path;
        // Program and where it is found (relative to the scratch directory;
        // empty: nowhere).
        std::vector<std::pair<const char*, const char*>> lookups;
        bool unchanged;
    } cases[] = {
        {"b", {{"other", "b/other"}, {"lcd", ""}}, true},
        {"a:b", {{"lcd", ""}, {"tool", "a/tool"}, {"other", "b/other"}}, false},
        // A dangling link is hidden too, and the first directory still wins.
        {"c:a", {{"lcd", ""}, {"tool", "c/tool"}}, false},
        {"b:a:c", {{"lcd", ""}, {"tool", "a/tool"}, {"other", "b/other"}}, false},
    };
    int round = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.path);
        std::string path;
        for (const char* entry = row.path; *entry != '\0';) {
            const char* end = std::strchr(entry, ':');
            const std::size_t length = end != nullptr ? end - entry : std::strlen(entry);
            path += (path.empty() ? "" : ":") + base + "/" + std::string(entry, length);
            entry += length + (end != nullptr ? 1 : 0);
        }
        const std::string shadows = base + "/shadows/" + std::to_string(round++);
        std::filesystem::create_directory(shadows);
        const std::string hidden = pathHiding(path, "lcd", shadows);
        if (row.unchanged) {
            EXPECT_EQ(hidden, path);
        }
        EXPECT_EQ(std::count(hidden.begin(), hidden.end(), ':'), std::count(path.begin(), path.end(), ':')) << hidden;
        for (const auto& [program, where] : row.lookups) {
            const std::string expected = *where == '\0' ? "" : std::filesystem::canonical(base + "/" + where).string();
            EXPECT_EQ(found(hidden, program), expected) << program << " along " << hidden;
        }
    }
}

TEST(LcdFreePath, AnLcdOnTheTestsOwnPathIsNeverRun)
{
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path().empty());
    const std::string stray = scratch.path() + "/installed";
    const std::string ran = scratch.path() + "/ran";
    std::filesystem::create_directory(stray);
    writeScript(stray + "/lcd", "printf '%s\\n' \"$*\" >> '" + ran + "'\n");
    std::filesystem::create_directory(scratch.path() + "/own");
    writeScript(scratch.path() + "/own/lcd", "exit 0\n");
    PathWithStrayLcd installed(stray);

    const struct {
        const char* name;
        PtyOptions options;
        // What the shell says about the launch.
        const char* said;
    } cases[] = {
        {"the harness's own PATH", trueColour(), "lcdshell: lcd: not found"},
        // Not executable, so the shell looks further down PATH.
        {"a test's lcd that may not be run, first", withPathFirst(scratch.path() + "/own"),
         "lcdshell: lcd: permission denied"},
    };
    std::filesystem::permissions(scratch.path() + "/own/lcd", std::filesystem::perms::owner_read);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto session = startShell(row.options);
        ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
        ASSERT_TRUE(launchFromDisplayPanel(*session));
        ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen again"));
        EXPECT_NE(session->transcript().find(row.said), std::string::npos) << "no \"" << row.said << '"';
        session->pressKey(VTERM_KEY_ESCAPE);
        expectExitStatus(session->waitExit(), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(ran)) << "the stray lcd ran: " << readFile(ran);
}
