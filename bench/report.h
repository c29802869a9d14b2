#pragma once

// Turns the peers' samples into tables for a person, within 80 columns, and
// one JSON line for a machine, and sets lcdshell's figures against its
// targets. Nothing here fails on a figure: a missed target is reported, not
// an error.

#include "scenarios.h"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

struct BenchReport {
    BenchSettings settings;
    std::string colourTerm;  // empty when COLORTERM is unset
    std::vector<PeerResult> peers;  // lcdshell first, then its peers
    PeerResult trivial;
};

// Derived figures that need more than one peer (memory over the floor).
void addDerivedFigures(BenchReport& report);

void printTable(std::ostream& out, const BenchReport& report);
std::string jsonLine(const BenchReport& report);

// Bytes as a C-like string: ESC as \e, other controls as \r, \n or \xNN;
// printable text and UTF-8 as they are.
std::string escapeBytes(std::string_view bytes);

// Where the bytes of a frame go: text, colour changes, cursor moves, other.
std::string describeBytes(std::string_view bytes);
