#pragma once

// The journeys each program is taken through in its pseudo-terminal, and the
// samples each one records: the menu for every peer, the panels and the
// colour preview for lcdshell, a trivial program for the memory floor, and
// instruction counts under callgrind.

#include "timed_session.h"

#include <map>
#include <string>
#include <vector>

struct BenchSettings {
    int runs = 5;
    int presses = 10;
    Nanos quiet = fromMillis(200);
    Nanos idle = fromMillis(3000);
    bool callgrind = true;
    std::string valgrind = "valgrind";
    std::string term = "xterm-256color";
    // The environment every program gets, and where the utility keeps its
    // state and log.
    std::vector<std::string> environment;
    std::string utilityLog;
    std::string scratchDir;
};

struct Peer {
    std::string name;
    std::vector<std::string> argv;
};

// One value per run under each metric's key; runs are numbered from 1.
using Samples = std::map<std::string, std::vector<double>>;

struct PeerResult {
    std::string name;
    bool available = false;
    std::string absence;  // why not, when not available
    Samples samples;
    // Output of single steps from the first run, kept to be shown escaped.
    std::map<std::string, std::string> frames;
    std::vector<std::string> queriesAnswered;
    std::vector<std::string> problems;
    std::string ending;  // how the menu run ended, e.g. "exit 0"
};

// lcdshell, dialog and whiptail over the same labels, the shell's own.
std::vector<Peer> menuPeers(const std::string& lcdshellPath);

// First frame, Down presses, idle, peak memory and a lone Esc; for
// lcdshell also the greedy model of each Down press (greedy_model.h).
void measureMenu(const Peer& peer, const BenchSettings& settings, int run, PeerResult& result);

// lcdshell's first frame and Down presses alone, with the greedy model of
// each press: the byte goals' figures at one TERM, in a second or so.
void measureTerminalBytes(const Peer& peer, const BenchSettings& settings, PeerResult& result);

// lcdshell's own screens: a choice panel, a launch, the colour preview.
void measureJourneys(const Peer& peer, const BenchSettings& settings, int run, PeerResult& result);

// The floor of the language runtime: start-up and peak memory of a program
// that prints one line and waits for a key.
void measureTrivial(const Peer& trivial, const BenchSettings& settings, int run, PeerResult& result);

// Instructions per Down press: callgrind's total for a run with N presses,
// less one with none, over N. Needs no symbol names and repeats exactly.
void measureInstructions(const Peer& peer, const BenchSettings& settings, PeerResult& result);
