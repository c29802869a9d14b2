// dosfigures: what the DOS programs weigh and take, measured in DOSBox. The
// sizes come from the files and their MZ headers; the times of a Down and
// of a full repaint from the key feeder's records, in the emulated
// machine's own timer at a fixed cycle count (3000 is about a 386), so they
// do not depend on this machine; the heap and stack high-water marks from
// what the runtime leaves when the shell ends; and the wall time of one
// session as the tests run it.
//
//   dosfigures [--cycles N]

#include "e2e/dos/dosbox_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace keys;

namespace {

constexpr double timerHertz = 1193182.0;

struct ProgramSize {
    long file = 0;
    long code = 0;    // the code segment
    long data = 0;    // data loaded from the file
    long memory = 0;  // all the program asks DOS for, PSP included
};

ProgramSize sizeOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ProgramSize size;
    if (bytes.size() < 32)
        return size;
    const auto word = [&](std::size_t at) {
        return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
    };
    size.file = static_cast<long>(bytes.size());
    const long image = size.file - word(8) * 16;
    size.code = word(14) * 16L;
    size.data = image - size.code;
    size.memory = 256 + (image + 15) / 16 * 16 + word(10) * 16L;
    return size;
}

double milliseconds(std::uint32_t ticks)
{
    return ticks * 1000.0 / timerHertz;
}

// The time the shell took over the key handed to it before request `n`.
double keyTime(const DosRun& run, std::size_t n)
{
    return n < run.requests.size() ? milliseconds(run.requests[n].header.counters.busyTicks) : 0;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    int cycles = 3000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--cycles")
            cycles = std::stoi(argv[i + 1]);

    for (const char* name : {"LCDSHELL.EXE", "LCD.EXE"}) {
        const ProgramSize size = sizeOf(std::string(LCDSHELL_DOS_PROGRAMS) + "/" + name);
        std::printf("%-12s %6ld bytes: code %5ld, data %5ld; in memory %6ld bytes\n", name, size.file, size.code,
                    size.data, size.memory);
    }

    // Eight Downs in the menu, a Ctrl-L (every cell written anew), and the
    // main screen composed again after a panel is left; then out.
    const KeyScript script = repeat(down, 8) + ctrlL + chooseItem(1) + esc + esc;
    DosSetup setup;
    setup.script = script;
    setup.cycles = cycles;
    const auto start = std::chrono::steady_clock::now();
    const DosRun run = runInDosBox(setup);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!run.problem.empty() || !run.ended) {
        std::fprintf(stderr, "dosfigures: %s\n", run.problem.c_str());
        return 1;
    }
    std::vector<double> downs;
    for (std::size_t n = 1; n <= 8; ++n)
        downs.push_back(keyTime(run, n));
    // Request 9 follows the Ctrl-L; the panel's Esc is the
    // script's last but one key.
    const std::size_t afterRepaint = 9;
    const std::size_t afterPanel = script.size() - 1;
    std::printf(
        "at cycles=fixed %d: a Down %.1f ms (median of 8), a full repaint (Ctrl-L) %.1f ms, "
        "the main screen composed after a panel %.1f ms, start to the first key %.1f ms\n",
        cycles, median(downs), keyTime(run, afterRepaint), keyTime(run, afterPanel), keyTime(run, 0));
    const feeder::Marks& marks = run.ended->header.marks;
    std::printf("LCDSHELL.EXE's high-water marks: heap %u bytes, stack %u bytes\n",
                static_cast<unsigned>(marks.heapTop - marks.heapStart),
                static_cast<unsigned>(marks.stackTop - marks.stackLow));
    std::printf("one session of %zu keys in DOSBox: %.2f s\n", script.size(), seconds);

    DosSetup change;
    change.program = "BIN\\LCD.EXE";
    change.arguments = "cursor half";
    change.trailingEscapes = 0;
    const DosRun lcd = runInDosBox(change);
    if (!lcd.problem.empty() || !lcd.ended) {
        std::fprintf(stderr, "dosfigures: %s\n", lcd.problem.c_str());
        return 1;
    }
    const feeder::Marks& lcdMarks = lcd.ended->header.marks;
    std::printf("LCD.EXE's high-water marks for a change: heap %u bytes, stack %u bytes\n",
                static_cast<unsigned>(lcdMarks.heapTop - lcdMarks.heapStart),
                static_cast<unsigned>(lcdMarks.stackTop - lcdMarks.stackLow));
    return 0;
}
