#pragma once

// What the simulator's tests share: its settings and their defaults, the
// state file's entries, and the built lcd run to its end, as this user or
// another.

#include "support/child_process.h"
#include "support/folder_contents.h"
#include "support/scratch_directory.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace lcdtest {

namespace fs = std::filesystem;

using Args = std::vector<std::string>;
using State = std::map<std::string, std::string>;

// What every setting holds until it is first changed.
inline const State defaultState = {
    {"display", "simul"},         {"cursor", "normal"},        {"position", "center"},
    {"lcdborder", "off"},         {"stretch-graphic", "normal"}, {"stretch-text", "normal"},
    {"reverse-text", "normal"},   {"reverse-graphic", "normal"}, {"intensity", "high"},
    {"cache", "on"},              {"blinkrate", "3"},          {"colorsum", "0"},
};

// How a refused first word's message ends.
inline const std::string notASetting =
    " is not a setting; try display, cursor, position, lcdborder, stretch, reverse, intensity, "
    "cache, blinkrate or colorsum\n";

// The state file's entries, or nothing when any line is not key=value or
// the last line is cut short: what a half-written file would look like.
inline std::optional<State> stateEntries(const std::string& text)
{
    if (text.empty() || text.back() != '\n')
        return std::nullopt;
    State entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0 || equals + 1 == line.size())
            return std::nullopt;
        entries[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return entries;
}

// A copy of the built lcd that any user can run: the build folder may sit
// where only its owner can pass (a clone in /root), so another user gets
// this copy in a folder of mode 0755 of its own, made on first use and
// removed when the tests end.
class ReachableLcd {
public:
    ReachableLcd()
    {
        program = fs::path(folder.path()) / "lcd";
        fs::copy_file(LCD_SIMULATOR_PATH, program);
        fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    }

    ScratchDirectory folder{"lcdsim-bin", 0755};
    fs::path program;
};

inline const fs::path& reachableLcd()
{
    static const ReachableLcd copy;
    return copy.program;
}

// The built lcd's argument vector for `args`, its own path first: the copy
// any user can reach when it is to run as another user.
inline Args lcdArguments(const Args& args, bool asOtherUser = false)
{
    Args text = {asOtherUser ? reachableLcd().string() : std::string(LCD_SIMULATOR_PATH)};
    text.insert(text.end(), args.begin(), args.end());
    return text;
}

// Runs the built lcd with `args` to its end, in the environment `options`
// give or else in none: never this test program's, whose HOME would lead
// to the user's own settings.
inline ChildOutcome runLcd(const Args& args, ChildOptions options)
{
    if (!options.environment)
        options.environment.emplace();
    return runChild(lcdArguments(args, options.user.has_value()), options);
}

}  // namespace lcdtest
