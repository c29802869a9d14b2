#pragma once

// What the simulator takes from its process (its arguments as UTF-8 and the
// environment variables it reads) and how it sets up the process's signals
// and standard output. Each platform has its own implementation file.

#include "lcd_simulator.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The arguments after the program name.
std::vector<std::string> programArguments(int argc, char** argv);

SimulatorEnvironment processEnvironment();

// The end of --help: where this platform's lcd keeps the settings, and
// what LCD_LOG does, in the platform's own words.
std::string_view filesHelp();

// For the whole run, a write that fails (into a closed pipe, past a file
// size limit) fails with an error instead of ending lcd by a signal, so the
// failure is reported and a stored change is said to be stored.
void ignoreWriteSignals();

// When LCD_LOG names the file standard output or standard error writes to
// (LCD_LOG=/dev/stdout with the output redirected to a file), moves that
// stream to the file's end, so what it writes follows the appended log
// line instead of overwriting it. Called after the log line is written,
// before anything else goes to either.
void placeAnswerAfterLog(const SimulatorEnvironment& environment);

// Opens the null device on standard input, output and error where the
// program was started without them, so that no file lcd opens takes their
// place and gets what is meant for them.
void openMissingStandardStreams();

enum class OutputStream { out, err };

// Writes `text` whole to standard output or standard error; the system's
// words when it did not get there.
std::optional<std::string> writeOutput(OutputStream stream, std::string_view text);
