#pragma once

// What the simulator takes from its process: its arguments as UTF-8 and the
// environment variables it reads. Each platform has its own implementation
// file.

#include "lcd_simulator.h"

#include <string>
#include <vector>

// The arguments after the program name.
std::vector<std::string> programArguments(int argc, char** argv);

SimulatorEnvironment processEnvironment();
