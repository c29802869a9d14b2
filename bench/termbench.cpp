// termbench: lcdshell beside dialog and whiptail in an 80x25 pseudo-terminal:
// bytes per frame, key-to-frame time, Esc reaction, idle cost and memory.

#include "report.h"
#include "scenarios.h"

#include "core/menu_items.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace {

const char usage[] =
    "usage: termbench [--runs N] [--quick] [--presses N] [--colorterm VALUE]\n"
    "                 [--term VALUE] [--terms LIST] [--lcdshell PATH] [--no-valgrind]\n"
    "                 [--dump DIR] [--json FILE] [--fail-on-missed-bytes]\n";

// The figures quoted here are typed in by hand: the 3 presses and the 1 s window are set in
// parseOptions, the terminals in defaultTerms and the exit codes in main, so a change in one place
// has to be made in the other.
const char help[] =
    "\n"
    "Runs lcdshell, dialog --menu and whiptail --menu with the shell's own menu\n"
    "items, each in a new 80x25 pseudo-terminal (TERM=xterm-256color unless\n"
    "--term says otherwise, LANG=C.UTF-8), and prints the tables and the same\n"
    "figures as one JSON line (or writes it to the file --json names).\n"
    "\n"
    "  --runs N          runs of every journey; times are medians (default 5)\n"
    "  --quick           one run, 3 presses, a 1 s idle window, no valgrind\n"
    "  --presses N       Down presses per menu run, from 1 to as many as reach the\n"
    "                    last item (default 10)\n"
    "  --colorterm VALUE run the programs with COLORTERM=VALUE (e.g. truecolor)\n"
    "  --term VALUE      run the programs with TERM=VALUE (default xterm-256color)\n"
    "  --terms LIST      the TERMs (comma-separated, or none) at which lcdshell's\n"
    "                    first frame and Down presses are held to their byte\n"
    "                    goals; by default xterm-256color, xterm-16color, xterm,\n"
    "                    linux, vt100, xterm-mono and tmux-256color\n"
    "  --lcdshell PATH   the shell to measure (default: this build's, else\n"
    "                    build/lcdshell)\n"
    "  --no-valgrind     skip the instruction counts\n"
    "  --dump DIR        write each kept step's bytes, raw and escaped, to DIR\n"
    "  --json FILE       write the JSON line to FILE instead of standard output\n"
    "  --fail-on-missed-bytes\n"
    "                    exit 3 when a byte goal is missed (bytes repeat exactly\n"
    "                    from run to run; times and memory are only reported)\n"
    "\n"
    "A missing peer shows n/a. Targets are reported, not enforced, unless\n"
    "--fail-on-missed-bytes is given. It exits 0 once the tables are printed, 1\n"
    "when the JSON file cannot be written, 2 on a wrong command line, 3 with\n"
    "--fail-on-missed-bytes when a byte goal was missed.\n";

// The terminals whose byte goals every run checks, as --help lists them.
const char defaultTerms[] = "xterm-256color,xterm-16color,xterm,linux,vt100,xterm-mono,tmux-256color";

// The highlight starts on the first item and stops on the last.
const int maxPresses = MainMenu::itemCount - 1;

// Empty members carry meaning: no colourTerm leaves COLORTERM out of the environment, no jsonFile
// sends the JSON line to standard output, no dumpDir writes no steps, and empty terms skip the
// byte-goal pass. An empty lcdshell is filled in by parseOptions before it returns.
struct Options {
    BenchSettings settings;
    std::string colourTerm;
    std::string lcdshell;
    std::string dumpDir;
    std::string jsonFile;
    std::vector<std::string> terms;
    bool failOnMissedBytes = false;
};

// The word none and an empty list both give no terms. Empty entries are dropped, so
// "xterm,,linux," gives two.
std::vector<std::string> splitTerms(const std::string& list)
{
    std::vector<std::string> terms;
    if (list == "none")
        return terms;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        const std::string term = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!term.empty())
            terms.push_back(term);
        if (comma == std::string::npos)
            return terms;
        start = comma + 1;
    }
}

bool isExecutable(const std::string& path)
{
    // A directory passes the X_OK test as well, since there it means the right to enter, so it is
    // ruled out separately.
    return !path.empty() && access(path.c_str(), X_OK) == 0 && !std::filesystem::is_directory(path);
}

// A name with a slash is tested as it stands, and path is not searched. Otherwise the first
// executable match wins; an empty entry means the current directory, so "/a::/b" tries /a, then .,
// then /b.
std::optional<std::string> findOnPath(const std::string& name, const std::string& path)
{
    if (name.find('/') != std::string::npos)
        return isExecutable(name) ? std::optional(name) : std::nullopt;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find(':', start);
        const std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (isExecutable(candidate))
            return candidate;
        if (end == std::string::npos)
            return std::nullopt;
        start = end + 1;
    }
}

// The fallback is relative to the current directory and is returned untested; if nothing is there,
// main's lookup marks the shell as absent instead of stopping the run.
std::string defaultLcdshell()
{
#ifdef TERMBENCH_LCDSHELL
    if (isExecutable(TERMBENCH_LCDSHELL))
        return TERMBENCH_LCDSHELL;
#endif
    return "build/lcdshell";
}

bool parseCount(const char* text, int low, int high, int& count)
{
    char* end = nullptr;
    // strtol reports overflow through errno but does not set it to zero on success, so a value
    // left by an earlier call would fail a good number.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // Without digits end stays at text, and trailing characters stop it before the terminator, so
    // "" and "12x" are both refused. The range is checked as a long, before the cast could cut the
    // value. On refusal count keeps what it held.
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high)
        return false;
    count = static_cast<int>(value);
    return true;
}

std::optional<Options> parseOptions(int argc, char** argv)
{
    Options options;
    options.terms = splitTerms(defaultTerms);
    bool quick = false;
    bool presses = false;
    for (int n = 1; n < argc; ++n) {
        const std::string arg = argv[n];
        // A missing or refused value makes its branch's test fail, and the argument falls through
        // to the last branch: --runs 0 is reported as an unknown or incomplete option.
        const bool hasValue = n + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::cout << usage << help;
            std::exit(0);
        } else if (arg == "--quick") {
            quick = true;
        } else if (arg == "--no-valgrind") {
            options.settings.callgrind = false;
        } else if (arg == "--runs" && hasValue && parseCount(argv[n + 1], 1, 1000, options.settings.runs)) {
            ++n;
        } else if (arg == "--presses" && hasValue &&
                   parseCount(argv[n + 1], 1, maxPresses, options.settings.presses)) {
            presses = true;
            ++n;
        } else if (arg == "--colorterm" && hasValue) {
            options.colourTerm = argv[++n];
        } else if (arg == "--term" && hasValue) {
            options.settings.term = argv[++n];
        } else if (arg == "--terms" && hasValue) {
            options.terms = splitTerms(argv[++n]);
        } else if (arg == "--fail-on-missed-bytes") {
            options.failOnMissedBytes = true;
        } else if (arg == "--lcdshell" && hasValue) {
            options.lcdshell = argv[++n];
        } else if (arg == "--dump" && hasValue) {
            options.dumpDir = argv[++n];
        } else if (arg == "--json" && hasValue) {
            options.jsonFile = argv[++n];
        } else {
            std::cerr << "termbench: unknown or incomplete option " << arg << "\n" << usage;
            return std::nullopt;
        }
    }
    // Applied after the loop, so the order of the options does not matter: --runs 9 --quick still
    // makes one run, while --presses 5 --quick keeps its 5.
    if (quick) {
        options.settings.runs = 1;
        options.settings.idle = fromMillis(1000);
        options.settings.callgrind = false;
        if (!presses)
            options.settings.presses = 3;
    }
    if (options.lcdshell.empty())
        options.lcdshell = defaultLcdshell();
    return options;
}

// The programs' scratch files; removed on the way out.
class ScratchDir {
public:
    ScratchDir()
    {
        // mkdtemp replaces the XXXXXX inside pattern, which is why it needs a writable string. If
        // the constructor throws, the destructor does not run, so no removal is tried with an
        // empty path_.
        std::string pattern = (std::filesystem::temp_directory_path() / "termbench.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
        path_ = pattern;
    }
    ~ScratchDir()
    {
        // The overload with an error code keeps a failed removal from throwing out of a
        // destructor, which would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A clean environment, the same for every program, so that nothing from the
// caller's terminal (COLORTERM, TMUX, a dialogrc) tips one of them.
std::vector<std::string> environmentFor(const Options& options, const ScratchDir& scratch, std::string& path)
{
    const char* inherited = std::getenv("PATH");
    // The path goes back to main, which looks the programs up with it, so a program counts as
    // present on the same search path it is given.
    path = inherited != nullptr ? inherited : "/usr/local/bin:/usr/bin:/bin";
    // The utility is looked up through PATH: the simulator beside the shell
    // (or this build's) comes first.
#ifdef TERMBENCH_UTILITY_DIR
    path = std::string(TERMBENCH_UTILITY_DIR) + ":" + path;
#endif
    // Each prefix goes in front of the last, so the order is the shell's own folder, then the
    // build's utility folder if one is defined, then the inherited path. The absolute form keeps
    // the entry valid from another working directory.
    const std::filesystem::path shellDir = std::filesystem::absolute(options.lcdshell).parent_path();
    path = shellDir.string() + ":" + path;

    const char* home = std::getenv("HOME");
    // LCD_LOG has to name the same file as utilityLog, which main sets separately.
    std::vector<std::string> environment{
        "PATH=" + path,
        "HOME=" + std::string(home != nullptr ? home : scratch.path()),
        "TERM=" + options.settings.term,
        "LANG=C.UTF-8",
        "LC_ALL=C.UTF-8",
        "LCD_STATE=" + scratch.path() + "/lcd-state",
        "LCD_LOG=" + scratch.path() + "/lcd.log",
    };
    if (!options.colourTerm.empty())
        environment.push_back("COLORTERM=" + options.colourTerm);
    return environment;
}

void dumpPeer(const std::string& dir, const PeerResult& peer)
{
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    for (const auto& [name, bytes] : peer.frames) {
        std::string file = peer.name + "-" + name;
        // Spaces become dashes in the file name only: a step called "a b" of dialog ends up in
        // dialog-a-b.bin and dialog-a-b.txt.
        for (char& c : file)
            if (c == ' ')
                c = '-';
        std::ofstream(dir + "/" + file + ".bin", std::ios::binary) << bytes;
        std::ofstream(dir + "/" + file + ".txt") << escapeBytes(bytes) << "\n";
    }
}

// The byte goals' runs go to a folder for each TERM.
void dumpFrames(const std::string& dir, const BenchReport& report)
{
    for (const PeerResult& peer : report.peers)
        dumpPeer(dir, peer);
    // The results for the TERMs carry the same peer name, lcdshell's, so in one folder their files
    // would overwrite those written above and one another.
    for (const TerminalResult& terminal : report.terminals)
        dumpPeer(dir + "/" + terminal.term, terminal.result);
    std::cerr << "termbench: steps written to " << dir << "\n";
}

}  // namespace

int main(int argc, char** argv)
{
    const std::optional<Options> parsed = parseOptions(argc, argv);
    if (!parsed)
        return 2;
    const Options& options = *parsed;
    // A program that ends while its answer is being written back must not
    // take the harness with it.
    signal(SIGPIPE, SIG_IGN);
    adoptOrphans();

    try {
        // Declared first in the block, so the folder outlives the measuring and the dump, and is
        // removed on the early returns and on an exception too.
        ScratchDir scratch;
        BenchReport report;
        report.settings = options.settings;
        report.colourTerm = options.colourTerm;
        std::string path;
        report.settings.environment = environmentFor(options, scratch, path);
        report.settings.utilityLog = scratch.path() + "/lcd.log";
        report.settings.scratchDir = scratch.path();
        // Refers to the report's copy, the one with the environment, the log and the scratch
        // folder filled in; options.settings does not have them.
        const BenchSettings& settings = report.settings;

        const std::vector<Peer> peers = menuPeers(options.lcdshell);
        // An absent program gets an entry as well: the loops below use one index for peers and
        // report.peers, so the two lists must stay in step. Entry 0 is taken to be lcdshell.
        for (const Peer& peer : peers) {
            PeerResult result;
            result.name = peer.name;
            const std::optional<std::string> found = findOnPath(peer.argv[0], path);
            result.available = found.has_value();
            if (!found)
                result.absence = peer.name == "lcdshell" ? "no " + peer.argv[0] + " (build it, or give --lcdshell)"
                                                         : "not installed (apt-get install " + peer.name + ")";
            report.peers.push_back(result);
        }
        if (report.peers[0].available && !findOnPath("lcd", path))
            report.peers[0].problems.push_back("no lcd utility on PATH: the launches will fail");
        const Peer trivial{"trivial", {TERMBENCH_TRIVIAL}};
        report.trivial.name = trivial.name;
        report.trivial.available = isExecutable(TERMBENCH_TRIVIAL);

        // A round visits the programs in turn, so a slow spell of the machine is spread over them
        // rather than falling on all the samples of one.
        for (int run = 1; run <= settings.runs; ++run) {
            std::cerr << "termbench: run " << run << "/" << settings.runs << ":";
            if (report.trivial.available)
                measureTrivial(trivial, settings, run, report.trivial);
            for (std::size_t n = 0; n < peers.size(); ++n) {
                if (!report.peers[n].available)
                    continue;
                std::cerr << " " << peers[n].name << std::flush;
                measureMenu(peers[n], settings, run, report.peers[n]);
                if (n == 0)
                    measureJourneys(peers[n], settings, run, report.peers[n]);
                reapOrphans(0);
            }
            std::cerr << "\n";
        }
        // A pass of its own after the timed rounds, so that valgrind's slowness stays out of the
        // times. A missing valgrind costs the counts but is not an error.
        if (settings.callgrind) {
            if (findOnPath(settings.valgrind, path)) {
                for (std::size_t n = 0; n < peers.size(); ++n) {
                    if (!report.peers[n].available)
                        continue;
                    std::cerr << "termbench: callgrind " << peers[n].name << "\n";
                    measureInstructions(peers[n], settings, report.peers[n]);
                    reapOrphans(0);
                }
            } else {
                std::cerr << "termbench: no valgrind on PATH: no instruction counts\n";
            }
        }

        if (report.peers[0].available && !options.terms.empty()) {
            std::cerr << "termbench: byte goals at";
            for (const std::string& term : options.terms) {
                std::cerr << " " << term << std::flush;
                // A copy, since settings refers to the report, which has to keep the TERM of the
                // main runs.
                BenchSettings at = settings;
                at.term = term;
                // The environment was built with the old TERM, so changing at.term alone would
                // leave the two at odds. The match is on the start of the string, which leaves
                // COLORTERM= as it is.
                for (std::string& variable : at.environment)
                    if (variable.starts_with("TERM="))
                        variable = "TERM=" + term;
                TerminalResult terminal;
                terminal.term = term;
                terminal.result.name = peers[0].name;
                terminal.result.available = true;
                measureTerminalBytes(peers[0], at, terminal.result);
                report.terminals.push_back(std::move(terminal));
                reapOrphans(0);
            }
            std::cerr << "\n";
        }

        // Whatever a stopped program left running got SIGKILL with its group.
        reapOrphans(monotonicNow() + fromMillis(1000));
        // Has to come before the tables, the JSON line and the goal check, which are made from the
        // same report.
        addDerivedFigures(report);
        printTable(std::cout, report);
        if (options.jsonFile.empty()) {
            std::cout << "\n" << jsonLine(report) << std::endl;
        } else {
            std::cout << std::flush;
            std::ofstream json(options.jsonFile);
            json << jsonLine(report) << "\n";
            // A full disk may show up only when the buffer is flushed, so the file is closed
            // before its state is tested; a failed open is caught by the same test.
            json.close();
            if (!json) {
                std::cerr << "termbench: cannot write " << options.jsonFile << "\n";
                // This return comes ahead of the dump and the goal check, so an unwritable file
                // gives 1 even when a byte goal was missed.
                return 1;
            }
            std::cout << "\nThe same figures as one JSON line: " << options.jsonFile << "\n";
        }
        // Written before the goal check can return, so the bytes are there to look at after an
        // exit with 3.
        if (!options.dumpDir.empty())
            dumpFrames(options.dumpDir, report);
        if (options.failOnMissedBytes) {
            const std::vector<std::string> missed = missedByteGoals(report);
            for (const std::string& goal : missed)
                std::cerr << "termbench: byte goal missed: " << goal << "\n";
            if (!missed.empty())
                return 3;
        }
    } catch (const std::exception& error) {
        std::cerr << "termbench: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
