/*
 * Reads the environment for a lookup, then turns its outcome into a UtilityRun. A missing name or
 * a script starts no process and yields only a message; a program is started and waited for. When
 * CreateProcessW fails, two tables sort the error into a shortage of resources or a file that
 * cannot run. The caller prints a non-empty failure text and notes its reason and subject.
 */
#include "console/windows/utility_launch.h"

#include "common/utf16.h"
#include "console/windows/command_line_quoting.h"

namespace {

// The first call returns the size with the terminating null, the second the length without it, so
// the resize drops the terminator: for `C:\a` they return 5 and 4. An unset variable gives an
// empty string.
std::wstring environmentVariable(const wchar_t* name)
{
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return {};
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

bool isFile(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(widen(path).c_str());
    // A directory that happens to be called name.exe must not end the search.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

struct CreateFailure {
    DWORD error;
    LaunchResult result;
};

// Errors of CreateProcessW that mean resources ran short; the rest but a
// missing or unrunnable file are failures of their own.
const CreateFailure shortOfResources[] = {
    {ERROR_NOT_ENOUGH_MEMORY, LaunchResult::outOfMemory},
    {ERROR_OUTOFMEMORY, LaunchResult::outOfMemory},
    {ERROR_NO_SYSTEM_RESOURCES, LaunchResult::outOfMemory},
    {ERROR_COMMITMENT_LIMIT, LaunchResult::outOfMemory},
};

struct RunFailure {
    DWORD error;
    const char* text;
    LaunchFailure why;
};

// The file went or cannot be run: the user sees a line, as a command
// interpreter would print it, and the shell carries on.
const RunFailure unrunnable[] = {
    {ERROR_FILE_NOT_FOUND, "not found", LaunchFailure::notFound},
    {ERROR_PATH_NOT_FOUND, "not found", LaunchFailure::notFound},
    {ERROR_ACCESS_DENIED, "permission denied", LaunchFailure::permissionDenied},
    {ERROR_BAD_EXE_FORMAT, "cannot execute", LaunchFailure::cannotExecute},
    {ERROR_EXE_MACHINE_TYPE_MISMATCH, "cannot execute", LaunchFailure::cannotExecute},
};

}  // namespace

UtilityLookup lookUpUtility(const std::string& name)
{
    return findUtility(name, narrow(environmentVariable(L"PATH")), narrow(environmentVariable(L"PATHEXT")), isFile);
}

UtilityRun runUtility(const UtilityLookup& found, const std::string& name, const std::vector<std::string>& arguments,
                      HANDLE input, HANDLE cellBuffer)
{
    UtilityRun run;
    switch (found.outcome) {
    case UtilityLookup::Outcome::missing:
        run.failure = "lcdshell: " + name + ": not found\r\n";
        run.why = LaunchFailure::notFound;
        run.subject = name;
        break;
    case UtilityLookup::Outcome::script:
        run.failure = "lcdshell: " + found.path + ": not run, as cmd.exe would read the value as commands\r\n";
        run.why = LaunchFailure::commandScript;
        run.subject = found.path;
        break;
    case UtilityLookup::Outcome::program: {
        // CreateProcessW may write into its command line, so it needs a buffer of its own that can
        // be changed.
        std::wstring commandLine = widen(buildCommandLine(found.path, arguments));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        // These handles reach the utility only if they are inheritable and CreateProcessW is told
        // to inherit, hence the TRUE below. Without a cell buffer nothing is inherited and the
        // utility shares the shell's console.
        if (cellBuffer != nullptr) {
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = input;
            startup.hStdOutput = cellBuffer;
            startup.hStdError = cellBuffer;
        }
        PROCESS_INFORMATION process{};
        if (CreateProcessW(widen(found.path).c_str(), commandLine.data(), nullptr, nullptr,
                           cellBuffer != nullptr ? TRUE : FALSE, 0, nullptr, nullptr, &startup, &process)) {
            CloseHandle(process.hThread);
            WaitForSingleObject(process.hProcess, INFINITE);
            CloseHandle(process.hProcess);
            break;
        }
        // Read before any other call can overwrite it.
        const DWORD error = GetLastError();
        // Stands for an error in neither table. ERROR_COMMITMENT_LIMIT turns it into outOfMemory,
        // with no text; ERROR_ACCESS_DENIED into finished, with a "permission denied" line.
        run.result = LaunchResult::cannotStart;
        for (const CreateFailure& failure : shortOfResources)
            if (failure.error == error)
                run.result = failure.result;
        for (const RunFailure& failure : unrunnable) {
            if (failure.error == error) {
                run.failure = "lcdshell: " + found.path + ": " + failure.text + "\r\n";
                run.result = LaunchResult::finished;
                run.why = failure.why;
                run.subject = found.path;
            }
        }
        break;
    }
    }
    return run;
}
