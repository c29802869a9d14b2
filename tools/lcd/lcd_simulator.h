#pragma once

// Stands in for the handheld's display utility: checks one command, keeps the
// settings in a state file, logs every invocation and answers in one line.

#include <optional>
#include <string>
#include <vector>

// The variables the simulator reads; main() fills this from getenv so tests
// can hand in their own without touching the process environment.
struct SimulatorEnvironment {
    std::optional<std::string> lcdState;      // LCD_STATE
    std::optional<std::string> xdgStateHome;  // XDG_STATE_HOME
    std::optional<std::string> home;          // HOME
    std::optional<std::string> lcdLog;        // LCD_LOG
    std::optional<std::string> localAppData{};  // LOCALAPPDATA, read on Windows only
    // The home directory the password database gives the user, looked up
    // only when HOME is unset or relative; POSIX only.
    std::optional<std::string> accountHome{};
};

struct SimulatorResult {
    int status = 0;
    std::string out;
    std::string err;
    bool stored = false;  // a change reached the state file
};

// One invocation; `args` excludes the program name.
SimulatorResult runSimulator(const std::vector<std::string>& args,
                             const SimulatorEnvironment& environment);

// Where the settings are kept, or empty when the environment names no place.
std::string statePath(const SimulatorEnvironment& environment);

// The line LCD_LOG receives for `args`, newline included.
std::string logLine(const std::vector<std::string>& args);

// What lcd says on stderr when `result.out` could not be written to
// standard output, `reason` being the system's words. A stored change stays
// stored, and the message says so.
std::string outputFailure(const SimulatorResult& result, const std::string& reason);
