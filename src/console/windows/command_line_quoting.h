#pragma once

// The command line of a Windows process, built so that the C runtime's
// argument parser (and CommandLineToArgvW) gives back each argument exactly.
// Windows hands a program one string, and only cmd.exe gives & | < > ^ or %
// a meaning: for the C runtime they are text, so only spaces, tabs, quotes
// and the backslashes before a quote need care.

#include <string>
#include <string_view>
#include <vector>

// One argument as it goes into the command line.
std::string quoteArgument(std::string_view argument);

// The program name (which cannot hold a quote) and then each argument,
// quoted, separated by single spaces.
std::string buildCommandLine(std::string_view program, const std::vector<std::string>& arguments);
