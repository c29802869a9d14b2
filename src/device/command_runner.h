#pragma once

// Launches the display utility's command lines, one after another and each
// to completion, alone or between switching the display to the LCD alone and
// back to simultaneous output.

#include <string>
#include <string_view>

class Console;

namespace CommandRunner {

// The two value commands, each ending in the space before the value.
inline constexpr std::string_view blinkRatePrefix = "lcd blinkrate ";
inline constexpr std::string_view colourSumPrefix = "lcd colorsum ";

// The longest entry that keeps `prefix` plus the entry within the command
// line limit.
std::size_t maxEntryLength(std::string_view prefix);

void runAlone(Console& console, std::string_view line);

// "lcd display lcd", then `setting`, then "lcd display simul".
void runBracketed(Console& console, std::string_view setting);

// The prefix's words, then the entry as one argument of its own, taken
// literally; an empty entry adds no argument.
void runValue(Console& console, std::string_view prefix, std::string_view entry);

}  // namespace CommandRunner
