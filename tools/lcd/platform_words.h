#pragma once

// How the simulator's messages write this platform's paths and name its
// variables.

#include <string_view>

namespace platformWords {

#ifdef _WIN32
// Windows separates names with one backslash, and writes it so.
inline constexpr bool backslashSeparates = true;
// The variable that gives the settings their place when LCD_STATE does not.
inline constexpr std::string_view homeVariable = "LOCALAPPDATA";
#elif defined(LCDSHELL_DOS)
// DOS separates names with one backslash too. Its settings go beside
// LCD.EXE where LCD_STATE names no file, so LCD_STATE is all there is to
// set.
inline constexpr bool backslashSeparates = true;
inline constexpr std::string_view homeVariable = "LCD_STATE";
#else
inline constexpr bool backslashSeparates = false;
inline constexpr std::string_view homeVariable = "HOME";
#endif

}  // namespace platformWords
