// dosfigures: what the DOS programs weigh and take, measured in DOSBox. The
// sizes come from the files and their MZ headers; the times of a Down and
// of a full repaint from the key feeder's records, in the emulated
// machine's own timer at a fixed cycle count (3000 is about a 386), so they
// do not depend on this machine; the heap and stack high-water marks from
// what the runtime leaves when the shell ends; and the wall time of one
// session as the tests run it.
//
//   dosfigures [--cycles N]
//
// Each figure is one line: its key, its value, its unit and what it is, as
//   shellFile 49000 bytes: LCDSHELL.EXE, the file
// The sizes and the high-water marks are the same on every run, and
// scripts/dos-figures.sh compares docs/dos.md's with them; the times are
// this build's in this DOSBox.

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

void print(const char* key, long value, const char* what)
{
    std::printf("%-14s %7ld bytes: %s\n", key, value, what);
}

void print(const char* key, double value, int decimals, const char* unit, const char* what)
{
    std::printf("%-14s %7.*f %s: %s\n", key, decimals, value, unit, what);
}

// The heap's and the stack's high-water marks, or none where the program
// left none (the feeder then reads 0s).
bool marksFound(const feeder::Marks& marks)
{
    return marks.heapStart != 0 && marks.heapTop >= marks.heapStart && marks.stackLow != 0 &&
           marks.stackTop > marks.stackLow;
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

    const std::string programs = LCDSHELL_DOS_PROGRAMS;
    const ProgramSize shell = sizeOf(programs + "/LCDSHELL.EXE");
    const ProgramSize lcdSize = sizeOf(programs + "/LCD.EXE");
    if (shell.file == 0 || lcdSize.file == 0) {
        std::fprintf(stderr, "dosfigures: no LCDSHELL.EXE or LCD.EXE in %s\n", programs.c_str());
        return 1;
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
    const feeder::Marks& marks = run.ended->header.marks;
    if (!marksFound(marks)) {
        std::fprintf(stderr, "dosfigures: LCDSHELL.EXE left no high-water marks\n");
        return 1;
    }
    std::vector<double> downs;
    for (std::size_t n = 1; n <= 8; ++n)
        downs.push_back(keyTime(run, n));
    // Request 9 follows the Ctrl-L; the panel's Esc is the
    // script's last but one key.
    const std::size_t afterRepaint = 9;
    const std::size_t afterPanel = script.size() - 1;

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
    if (!marksFound(lcdMarks)) {
        std::fprintf(stderr, "dosfigures: LCD.EXE left no high-water marks\n");
        return 1;
    }

    print("shellFile", shell.file, "LCDSHELL.EXE, the file");
    print("shellCode", shell.code, "its code segment");
    print("shellData", shell.data, "its data, as loaded from the file");
    print("shellMemory", shell.memory, "all it asks DOS for, the PSP included");
    print("shellHeap", marks.heapTop - marks.heapStart, "its heap's high-water mark");
    print("shellStack", marks.stackTop - marks.stackLow, "its stack's high-water mark");
    // A .COM holds the PSP, the code, the data, the bss, the heap and the
    // stack in one segment: this is what they came to in this run.
    print("shellAsCom", 256 + shell.code + marks.heapTop + (marks.stackTop - marks.stackLow),
          "the PSP, its code, data, bss, heap and stack at their high-water marks");
    print("lcdFile", lcdSize.file, "LCD.EXE, the file");
    print("lcdCode", lcdSize.code, "its code segment");
    print("lcdData", lcdSize.data, "its data, as loaded from the file");
    print("lcdMemory", lcdSize.memory, "all it asks DOS for, the PSP included");
    print("lcdHeap", lcdMarks.heapTop - lcdMarks.heapStart, "its heap's high-water mark for a change");
    print("lcdStack", lcdMarks.stackTop - lcdMarks.stackLow, "its stack's high-water mark for a change");
    std::printf("The times at cycles=fixed %d, in the emulated machine's timer:\n", cycles);
    print("downMs", median(downs), 1, "ms", "a Down in the menu, median of 8");
    print("repaintMs", keyTime(run, afterRepaint), 1, "ms", "a full repaint (Ctrl-L)");
    print("recomposeMs", keyTime(run, afterPanel), 1, "ms", "the main screen composed anew after a panel");
    print("startMs", keyTime(run, 0), 1, "ms", "start to the first key");
    std::printf("And on this machine:\n");
    print("sessionSeconds", seconds, 2, "s", "one session of the shell in DOSBox as the tests run it");
    return 0;
}
