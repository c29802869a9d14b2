// On POSIX systems the arguments are the bytes the program was given, and
// the state's place comes from the XDG variables or HOME.

#include "process_environment.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::optional<std::string> variable(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

}  // namespace

std::vector<std::string> programArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

SimulatorEnvironment processEnvironment()
{
    return {variable("LCD_STATE"), variable("XDG_STATE_HOME"), variable("HOME"), variable("LCD_LOG"), {}};
}

std::optional<std::string> writeOutput(OutputStream stream, std::string_view text)
{
    std::FILE* file = stream == OutputStream::out ? stdout : stderr;
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0)
        return std::string(std::strerror(errno));
    return std::nullopt;
}
