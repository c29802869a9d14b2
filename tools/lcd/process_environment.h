#pragma once

// What the simulator takes from its process: its arguments as UTF-8 and the
// environment variables it reads. Each platform has its own implementation
// file.

#include "lcd_simulator.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The arguments after the program name.
std::vector<std::string> programArguments(int argc, char** argv);

SimulatorEnvironment processEnvironment();

enum class OutputStream { out, err };

// Writes `text` whole to standard output or standard error; the system's
// words when it did not get there.
std::optional<std::string> writeOutput(OutputStream stream, std::string_view text);
