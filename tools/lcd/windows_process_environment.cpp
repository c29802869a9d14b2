// On Windows the arguments and variables are read as UTF-16, as Windows
// keeps them, and handed on as UTF-8; argv would have them in the ANSI code
// page, which cannot hold every character. The state's place is under
// LOCALAPPDATA.

#include "process_environment.h"
#include "windows_text.h"

#include <windows.h>

#include <shellapi.h>

namespace {

std::optional<std::string> variable(const wchar_t* name)
{
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return std::nullopt;
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return narrow(value);
}

}  // namespace

std::vector<std::string> programArguments(int, char**)
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> result;
    for (int i = 1; i < count; ++i)
        result.push_back(narrow(arguments[i]));
    LocalFree(arguments);
    return result;
}

SimulatorEnvironment processEnvironment()
{
    return {variable(L"LCD_STATE"), {}, {}, variable(L"LCD_LOG"), variable(L"LOCALAPPDATA")};
}

// Windows raises no signal for a failed write.
void ignoreWriteSignals() {}

// Windows has no /dev/stdout to name standard output's file by.
void placeAnswerAfterLog(const SimulatorEnvironment&) {}
