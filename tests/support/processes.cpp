/*
 * Looks processes up in /proc afresh on every call; nothing is cached. One pid and the scan of the
 * whole directory share the same parser, and the queries for state, end and CPU time build on the
 * single lookup, the one for children on the scan. Two calls in a row may therefore disagree, and
 * a process that goes in between simply turns up as missing.
 */
#include "support/processes.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace {

// One line of a stat file. The name is in parentheses and may hold
// anything, blanks and parentheses too: the fields after it are counted
// from its last ')'.
std::optional<ProcessEntry> parseStat(const std::string& line)
{
    const std::size_t open = line.find('(');
    const std::size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    ProcessEntry entry{};
    entry.pid = static_cast<pid_t>(std::atoll(line.c_str()));
    // For "7 (a) b (c) S 1 7", open is 2 and close is 10, so the name is the 7 characters "a) b
    // (c" and the fields start at " S".
    entry.name = line.substr(open + 1, close - open - 1);
    std::istringstream fields(line.substr(close + 1));
    // Fields 3 to 15: state, parent, group, session, terminal, its group,
    // flags, four counts of faults, user time, system time.
    long long skipped = 0;
    long long userTicks = 0;
    long long systemTicks = 0;
    if (!(fields >> entry.state >> entry.parent >> entry.group))
        return std::nullopt;
    for (int field = 6; field <= 13; ++field)
        fields >> skipped;
    // A line that ends before the times still gives an entry, with cpuTicks left at 0.
    if (fields >> userTicks >> systemTicks)
        entry.cpuTicks = userTicks + systemTicks;
    return entry;
}

std::optional<ProcessEntry> readStat(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    return parseStat(line);
}

}  // namespace

std::optional<ProcessEntry> processEntry(pid_t pid)
{
    return readStat("/proc/" + std::to_string(pid) + "/stat");
}

std::vector<ProcessEntry> allProcesses()
{
    std::vector<ProcessEntry> processes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process may go between the listing and the read of its stat file; it is then left out.
        if (const std::optional<ProcessEntry> process = readStat(entry.path() / "stat"))
            processes.push_back(*process);
    }
    return processes;
}

std::vector<ProcessEntry> childrenOf(pid_t parent)
{
    std::vector<ProcessEntry> children;
    for (const ProcessEntry& process : allProcesses())
        if (process.parent == parent)
            children.push_back(process);
    return children;
}

char processState(pid_t pid)
{
    const std::optional<ProcessEntry> entry = processEntry(pid);
    return entry ? entry->state : '?';
}

bool hasEnded(pid_t pid)
{
    const char state = processState(pid);
    return state == 'Z' || state == '?';
}

std::chrono::milliseconds cpuTimeOf(pid_t pid)
{
    const std::optional<ProcessEntry> entry = processEntry(pid);
    if (!entry)
        return std::chrono::milliseconds(0);
    // Multiplied before dividing, as both are whole numbers: at 100 ticks a second, 7 ticks give
    // 7000 / 100 = 70 ms, where 7 / 100 first would give 0.
    return std::chrono::milliseconds(entry->cpuTicks * 1000 / sysconf(_SC_CLK_TCK));
}

long long statusNumber(pid_t pid, std::string_view name)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    const std::string prefix = std::string(name) + ':';
    // The name must start the line and be followed by the colon, so "Pid" does not match "PPid:".
    // stoll skips the blanks before the number and stops at a unit after it.
    for (std::string line; std::getline(file, line);)
        if (line.rfind(prefix, 0) == 0)
            return std::stoll(line.substr(prefix.size()));
    return -1;
}

std::string describe(const std::vector<ProcessEntry>& processes)
{
    std::string text;
    for (const ProcessEntry& process : processes)
        text += std::to_string(process.pid) + ' ' + process.state + ' ' + process.name + '\n';
    return text;
}
