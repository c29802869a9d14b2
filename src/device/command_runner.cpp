#include "device/command_runner.h"

#include "console/console.h"

#include <vector>

namespace {

const std::string_view lcdOnly = "lcd display lcd";
const std::string_view simultaneous = "lcd display simul";

// A command line is the utility's name and its words, separated by single
// spaces; the words go to the utility as they are, with no interpreter in
// between.
std::vector<std::string> words(std::string_view line)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < line.size()) {
        std::size_t space = line.find(' ', start);
        if (space == std::string_view::npos)
            space = line.size();
        if (space > start)
            result.emplace_back(line.substr(start, space - start));
        start = space + 1;
    }
    return result;
}

}  // namespace

std::size_t CommandRunner::maxEntryLength(std::string_view prefix)
{
    return Console::maxCommandLine - prefix.size();
}

void CommandRunner::runAlone(Console& console, std::string_view line)
{
    console.launch(words(line));
}

void CommandRunner::runBracketed(Console& console, std::string_view setting)
{
    runAlone(console, lcdOnly);
    runAlone(console, setting);
    runAlone(console, simultaneous);
}

void CommandRunner::runValue(Console& console, std::string_view prefix, std::string_view entry)
{
    std::vector<std::string> args = words(prefix);
    if (!entry.empty())
        args.emplace_back(entry);
    console.launch(args);
}
