#pragma once

// Turns the peers' samples into tables for a person, within 80 columns, and
// one JSON line for a machine, and sets lcdshell's figures against its
// targets. A missed target is reported; only missedByteGoals() tells the
// caller which byte counts missed theirs, for a run that is to fail on them.

#include "scenarios.h"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// lcdshell's first frame and Down presses at one TERM (measureTerminalBytes).
struct TerminalResult {
    std::string term;
    PeerResult result;
};

struct BenchReport {
    BenchSettings settings;
    std::string colourTerm;  // empty when COLORTERM is unset
    std::vector<PeerResult> peers;  // lcdshell first, then its peers
    PeerResult trivial;
    std::vector<TerminalResult> terminals;
};

// Derived figures that need more than one peer (memory over the floor and
// over dialog's).
void addDerivedFigures(BenchReport& report);

// The byte goals lcdshell missed, one line each: its targets on a byte
// count, and at each TERM of the terminals' runs its Down presses over the
// greedy model or its first frame over that TERM's budget. Bytes repeat
// exactly from run to run, so a miss is never noise.
std::vector<std::string> missedByteGoals(const BenchReport& report);

void printTable(std::ostream& out, const BenchReport& report);
std::string jsonLine(const BenchReport& report);

// Bytes as a C-like string: ESC as \e, other controls as \r, \n or \xNN;
// printable text and UTF-8 as they are.
std::string escapeBytes(std::string_view bytes);

// Where the bytes of a frame go: text, colour changes, cursor moves, other.
std::string describeBytes(std::string_view bytes);
