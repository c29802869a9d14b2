// The lcd simulator's command line: the environment in, the answer out.

#include "lcd_simulator.h"

#include <cstdio>
#include <cstdlib>

namespace {

std::optional<std::string> variable(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    SimulatorEnvironment environment{variable("LCD_STATE"), variable("XDG_STATE_HOME"),
                                     variable("HOME"), variable("LCD_LOG")};
    SimulatorResult result = runSimulator(args, environment);
    std::fwrite(result.out.data(), 1, result.out.size(), stdout);
    std::fwrite(result.err.data(), 1, result.err.size(), stderr);
    // A confirmation that never reached its reader is a failed run.
    if (std::fflush(stdout) != 0 && result.status == 0)
        return 1;
    return result.status;
}
