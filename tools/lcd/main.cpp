// The lcd simulator's command line: the environment in, the answer out.

#include "lcd_simulator.h"
#include "process_environment.h"

int main(int argc, char** argv)
{
    openMissingStandardStreams();
    ignoreWriteSignals();
    SimulatorEnvironment environment = processEnvironment();
    environment.notice = [&environment](const std::string& line) {
        // The log line is written by then.
        placeAnswerAfterLog(environment);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    };
    SimulatorResult result = runSimulator(programArguments(argc, argv), environment);
    placeAnswerAfterLog(environment);
    int status = result.status;
    std::string err = result.err;
    // An answer that never reached its reader is a failed run, said on
    // stderr; a change was stored before it was answered and stays stored.
    if (std::optional<std::string> failed = writeOutput(OutputStream::out, result.out)) {
        err += outputFailure(result, *failed);
        status = 1;
    }
    writeOutput(OutputStream::err, err);
    return status;
}
