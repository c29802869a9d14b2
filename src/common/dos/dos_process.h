#pragma once

// What a DOS program knows of its own process: its program segment prefix,
// its environment, the path it was started from, and its end. The runtime
// (dos_runtime.cpp) sets it up before main.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dosProcess {

// The segment of the program's PSP.
std::uint16_t programSegment();

// The value of environment variable `name` (names are upper case in DOS's
// environment), or none.
std::optional<std::string> environmentVariable(std::string_view name);

// The full path of the program file, as DOS 3 and later put it after the
// environment; empty where it is not there.
std::string programPath();

// Ends the process with `status` (the errorlevel).
[[noreturn]] void exitProcess(int status);

// The longest command tail DOS passes to a program.
inline constexpr std::size_t maxCommandTail = 126;

// Runs the program file `path` with `tail` (at most maxCommandTail
// characters, conventionally starting with a blank) as its command tail and
// a copy of this environment, and returns when it has ended: 0, or DOS's
// error code when it could not be started (2 not found, 8 not enough
// memory, 11 not a program, ...).
int execute(std::string_view path, std::string_view tail);

// The errorlevel the last program execute() ran ended with.
int lastExitCode();

// Writes `text` to DOS file handle `handle` as it is; false when not all
// of it was written.
bool writeHandle(int handle, std::string_view text);

// The same for the standard handles, a line end written as CR LF, as DOS
// shows text.
bool writeText(int handle, std::string_view text);

// How much of its memory the program has used, kept at a known place so a
// debugger or a test's driver can read it after the program has ended:
// "LCDMARKS" and then the words below, offsets in the data segment.
struct MemoryMarks {
    char signature[8];
    std::uint16_t heapStart;  // the first byte the heap may give out
    std::uint16_t heapTop;    // one past the highest byte it ever gave out
    std::uint16_t stackLow;   // the lowest byte the stack ever reached
    std::uint16_t stackTop;   // where the stack starts
};

}  // namespace dosProcess
