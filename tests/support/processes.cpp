/*
 * Reads parentage and state from the stat files under /proc. Each call looks afresh, and a process
 * may vanish halfway through, so a file that cannot be read is skipped or answered with '?'
 * instead of failing the test.
 */
#include "support/processes.h"

#include <filesystem>
#include <fstream>
#include <sstream>

std::vector<ProcessEntry> childrenOf(pid_t parent)
{
    std::vector<ProcessEntry> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        // A process directory is named by its pid, digits only; entries such as "self" are passed
        // over.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream file(entry.path() / "stat");
        std::string line;
        if (!std::getline(file, line))
            continue;
        // The name is in parentheses and may hold anything: the fields after
        // it are counted from its end.
        const std::size_t open = line.find('(');
        // The last ')' closes the name: "42 (a) b) S 7" gives the name "a) b", state S and parent
        // 7.
        const std::size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream fields(line.substr(close + 1));
        char state = '?';
        pid_t ppid = 0;
        fields >> state >> ppid;
        if (ppid == parent)
            children.push_back({std::stoi(name), state, line.substr(open + 1, close - open - 1)});
    }
    return children;
}

char processState(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line) || line.rfind(')') == std::string::npos)
        return '?';
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    char state = '?';
    fields >> state;
    return state;
}

std::string describe(const std::vector<ProcessEntry>& processes)
{
    std::string text;
    for (const ProcessEntry& process : processes)
        text += std::to_string(process.pid) + ' ' + process.state + ' ' + process.name + '\n';
    return text;
}

bool hasEnded(pid_t pid)
{
    // 'Z' is a zombie its parent has not waited for yet.
    const char state = processState(pid);
    return state == 'Z' || state == '?';
}
