#include "process_usage.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

// A "Name:   value kB" line of a status file; -1 when it is missing.
long long statusField(const std::string& path, const std::string& name)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, name.size(), name) == 0 && line.size() > name.size() && line[name.size()] == ':')
            return std::stoll(line.substr(name.size() + 1));
    }
    return -1;
}

}  // namespace

std::optional<ProcessUsage> readProcessUsage(pid_t pid)
{
    const std::string dir = "/proc/" + std::to_string(pid);
    std::ifstream statFile(dir + "/stat");
    std::string stat;
    if (!std::getline(statFile, stat))
        return std::nullopt;
    // The command name may hold spaces and parentheses; the fields after the
    // last ')' do not. utime and stime are the 12th and 13th of those.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    for (int index = 1; fields >> field && index <= 13; ++index) {
        if (index == 12)
            utime = std::stoull(field);
        if (index == 13)
            stime = std::stoull(field);
    }
    // A zombie has a stat file but no memory figures.
    ProcessUsage usage;
    usage.peakKiB = statusField(dir + "/status", "VmHWM");
    if (usage.peakKiB < 0)
        return std::nullopt;
    usage.fileKiB = statusField(dir + "/status", "RssFile");
    usage.anonKiB = statusField(dir + "/status", "RssAnon");
    usage.cpuMs = static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));

    std::error_code error;
    double onCpuNs = 0;
    bool haveSchedstat = false;
    for (const auto& task : std::filesystem::directory_iterator(dir + "/task", error)) {
        const std::string taskDir = task.path().string();
        const long long voluntary = statusField(taskDir + "/status", "voluntary_ctxt_switches");
        const long long involuntary = statusField(taskDir + "/status", "nonvoluntary_ctxt_switches");
        usage.contextSwitches += std::max(voluntary, 0LL) + std::max(involuntary, 0LL);
        std::ifstream schedstat(taskDir + "/schedstat");
        double ns = 0;
        if (schedstat >> ns) {
            onCpuNs += ns;
            haveSchedstat = true;
        }
    }
    if (haveSchedstat)
        usage.onCpuUs = onCpuNs / 1000.0;
    return usage;
}
