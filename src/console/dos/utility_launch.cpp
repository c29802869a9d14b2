#include "console/dos/utility_launch.h"

#include "common/dos/dos_files.h"
#include "common/dos/dos_process.h"

#include <cassert>
#include <string_view>

namespace {

// DOS's error code for a program that did not fit in memory.
constexpr int notEnoughMemory = 8;

// What COMMAND.COM takes for a pipe or a redirection, even inside quotes.
constexpr std::string_view interpreterSymbols = "|<>";

constexpr std::string_view defaultInterpreter = "\\COMMAND.COM";

bool isFile(const std::string& path)
{
    std::uint16_t attributes = 0;
    return dosFiles::attributes(path, attributes) == 0 &&
           (attributes & (dosFiles::directory | dosFiles::volumeLabel)) == 0;
}

std::string inFolder(std::string_view folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '\\' || folder.back() == ':')
        return std::string(folder) + name;
    return std::string(folder) + "\\" + name;
}

// Where each kind of lcd was found first: the programs, and a batch file.
struct Found {
    std::string program;
    std::string batch;
};

// As COMMAND.COM looks: the current folder, then PATH's folders in turn,
// in each .COM, .EXE and .BAT. A name with a folder or an extension of its
// own is looked for only as it says.
Found findUtility(const std::string& name)
{
    const bool hasFolder = name.find_first_of("\\/:") != std::string::npos;
    const std::size_t nameStart = name.find_last_of("\\/:");
    const bool hasExtension = name.find('.', nameStart == std::string::npos ? 0 : nameStart) != std::string::npos;
    std::vector<std::string> folders{""};
    if (!hasFolder) {
        const std::string path = dosProcess::environmentVariable("PATH").value_or("");
        std::size_t start = 0;
        while (start <= path.size()) {
            std::size_t end = path.find(';', start);
            if (end == std::string::npos)
                end = path.size();
            if (end > start)
                folders.push_back(path.substr(start, end - start));
            start = end + 1;
        }
    }
    Found found;
    for (const std::string& folder : folders) {
        const std::string base = inFolder(folder, name);
        if (hasExtension) {
            if (!isFile(base))
                continue;
            const std::string extension = base.substr(base.size() >= 4 ? base.size() - 4 : 0);
            const bool batch = extension == ".BAT" || extension == ".bat";
            if (!batch)
                return {base, {}};
            if (found.batch.empty())
                found.batch = base;
            continue;
        }
        for (const char* extension : {".COM", ".EXE"})
            if (isFile(base + extension))
                return {base + extension, {}};
        if (found.batch.empty() && isFile(base + ".BAT"))
            found.batch = base + ".BAT";
    }
    return found;
}

LaunchResult resultOf(int startError)
{
    if (startError == 0)
        return LaunchResult::finished;
    return startError == notEnoughMemory ? LaunchResult::outOfMemory : LaunchResult::cannotStart;
}

}  // namespace

UtilityRun launchUtility(const std::vector<std::string>& args)
{
    std::string line = args.front();
    std::string tail;
    for (std::size_t i = 1; i < args.size(); ++i) {
        tail += ' ';
        tail += args[i];
    }
    line += tail;
    assert(line.size() <= 124);

    UtilityRun run;
    const Found found = findUtility(args.front());
    if (!found.program.empty()) {
        run.result = resultOf(dosProcess::execute(found.program, tail));
        return run;
    }
    if (found.batch.empty()) {
        run.failure = "lcdshell: " + args.front() + ": not found\r\n";
        run.why = LaunchFailure::notFound;
        run.subject = args.front();
        return run;
    }
    std::string batch;
    dosFiles::canonical(found.batch, batch);
    // COMMAND.COM takes the command after "/C " (DOSBox's needs the blank),
    // so a line of 124 characters would lose its last one to the 126 of a
    // command tail: it is not run rather than run cut short.
    const std::string interpreterTail = "/C " + line;
    const char* const refusal = line.find_first_of(interpreterSymbols) != std::string::npos
                                    ? "COMMAND.COM would read |, < or > in the line as a pipe or a redirection"
                                : interpreterTail.size() > dosProcess::maxCommandTail
                                    ? "the line is too long for COMMAND.COM"
                                    : nullptr;
    if (refusal != nullptr) {
        run.failure = "lcdshell: " + args.front() + ": not run through " + batch + ", as " + refusal + "\r\n";
        run.subject = batch;
        run.detail = refusal;
        return run;
    }
    const std::string interpreter =
        dosProcess::environmentVariable("COMSPEC").value_or(std::string(defaultInterpreter));
    run.result = resultOf(dosProcess::execute(interpreter, interpreterTail));
    return run;
}
