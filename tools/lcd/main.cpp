// The lcd simulator's command line: the environment in, the answer out.

#include "lcd_simulator.h"
#include "process_environment.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    SimulatorEnvironment environment = processEnvironment();
    environment.notice = [](const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    };
    SimulatorResult result = runSimulator(programArguments(argc, argv), environment);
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
