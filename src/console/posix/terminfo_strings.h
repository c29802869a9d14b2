#pragma once

// Terminfo strings with parameters ("\E[3%p1%dm") expanded as the terminal
// library expands them, for the colour strings the shell reads at start.
// unibi_run would do it, but it writes each number with snprintf and tests
// characters with <cctype>: at start those bring in some 170 KiB of the C
// library's code and tables that nothing else of the shell needs.

#include <optional>
#include <string>
#include <string_view>

// `format` with %p1 as `first` and the other parameters 0; a division by
// zero gives an empty text (the library stops the program there). Nothing
// where the string takes what only the library expands: a text parameter
// (%s, %l), a number with a format (%x, %02d), padding ($<5>), more than a
// few values on the stack at once, or a number past an int.
std::optional<std::string> expandWithParameter(std::string_view format, int first);
