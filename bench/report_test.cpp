// The report as a person reads it on an 80-column terminal, with figures as
// wide as the peers give them.

#include "report.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Five runs of each, spread as timing figures are: wide numbers, ranges.
Samples wideSamples(double scale)
{
    // Neither list is in order, so the table has to sort before it picks a median. At scale 1 the
    // counts have median 4705, and the times have median 1001 with a range of 999.5 to 1003.75.
    Samples samples;
    for (const char* key : {"firstFrameBytes", "downBytes", "downBytesMax", "idleBytes", "peakKiB", "irPerDown",
                            "irStartAndLeave", "idleOnCpuUs", "idleWakeUps", "idleCpuMs"})
        samples[key] = {4705 * scale, 4710 * scale, 4700 * scale, 4705 * scale, 4720 * scale};
    for (const char* key : {"firstFrameMs", "downMs", "downMaxMs", "escMs"})
        samples[key] = {1000.25 * scale, 1003.75 * scale, 999.5 * scale, 1001 * scale, 1002.5 * scale};
    return samples;
}

// The order of the peers matters: the tests reach lcdshell as peers[0] and dialog as peers[1].
BenchReport wideReport()
{
    BenchReport report;
    report.settings.runs = 5;
    report.colourTerm = "truecolor";
    for (const char* name : {"lcdshell", "dialog", "whiptail"}) {
        PeerResult peer;
        peer.name = name;
        peer.available = true;
        peer.ending = "exit 0";
        // At 0.03 lcdshell's byte median is about 141 against the peers' 4705, so the ratios are
        // small fractions beside wide absolute figures.
        peer.samples = wideSamples(std::string(name) == "lcdshell" ? 0.03 : 1);
        peer.queriesAnswered = {"DECRQM", "DA1", "XTVERSION", "cursor position", "kitty keyboard flags"};
        // The 120 x's hold no space, so breaking at words alone cannot bring this problem within
        // 80 columns; it has to be cut inside the run.
        peer.problems = {std::string("a problem told at length: ") + std::string(120, 'x') + " and so on"};
        report.peers.push_back(peer);
    }
    // Missed by far, and met but short of its aim.
    report.peers[0].samples["downMs"] = {0.9, 0.8, 1.0, 0.9, 0.9};
    // The median of 30 is 5.0 over the aim of 25.0 but still meets the target, so the line must
    // tell of a missed aim and not of a missed target.
    report.peers[0].samples["escMs"] = {30, 31, 29, 30, 30};
    for (const char* key : {"panelOpenBytes", "launchBytes", "previewBytes", "previewMs", "panelEscMs"})
        report.peers[0].samples[key] = {1999, 2003.5, 1998, 2001, 2000};
    // Each ESC is shown as two characters, so the 40 of them fill 80 columns before the cursor
    // move and the long text begin.
    report.peers[0].frames["Down"] = std::string(40, '\x1B') + "[7;15H" + std::string(3000, 'y');
    report.peers[0].frames["launch"] = std::string(1500, 'z');
    report.trivial.name = "trivial";
    report.trivial.available = true;
    report.trivial.samples["peakKiB"] = {3184, 3180, 3190, 3184, 3184};
    report.trivial.samples["firstFrameMs"] = {8.3, 8.1, 9.0, 8.3, 8.4};
    for (const char* term : {"xterm-256color", "a-terminal-of-a-long-name", "vt100"}) {
        TerminalResult terminal;
        terminal.term = term;
        terminal.result.name = "lcdshell";
        terminal.result.available = true;
        // Down at 1935.5 bytes is more than twice the model's 895.5.
        terminal.result.samples = {{"firstFrameBytes", {21670}}, {"downBytes", {1935.5}}, {"downModelBytes", {895.5}}};
        report.terminals.push_back(terminal);
    }
    // Comes last, because the figures it derives need the trivial program's peak and dialog's to
    // be in the report already.
    addDerivedFigures(report);
    return report;
}

// lcdshell's figures all within their byte goals, at three TERMs.
BenchReport reportWithinByteGoals()
{
    // The baseline for the byte goal cases: unchanged it must give no missed goal, so a line that
    // appears after one change comes from that change.
    BenchReport report;
    PeerResult lcdshell;
    lcdshell.name = "lcdshell";
    lcdshell.available = true;
    lcdshell.samples = {{"firstFrameBytes", {1200}},
                        {"downBytes", {100}},
                        {"downOverModel", {0.9}},
                        {"downMs", {0.9}},
                        {"peakOverDialog", {1.2}}};
    report.peers.push_back(lcdshell);
    // At linux the Down bytes equal the model, 90 to 90, which still counts as met: only a figure
    // above the model is a miss.
    const struct {
        const char* term;
        double frame;
        double down;
        double model;
    } terminals[] = {{"xterm-256color", 1200, 100, 110}, {"vt100", 1900, 90, 95}, {"linux", 5000, 90, 90}};
    for (const auto& row : terminals) {
        TerminalResult terminal;
        terminal.term = row.term;
        terminal.result.name = "lcdshell";
        terminal.result.available = true;
        terminal.result.samples = {
            {"firstFrameBytes", {row.frame}}, {"downBytes", {row.down}}, {"downModelBytes", {row.model}}};
        report.terminals.push_back(terminal);
    }
    return report;
}

std::string printed(const BenchReport& report)
{
    std::ostringstream out;
    printTable(out, report);
    return out.str();
}

}  // namespace

TEST(BenchReport, EveryLineFitsTheTerminalAndNothingIsLost)
{
    const BenchReport report = wideReport();
    const std::string text = printed(report);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 80u) << line;
    // Cut into pieces, the Down frame's bytes and the long problem come back
    // whole.
    std::string joined = text;
    // Undoes the wrapping by removing each line break with its indent, four spaces for a
    // continuation and otherwise two. The search goes on from the same place because the erased
    // text's successor has moved there. For example "ab", a break, four spaces and "cd" become
    // "abcd".
    for (std::size_t at = joined.find("\n  "); at != std::string::npos; at = joined.find("\n  ", at))
        joined.erase(at, joined.compare(at, 5, "\n    ") == 0 ? 5 : 3);
    EXPECT_NE(joined.find(escapeBytes(report.peers[0].frames.at("Down"))), std::string::npos) << joined;
    EXPECT_NE(joined.find(report.peers[0].problems[0].substr(27, 120)), std::string::npos) << joined;
    // Looked for in the text itself, since the joined copy has lost the line break and the indent
    // that this checks.
    EXPECT_NE(text.find("\n  problem: a problem told at length"), std::string::npos) << text;

    // The verdicts follow from the medians: downMs at 0.9 is 0.400 over a target of 0.5, which is
    // 80% of it, and escMs at 30 is 5.0 over its aim of 25.0. The range's upper end, 1003.75, is
    // rounded to 1003.8.
    for (const char* shown : {"4,705", "1001.0", "999.5..1003.8", "lcdshell/dialog", "lcdshell/whiptail", "whiptail",
                              "kitty keyboard flags", "MISSED by 0.400 (80%)", "aim 25.0 missed by 5.0"}) {
        SCOPED_TRACE(shown);
        EXPECT_NE(text.find(shown), std::string::npos) << text;
    }
    // Said once, before the verdicts; and no JSON among the tables.
    const std::size_t notice = text.find("reported, not enforced");
    EXPECT_NE(notice, std::string::npos);
    EXPECT_EQ(text.find("reported, not enforced", notice + 1), std::string::npos);
    EXPECT_LT(notice, text.find("MISSED"));
    EXPECT_EQ(text.find('{'), std::string::npos);
}

TEST(BenchReport, AMissingPeerIsNamedAndLeftOutOfTheRatios)
{
    BenchReport report = wideReport();
    // dialog's samples and the figures derived from them stay in the report, so its ratios have to
    // be dropped on `available` alone.
    report.peers[1].available = false;
    report.peers[1].absence = "not installed (apt-get install dialog)";
    const std::string text = printed(report);
    EXPECT_NE(text.find("dialog: n/a (not installed (apt-get install dialog))"), std::string::npos) << text;
    EXPECT_EQ(text.find("lcdshell/dialog"), std::string::npos) << text;
    EXPECT_NE(text.find("lcdshell/whiptail"), std::string::npos) << text;
}

// Each byte goal missed is one line; times and memory are never among them
// (lcdshell's downMs and peakOverDialog above miss their targets), and a
// goal that could not be judged counts as missed.
TEST(BenchReport, ByteGoalsMissedAreNamedOneEach)
{
    // Each row makes one change to the baseline. The figures changed lie just past their limits,
    // such as 1,289 bytes against 1,288, and a TERM without samples gives one line, not one for
    // each goal it could not meet.
    const struct {
        const char* what;
        std::function<void(BenchReport&)> change;
        std::vector<std::string> missed;
    } cases[] = {
        {"all met", [](BenchReport&) {}, {}},
        {"Down over the model",
         [](BenchReport& r) { r.terminals[1].result.samples["downModelBytes"] = {89}; },
         {"Down at TERM=vt100: 90.0 bytes, greedy model 89.0"}},
        {"a first frame over its budget",
         [](BenchReport& r) { r.terminals[0].result.samples["firstFrameBytes"] = {1289}; },
         {"first frame at TERM=xterm-256color: 1,289 bytes, budget 1,288"}},
        {"a TERM not measured",
         [](BenchReport& r) { r.terminals[2].result.samples.clear(); },
         {"TERM=linux: not measured"}},
        {"a target on bytes",
         [](BenchReport& r) { r.peers[0].samples["downBytes"] = {121}; },
         {"Down press, bytes (median) at TERM=xterm-256color: 121.0, limit 120.0"}},
        {"a target not measured",
         [](BenchReport& r) { r.peers[0].samples.erase("downOverModel"); },
         {"Down press / greedy model at TERM=xterm-256color: not measured"}},
        {"no lcdshell", [](BenchReport& r) { r.peers[0].available = false; }, {"lcdshell did not run"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        // Built anew for each row, so that one row's change does not carry over into the next.
        BenchReport report = reportWithinByteGoals();
        row.change(report);
        // Compares the whole list, so an extra line fails the row just as a lacking one does.
        EXPECT_EQ(missedByteGoals(report), row.missed);
    }
}
