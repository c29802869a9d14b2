// On Windows the arguments and variables are read as UTF-16, as Windows
// keeps them, and handed on as UTF-8; argv would have them in the ANSI code
// page, which cannot hold every character. The state's place is under
// LOCALAPPDATA. What goes to a console goes as UTF-16, which it shows
// whatever its code page.

#include "process_environment.h"
#include "windows_errors.h"
#include "windows_text.h"

#include <windows.h>

#include <shellapi.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

// XDG_STATE_HOME and HOME are not read here.
std::string_view filesHelp()
{
    return "The settings are kept in %LCD_STATE%, else %LOCALAPPDATA%\\lcd\\state.\n"
           "When LCD_LOG names a file, each run appends its arguments to it as\n"
           "one line.\n";
}

// Windows raises no signal for a failed write.
void ignoreWriteSignals()
{
}

// Windows has no /dev/stdout to name standard output's file by.
void placeAnswerAfterLog(const SimulatorEnvironment&)
{
}

// A missing standard handle is no descriptor a file could take.
void openMissingStandardStreams()
{
}

std::optional<std::string> writeOutput(OutputStream stream, std::string_view text)
{
    const HANDLE handle = GetStdHandle(stream == OutputStream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (text.empty() || handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
        std::FILE* file = stream == OutputStream::out ? stdout : stderr;
        if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0)
            return std::string(std::strerror(errno));
        return std::nullopt;
    }
    // A console takes characters: bytes would be read in its code page.
    // Its lines end as a file's do in text mode.
    std::wstring characters;
    for (wchar_t c : widen(text)) {
        if (c == L'\n')
            characters += L'\r';
        characters += c;
    }
    std::wstring_view left = characters;
    while (!left.empty()) {
        DWORD written = 0;
        if (!WriteConsoleW(handle, left.data(), static_cast<DWORD>(left.size()), &written, nullptr) || written == 0)
            return errorText(GetLastError());
        left.remove_prefix(written);
    }
    return std::nullopt;
}
