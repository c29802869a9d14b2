// On DOS the arguments are the command tail's words, in code page 437 as
// typed, and the settings are kept in the file LCD_STATE names, else in
// LCD.STA beside LCD.EXE.

#include "process_environment.h"

#include "common/dos/dos_process.h"

namespace {

// Where a DOS older than 3.0, which does not say where LCD.EXE is, keeps
// the settings: the current folder.
constexpr std::string_view besideProgram = "LCD.STA";

std::string settingsBesideProgram()
{
    const std::string program = dosProcess::programPath();
    const std::size_t folderEnd = program.find_last_of("\\:");
    if (folderEnd == std::string::npos)
        return std::string(besideProgram);
    return program.substr(0, folderEnd + 1) + std::string(besideProgram);
}

}  // namespace

std::vector<std::string> programArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

SimulatorEnvironment processEnvironment()
{
    SimulatorEnvironment environment;
    environment.lcdState = dosProcess::environmentVariable("LCD_STATE");
    if (!environment.lcdState || environment.lcdState->empty())
        environment.lcdState = settingsBesideProgram();
    environment.lcdLog = dosProcess::environmentVariable("LCD_LOG");
    return environment;
}

std::string_view filesHelp()
{
    return "The settings are kept in %LCD_STATE%, else in LCD.STA beside LCD.EXE.\n"
           "When LCD_LOG names a file, each run appends its arguments to it as\n"
           "one line.\n";
}

void ignoreWriteSignals()
{
    // DOS has no signals: a failed write is a short count.
}

void placeAnswerAfterLog(const SimulatorEnvironment&)
{
    // DOS has no name for standard output to put a log in.
}

// A DOS program inherits its parent's five handles, standard ones
// included, so none is ever missing.
void openMissingStandardStreams()
{
}

std::optional<std::string> writeOutput(OutputStream stream, std::string_view text)
{
    if (!dosProcess::writeText(stream == OutputStream::out ? 1 : 2, text))
        return std::string("the disk is full");
    return std::nullopt;
}
