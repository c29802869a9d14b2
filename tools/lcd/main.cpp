// The lcd simulator's command line: the environment in, the answer out.

#include "lcd_simulator.h"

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

int main(int argc, char** argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    SimulatorEnvironment environment{variable("LCD_STATE"), variable("XDG_STATE_HOME"),
                                     variable("HOME"), variable("LCD_LOG")};
    SimulatorResult result = runSimulator(args, environment);
    int status = result.status;
    std::string err = result.err;
    // An answer that never reached its reader is a failed run, said on
    // stderr; a change was stored before it was answered and stays stored.
    if (std::fwrite(result.out.data(), 1, result.out.size(), stdout) != result.out.size() ||
        std::fflush(stdout) != 0) {
        err += outputFailure(result, std::strerror(errno));
        status = 1;
    }
    std::fwrite(err.data(), 1, err.size(), stderr);
    return status;
}
