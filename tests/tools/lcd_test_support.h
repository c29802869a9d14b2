#pragma once

// What the simulator's tests share: its settings and their defaults, a
// change of each, the state file's entries, a fixture with a folder of its
// own, and the built lcd run to its end, as this user or another.

#include "lcd_simulator.h"

#include "support/child_process.h"
#include "support/folder_contents.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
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
std::optional<State> stateEntries(const std::string& text);

// Whether `text` is a whole state file: key=value lines, one for every
// setting and none for anything else.
bool isCompleteState(const std::string& text);

// `args` as a trace shows them, each in brackets.
std::string joined(const Args& args);

// Each row changes its setting away from what the row before left, so a
// row that failed to save would show as a stale value.
struct ValidCase {
    Args args;
    std::string confirmation;
    std::string key;
    std::string stored;
};

inline const ValidCase validCases[] = {
    {{"display", "lcd"}, "Display: LCD\n", "display", "lcd"},
    {{"display", "crt"}, "Display: CRT\n", "display", "crt"},
    {{"display", "simul"}, "Display: simultaneous\n", "display", "simul"},
    {{"cursor", "full"}, "Cursor: full\n", "cursor", "full"},
    {{"cursor", "half"}, "Cursor: half\n", "cursor", "half"},
    {{"cursor", "none"}, "Cursor: none\n", "cursor", "none"},
    {{"cursor", "normal"}, "Cursor: normal\n", "cursor", "normal"},
    {{"position", "top"}, "Position: top\n", "position", "top"},
    {{"position", "center"}, "Position: center\n", "position", "center"},
    {{"lcdborder", "on"}, "LCD border: on\n", "lcdborder", "on"},
    {{"lcdborder", "off"}, "LCD border: off\n", "lcdborder", "off"},
    {{"stretch", "graphic", "stretch"}, "Graphic stretch: stretched\n", "stretch-graphic", "stretch"},
    {{"stretch", "graphic", "normal"}, "Graphic stretch: normal\n", "stretch-graphic", "normal"},
    {{"stretch", "text", "stretch"}, "Text stretch: stretched\n", "stretch-text", "stretch"},
    {{"stretch", "text", "normal"}, "Text stretch: normal\n", "stretch-text", "normal"},
    {{"reverse", "text", "reverse"}, "Text reverse: reversed\n", "reverse-text", "reverse"},
    {{"reverse", "text", "normal"}, "Text reverse: normal\n", "reverse-text", "normal"},
    {{"reverse", "graphic", "reverse"}, "Graphic reverse: reversed\n", "reverse-graphic", "reverse"},
    {{"reverse", "graphic", "normal"}, "Graphic reverse: normal\n", "reverse-graphic", "normal"},
    {{"intensity", "low"}, "Intensity: low\n", "intensity", "low"},
    {{"intensity", "high"}, "Intensity: high\n", "intensity", "high"},
    {{"cache", "off"}, "Cache: off\n", "cache", "off"},
    {{"cache", "on"}, "Cache: on\n", "cache", "on"},
    {{"blinkrate", "0"}, "Blink rate: 0\n", "blinkrate", "0"},
    {{"blinkrate", "7"}, "Blink rate: 7\n", "blinkrate", "7"},
    {{"blinkrate", "5"}, "Blink rate: 5\n", "blinkrate", "5"},
    {{"colorsum", "7"}, "Colour sum: 7\n", "colorsum", "7"},
    {{"colorsum", "1"}, "Colour sum: 1\n", "colorsum", "1"},
};

// The built lcd's argument vector for `args`, its own path first: the copy
// any user can reach when it is to run as another user.
Args lcdArguments(const Args& args, bool asOtherUser = false);

// Runs the built lcd with `args` to its end, in the environment `options`
// give or else in none: never this test program's, whose HOME would lead
// to the user's own settings.
ChildOutcome runLcd(const Args& args, ChildOptions options);

// The library run on a state file and a log in a folder of the test's own.
class LcdSimulatorTest : public ::testing::Test {
protected:
    fs::path statePath() const { return directory / "state"; }
    fs::path logPath() const { return directory / "log"; }

    SimulatorEnvironment environment() const;
    SimulatorResult run(const Args& args) const { return runSimulator(args, environment()); }
    // The settings the state file holds; a test failure when it holds others.
    State savedState() const;

    void SetUp() override { ASSERT_FALSE(directory.empty()); }

    ScratchDirectory scratch{"lcdsim-test"};
    const fs::path directory{scratch.path()};
};

}  // namespace lcdtest
