/*
 * Turns the samples gathered by a benchmark run into a plain-text report, one line of JSON and a
 * list of missed byte goals. The tables of metrics and targets name the sample keys; the writers
 * look up those keys in a peer's samples, reduce the values to a spread and mostly show or judge
 * its median. addDerivedFigures has to run before the writers, because the figures it stores under
 * peakOverDialog and peakOverTrivialKiB are looked up like measured ones. The judging helpers are
 * shared by the report, the JSON and the list, so a goal is decided by the same comparison in all
 * three.
 */
#include "report.h"

#include "statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <optional>

namespace {

// One table row. A key without samples is no error: its row shows "n/a". Zero decimals also
// switches on the grouping of thousands in formatNumber, so whole counts and fractions are set
// differently.
struct Metric {
    const char* key;
    const char* label;
    int decimals;
    bool isTime;  // times always show their spread over the runs
};

// These rows are walked for the medians, the ratios and the spreads in the text report, and again
// for the ratios in the JSON, so a new entry appears in all of them. The key must match the sample
// name exactly.
const Metric menuMetrics[] = {
    {"firstFrameBytes", "first frame: bytes until quiet", 0, false},
    {"firstFrameMs", "first frame: ms, fork to last byte", 1, true},
    {"downBytes", "Down: bytes (median of presses)", 1, false},
    {"downBytesMax", "Down: bytes (largest press)", 0, false},
    {"downMs", "Down: ms, key to last byte (median)", 3, true},
    {"downMaxMs", "Down: ms, key to last byte (max)", 3, true},
    {"escMs", "lone Esc: ms to first reaction", 1, true},
    {"idleCpuMs", "idle: CPU ms (utime+stime)", 0, false},
    {"idleOnCpuUs", "idle: on-CPU us (schedstat)", 0, false},
    {"idleWakeUps", "idle: wake-ups (context switches)", 0, false},
    {"idleBytes", "idle: bytes written", 0, false},
    {"peakKiB", "peak memory: VmHWM KiB", 0, false},
    {"peakOverTrivialKiB", "peak memory: KiB over trivial C++", 0, false},
    {"idleFileKiB", "idle: resident file pages, KiB", 0, false},
    {"idleAnonKiB", "idle: resident anonymous, KiB", 0, false},
    {"irPerDown", "Down: instructions (callgrind Ir)", 0, false},
    {"irStartAndLeave", "start and Esc: instructions (Ir)", 0, false},
};

// Looked up in lcdshell's samples alone, and shown as median and spread in one cell. The
// peakOverDialog row has a figure only after addDerivedFigures could pair the peaks.
const Metric lcdshellMetrics[] = {
    {"downModelBytes", "Down: greedy model's bytes (median)", 1, false},
    {"downOverModel", "Down: bytes / greedy model", 2, false},
    {"peakOverDialog", "peak memory / dialog's, same run", 2, false},
    {"panelOpenBytes", "panel: open (Enter on item 1), bytes", 0, false},
    {"panelMoveBytes", "panel: Down, bytes", 0, false},
    {"panelEscBytes", "panel: Esc back to the menu, bytes", 0, false},
    {"panelEscMs", "panel: Esc to last byte, ms", 1, true},
    {"launchBytes", "launch: Enter in the panel, bytes", 0, false},
    {"launchRepaints", "launch: full repaints (screen clears)", 0, false},
    {"launchFrames", "launch: bytes / first frame bytes", 2, false},
    {"valuePromptBytes", "value entry: Enter on item 7, bytes", 0, false},
    {"previewBytes", "colour preview: 3 Enter, bytes", 0, false},
    {"previewMs", "colour preview: Enter to last byte, ms", 1, true},
    {"previewLeaveBytes", "colour preview: a key back, bytes", 0, false},
};

// Looked up in report.trivial, which is kept apart from the peers, so the keys may repeat those of
// the menu table.
const Metric trivialMetrics[] = {
    {"firstFrameMs", "trivial C++: ms, fork to its line", 1, true},
    {"peakKiB", "trivial C++: peak memory KiB", 0, false},
};

// Judged on the median over the runs.
struct Target {
    // A key in lcdshell's samples; judge reports "not measured" when it is absent.
    const char* key;
    const char* what;
    // Zero is a valid limit, as for the idle figures: judge then gives the excess without a
    // percentage.
    double limit;
    double aim;     // a tighter figure to aim for; negative for none
    bool strictly;  // below the limit, not at it
    int decimals;
    bool bytes;  // a byte count, the same on every run: a goal a run can fail on
};

// One full repaint after a launch: at most one screen clear, and no more
// bytes than one frame plus the utility's own lines. A Down press costs no
// more than the greedy model of the same cells, with the cursor on the
// focus all the same; the peak memory is no more than dialog's.
const Target targets[] = {
    {"downBytes", "Down press, bytes (median)", 120, -1, false, 1, true},
    {"downOverModel", "Down press / greedy model", 1, -1, false, 2, true},
    {"firstFrameBytes", "first frame, bytes", 2000, -1, false, 0, true},
    {"escMs", "Esc reaction, ms", 50, 25, false, 1, false},
    {"downMs", "key to last byte, ms (median)", 0.5, -1, true, 3, false},
    {"idleCpuMs", "idle CPU over the window, ms", 0, -1, false, 0, false},
    {"idleWakeUps", "idle wake-ups over the window", 0, -1, false, 0, false},
    {"peakOverTrivialKiB", "peak memory over trivial, KiB", 512, -1, false, 0, false},
    {"peakOverDialog", "peak memory / dialog's", 1, -1, false, 2, false},
    {"launchRepaints", "launch, screen clears", 1, -1, false, 0, false},
    {"launchFrames", "launch, bytes / first frame", 1.5, -1, false, 2, false},
};

// The first frame's budget at a TERM, in bytes: two seconds of a serial
// line at 9600 baud where such terminals are met on one, and at
// xterm-256color what the frame took before the cursor came to rest on the
// focus. At every TERM the Down presses are held to the greedy model.
struct FirstFrameBudget {
    const char* term;
    double bytes;
};

const FirstFrameBudget firstFrameBudgets[] = {
    {"xterm-256color", 1288},
    {"vt100", 1920},
    {"xterm-mono", 1920},
};

// The name has to match in full. A TERM outside the table has no budget, which judgeTerminal
// treats as nothing to miss, not as a failure.
std::optional<double> firstFrameBudgetOf(const std::string& term)
{
    for (const FirstFrameBudget& budget : firstFrameBudgets)
        if (term == budget.term)
            return budget.bytes;
    return std::nullopt;
}

// Uses find, so asking for an absent key adds no entry. Callers test one optional, whether the key
// is missing or spreadOf gave nothing.
std::optional<Spread> spreadFor(const PeerResult& peer, const std::string& key)
{
    const auto found = peer.samples.find(key);
    if (found == peer.samples.end())
        return std::nullopt;
    return spreadOf(found->second);
}

// With 0 decimals 1234567 becomes "1,234,567"; with 1 decimal 1234.5 stays "1234.5", since numbers
// with decimals are returned before the grouping.
std::string formatNumber(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    const std::string digits = text;
    if (decimals != 0)
        return digits;
    // Group the thousands of whole numbers, which are bytes, KiB and counts.
    const std::size_t start = digits[0] == '-' ? 1 : 0;
    std::string grouped = digits.substr(0, start);
    for (std::size_t at = start; at < digits.size(); ++at) {
        // A comma goes in where the digits still to come are a multiple of three. For "-123456"
        // the sign is skipped, no comma is put before the first digit, and one falls before the 4,
        // giving "-123,456".
        if (at > start && (digits.size() - at) % 3 == 0)
            grouped += ',';
        grouped += digits[at];
    }
    return grouped;
}

std::string formatCell(const std::optional<Spread>& spread, const Metric& metric)
{
    if (!spread)
        return "n/a";
    std::string cell = formatNumber(spread->median, metric.decimals);
    // A count that came out the same on all runs is shown once, while a time keeps its brackets
    // even then, as in "3.1 [3.1..3.1]". With a single sample there is no spread to show.
    if (spread->count > 1 && (metric.isTime || spread->min != spread->max))
        cell += " [" + formatNumber(spread->min, metric.decimals) + ".." + formatNumber(spread->max, metric.decimals) +
                "]";
    return cell;
}

// The spread alone, where there is one to show: "min..max".
std::string formatRange(const std::optional<Spread>& spread, const Metric& metric)
{
    // The reverse of the condition in formatCell, so both tables agree on when a spread exists.
    // Keep the two in step. printTable turns the empty string into "-".
    if (!spread || spread->count < 2 || (!metric.isTime && spread->min == spread->max))
        return "";
    return formatNumber(spread->min, metric.decimals) + ".." + formatNumber(spread->max, metric.decimals);
}

// Only of figures above zero: a difference (memory over the floor) can be
// negative, and zero over zero says nothing.
std::optional<double> ratio(const std::optional<Spread>& mine, const std::optional<Spread>& theirs)
{
    if (!mine || !theirs || mine->median <= 0 || theirs->median <= 0)
        return std::nullopt;
    return mine->median / theirs->median;
}

// The dash means no meaningful ratio, as against "n/a" for a figure that was not measured.
std::string formatRatio(const std::optional<double>& value)
{
    return value ? formatNumber(*value, 2) : "-";
}

// The report reads on an 80-column terminal: a wider grid goes out as
// several, each with the labels and as many figure columns as fit, and
// longer lines are wrapped.
const std::size_t pageWidth = 80;

// Prints column 0 and then columns `from` up to but not including `to`, so that a continued grid
// repeats its labels.
void printColumns(std::ostream& out, const std::vector<std::vector<std::string>>& rows,
                  const std::vector<std::size_t>& widths, std::size_t from, std::size_t to)
{
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t column = 0; column < to; ++column) {
            if (column != 0 && column < from)
                continue;
            // A row may be shorter than the grid; its missing cells are printed as blanks.
            const std::string cell = column < row.size() ? row[column] : "";
            // Needs widths[column] to be at least the cell's size, since the unsigned subtraction
            // would otherwise wrap to a huge count. printGrid ensures it by taking the widths from
            // these same rows.
            const std::string padding(widths[column] - cell.size(), ' ');
            // Labels to the left, figures to the right.
            line += column == 0 ? cell + padding : "  " + padding + cell;
        }
        // Padding after a label, or in place of empty cells, would leave blanks at the end of the
        // line.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out << line << '\n';
    }
}

// Measures all the rows first, then splits the columns into grids. The widths hold for the whole
// set, so the label column is equally wide in each part.
void printGrid(std::ostream& out, const std::vector<std::vector<std::string>>& rows)
{
    std::vector<std::size_t> widths;
    for (const auto& row : rows)
        for (std::size_t column = 0; column < row.size(); ++column) {
            // The maximum keeps a short row from shrinking the list and losing the widths of
            // columns found in longer rows.
            widths.resize(std::max(widths.size(), row.size()));
            widths[column] = std::max(widths[column], row[column].size());
        }
    // With labels alone the loop below would not run and nothing would be printed; an empty set of
    // rows passes through here and prints nothing.
    if (widths.size() < 2) {
        printColumns(out, rows, widths, 1, widths.size());
        return;
    }
    for (std::size_t from = 1; from < widths.size();) {
        std::size_t to = from;
        std::size_t width = widths[0];
        // The first column is taken even when it is too wide for the page; otherwise `to` would
        // stay at `from` and the outer loop would never end. With labels of 34 and figures of 10,
        // three columns make 34 + 3 * 12 = 70, a fourth would make 82, so it opens the next grid.
        while (to < widths.size() && (to == from || width + 2 + widths[to] <= pageWidth))
            width += 2 + widths[to++];
        if (from > 1)
            out << '\n';
        printColumns(out, rows, widths, from, to);
        from = to;
    }
}

// `text` in lines of at most the page's width, broken between words (a word
// too long for a line on its own is cut), the lines after the first
// indented by `indent`. Leading blanks are kept.
void printWrapped(std::ostream& out, const std::string& text, const std::string& indent = "  ")
{
    // For empty or all-blank text the search gives npos, which the minimum turns into the text's
    // size. The loop is then skipped and one line goes out with the blanks as they were.
    const std::size_t lead = std::min(text.find_first_not_of(' '), text.size());
    std::string line = text.substr(0, lead);
    bool fresh = true;  // nothing but the indent on the line yet
    std::size_t start = lead;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        // Two blanks in a row give an empty word here, which still adds its separating blank
        // below, so runs of blanks inside a line survive.
        std::string word = text.substr(start, end - start);
        start = end + 1;
        // The extra 1 is the blank before the word. A fresh line is not broken, as that would
        // print a line holding nothing but the indent.
        if (!fresh && line.size() + 1 + word.size() > pageWidth) {
            out << line << '\n';
            line = indent;
            fresh = true;
        }
        if (!fresh)
            line += ' ';
        // Cuts a word that is longer than the line can hold. A word of 200 characters at the start
        // of the text goes out as 80, then 78 after the two-blank indent, then 42. The indent must
        // be shorter than the page, or `room` would be 0 and the word would never shrink.
        while (line.size() + word.size() > pageWidth) {
            const std::size_t room = pageWidth - line.size();
            out << line << word.substr(0, room) << '\n';
            word.erase(0, room);
            line = indent;
        }
        line += word;
        fresh = false;
    }
    out << line << '\n';
}

// Bytes shown escaped, cut into pieces that fit the page after `indent`.
void printCut(std::ostream& out, const std::string& text, const std::string& indent = "  ")
{
    // The indent counts towards the page: with two blanks a piece is 78 characters. Cuts go by
    // length alone and may fall inside an escape. The indent must be narrower than the page, or
    // the step would not be a positive size.
    const std::size_t piece = pageWidth - indent.size();
    for (std::size_t at = 0; at < text.size(); at += piece)
        out << indent << text.substr(at, piece) << '\n';
}

// The pointer leads into report.peers, so it holds only as long as that vector is neither changed
// nor destroyed. The first match wins; callers have to handle nullptr.
const PeerResult* peerNamed(const BenchReport& report, const std::string& name)
{
    for (const PeerResult& peer : report.peers)
        if (peer.name == name)
            return &peer;
    return nullptr;
}

// Read `known` first: without a measurement `met` is false and `value` is 0, which look just like
// a miss and a real zero.
struct Verdict {
    bool known = false;
    bool met = false;
    double value = 0;
    std::string text;
};

// Compares the median with the limit and words the outcome. A Down median of 150 against the limit
// of 120 reads "MISSED by 30.0 (25%)".
Verdict judge(const Target& target, const PeerResult& lcdshell)
{
    Verdict verdict;
    const std::optional<Spread> spread = spreadFor(lcdshell, target.key);
    if (!spread) {
        verdict.text = "not measured";
        return verdict;
    }
    verdict.known = true;
    verdict.value = spread->median;
    // The strict form makes a median equal to the limit a miss: a downMs of exactly 0.5 is not
    // met, and its text says "MISSED by 0.000 (0%)".
    verdict.met = target.strictly ? spread->median < target.limit : spread->median <= target.limit;
    const double over = spread->median - target.limit;
    if (verdict.met)
        verdict.text = "met";
    else
        verdict.text = "MISSED by " + formatNumber(over, target.decimals) +
                       (target.limit > 0 ? " (" + formatNumber(100 * over / target.limit, 0) + "%)" : "");
    // Missing the aim only adds to the text; `met` stays true. An escMs median of 30 is within 50
    // but over the aim of 25, giving "met; aim 25.0 missed by 5.0".
    if (verdict.met && target.aim >= 0 && spread->median > target.aim)
        verdict.text += "; aim " + formatNumber(target.aim, target.decimals) + " missed by " +
                        formatNumber(spread->median - target.aim, target.decimals);
    return verdict;
}

// One TERM's byte goals, judged on the medians of its run.
struct TerminalVerdict {
    std::optional<Spread> firstFrame;
    std::optional<double> budget;
    std::optional<Spread> down;
    std::optional<Spread> model;
    // Both flags start out true and turn false only on a proven miss, so true may also mean there
    // was nothing to compare. A pass therefore needs `measured` as well.
    bool firstFrameMet = true;
    bool downMet = true;
    bool measured = false;
};

TerminalVerdict judgeTerminal(const TerminalResult& terminal)
{
    TerminalVerdict verdict;
    verdict.firstFrame = spreadFor(terminal.result, "firstFrameBytes");
    verdict.budget = firstFrameBudgetOf(terminal.term);
    verdict.down = spreadFor(terminal.result, "downBytes");
    verdict.model = spreadFor(terminal.result, "downModelBytes");
    // The budget is left out on purpose of this sum: a TERM without one still counts as measured
    // when its three figures are there.
    verdict.measured = verdict.firstFrame && verdict.down && verdict.model;
    if (verdict.firstFrame && verdict.budget)
        verdict.firstFrameMet = verdict.firstFrame->median <= *verdict.budget;
    // Equal is enough, because the model is an upper bound for the press and not a figure to beat.
    if (verdict.down && verdict.model)
        verdict.downMet = verdict.down->median <= verdict.model->median;
    return verdict;
}

// A small writer for the one line: objects and arrays in order of calls.
class JsonWriter {
public:
    // The comma comes before the bracket, as the container is itself an element of its parent; the
    // first thing inside then gets none. The writer does not check nesting, so callers must pair
    // each open with the right close.
    void open(char bracket) { separate(); text_ += bracket; first_ = true; }
    // Clearing first_ matters for an empty container too: what follows "[]" in the parent still
    // needs a comma.
    void close(char bracket) { text_ += bracket; first_ = false; }
    // Setting first_ keeps the value from putting a comma after the colon. Key "a", value 1, key
    // "b" thus gives "a":1,"b": in the text.
    void key(const std::string& name) { separate(); string(name); text_ += ':'; first_ = true; }
    void value(double number)
    {
        separate();
        // JSON has no notation for infinity or NaN, and printf would write them as words that
        // break the line for a parser.
        if (!std::isfinite(number)) {
            text_ += "null";
            return;
        }
        char buffer[64];
        // Ten significant digits without trailing zeros: 3.0 is written as 3, and whole numbers of
        // up to ten digits come out exactly.
        std::snprintf(buffer, sizeof buffer, "%.10g", number);
        text_ += buffer;
    }
    // String literals have to be wrapped in std::string by the caller: a bare const char* converts
    // to bool in preference to std::string and would be written as true.
    void value(const std::string& s) { separate(); string(s); }
    void value(bool b) { separate(); text_ += b ? "true" : "false"; }
    void null() { separate(); text_ += "null"; }
    const std::string& text() const { return text_; }

private:
    // Called before each element. It also marks the container as no longer empty, so the next
    // element gets its comma.
    void separate()
    {
        if (!first_)
            text_ += ',';
        first_ = false;
    }
    void string(const std::string& s)
    {
        text_ += '"';
        for (const char c : s) {
            // Where char is signed, the bytes of a UTF-8 character are negative and would pass the
            // test for control bytes below; as unsigned they are copied unchanged.
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                text_ += '\\';
                text_ += c;
            } else if (byte < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                text_ += escaped;
            } else {
                text_ += c;
            }
        }
        text_ += '"';
    }

    std::string text_;
    bool first_ = true;
};

void writeMetrics(JsonWriter& json, const PeerResult& peer)
{
    json.key("metrics");
    json.open('{');
    // Walks the samples themselves and not the metric tables, so derived figures and keys with no
    // table row are written too.
    for (const auto& [key, values] : peer.samples) {
        const std::optional<Spread> spread = spreadOf(values);
        if (!spread)
            continue;
        json.key(key);
        json.open('{');
        json.key("median");
        json.value(spread->median);
        json.key("min");
        json.value(spread->min);
        json.key("max");
        json.value(spread->max);
        json.key("n");
        json.value(static_cast<double>(spread->count));
        json.close('}');
    }
    json.close('}');
}

// Serves the trivial program as well as the peers. The reason for an absence and the ending are
// written only when they apply, while the metrics, queries and problems are present even if empty.
void writePeer(JsonWriter& json, const PeerResult& peer)
{
    json.open('{');
    json.key("available");
    json.value(peer.available);
    if (!peer.available) {
        json.key("absence");
        json.value(peer.absence);
    }
    if (!peer.ending.empty()) {
        json.key("ending");
        json.value(peer.ending);
    }
    json.key("queriesAnswered");
    json.open('[');
    for (const std::string& query : peer.queriesAnswered)
        json.value(query);
    json.close(']');
    writeMetrics(json, peer);
    json.key("problems");
    json.open('[');
    for (const std::string& problem : peer.problems)
        json.value(problem);
    json.close(']');
    json.close('}');
}

}  // namespace

// Adds to the samples in place. The target lists are cleared before they are filled, so a second
// call gives the same figures and does not double them.
void addDerivedFigures(BenchReport& report)
{
    // Each run measures the peers one after the other: the peaks of one run
    // are set side by side.
    PeerResult* lcdshell = nullptr;
    const PeerResult* dialog = nullptr;
    for (PeerResult& peer : report.peers) {
        if (peer.name == "lcdshell")
            lcdshell = &peer;
        else if (peer.name == "dialog")
            dialog = &peer;
    }
    if (lcdshell != nullptr && dialog != nullptr && lcdshell->samples.count("peakKiB") != 0 &&
        dialog->samples.count("peakKiB") != 0) {
        const std::vector<double>& mine = lcdshell->samples.at("peakKiB");
        const std::vector<double>& theirs = dialog->samples.at("peakKiB");
        // This may insert an entry while `mine` still refers to another one in the same map. That
        // needs a map whose insertions leave references valid, as those of std::map do.
        std::vector<double>& over = lcdshell->samples["peakOverDialog"];
        over.clear();
        // Values are paired by position, so unequal counts would set different runs against each
        // other; no ratio is made then. Peaks of 3000 and 3300 against 4000 and 4000 give 0.75 and
        // 0.825.
        if (mine.size() == theirs.size())
            for (std::size_t run = 0; run < mine.size(); ++run)
                if (theirs[run] > 0)
                    over.push_back(mine[run] / theirs[run]);
        // The lookup above created the key. Removing it when no ratio came out makes the figure
        // count as absent instead of as an empty list.
        if (over.empty())
            lcdshell->samples.erase("peakOverDialog");
    }

    // One median serves as the floor for all runs, unlike the pairing above. With a floor of 3400
    // KiB a peak of 3900 counts as 500 and one of 3300 as -100.
    const std::optional<Spread> floor = spreadFor(report.trivial, "peakKiB");
    if (!floor)
        return;
    for (PeerResult& peer : report.peers) {
        const auto found = peer.samples.find("peakKiB");
        if (found == peer.samples.end())
            continue;
        // `found` is still used after this insertion. std::map allows that; a hash map could
        // rehash and leave the iterator invalid.
        std::vector<double>& over = peer.samples["peakOverTrivialKiB"];
        over.clear();
        for (const double peak : found->second)
            over.push_back(peak - floor->median);
    }
}

// An empty list means that all byte goals were judged and met. Each entry is a finished sentence
// part with the TERM, the figure and the limit.
std::vector<std::string> missedByteGoals(const BenchReport& report)
{
    std::vector<std::string> missed;
    // A goal that could not be judged counts as missed: a shell that no
    // longer starts must not pass.
    const PeerResult* lcdshell = peerNamed(report, "lcdshell");
    // Without lcdshell there is nothing to judge, so this one entry stands for all the goals.
    if (lcdshell == nullptr || !lcdshell->available) {
        missed.push_back("lcdshell did not run");
        return missed;
    }
    for (const Target& target : targets) {
        // Times, memory and idle figures vary between runs, so they are left to the report and
        // cannot enter this list.
        if (!target.bytes)
            continue;
        const Verdict verdict = judge(target, *lcdshell);
        if (!verdict.known)
            missed.push_back(std::string(target.what) + " at TERM=" + report.settings.term + ": not measured");
        else if (!verdict.met)
            missed.push_back(std::string(target.what) + " at TERM=" + report.settings.term + ": " +
                             formatNumber(verdict.value, target.decimals) + ", limit " +
                             formatNumber(target.limit, target.decimals));
    }
    for (const TerminalResult& terminal : report.terminals) {
        const TerminalVerdict verdict = judgeTerminal(terminal);
        if (!verdict.measured)
            missed.push_back("TERM=" + terminal.term + ": not measured");
        // Not tied to `measured`: a frame over its budget is listed even if the Down figures are
        // missing. The flag turns false only when both the frame and the budget exist, which is
        // what allows the dereferences here; the same holds for the Down pair below.
        if (!verdict.firstFrameMet)
            missed.push_back("first frame at TERM=" + terminal.term + ": " +
                             formatNumber(verdict.firstFrame->median, 0) + " bytes, budget " +
                             formatNumber(*verdict.budget, 0));
        if (!verdict.downMet)
            missed.push_back("Down at TERM=" + terminal.term + ": " + formatNumber(verdict.down->median, 1) +
                             " bytes, greedy model " + formatNumber(verdict.model->median, 1));
    }
    return missed;
}

// Prints from the general to the particular: the tables over all peers, then notes on each, then
// the goals and frames of lcdshell, which are left out if it did not run.
void printTable(std::ostream& out, const BenchReport& report)
{
    const BenchSettings& settings = report.settings;
    printWrapped(out, "termbench: " + std::to_string(settings.runs) + (settings.runs == 1 ? " run" : " runs") + ", " +
                          std::to_string(settings.presses) + " Down presses, 80x25, TERM=" + settings.term +
                          ", LANG=C.UTF-8, COLORTERM=" + (report.colourTerm.empty() ? "unset" : report.colourTerm));
    printWrapped(out, "answer complete after " + formatNumber(toMillis(settings.quiet), 0) +
                          " ms quiet (not counted); idle window " + formatNumber(toMillis(settings.idle) / 1000, 1) +
                          " s. The first tables give medians over the runs and their spread; the later ones "
                          "median [min..max].");
    out << "\n";

    const PeerResult* lcdshell = peerNamed(report, "lcdshell");
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> header{""};
    for (const PeerResult& peer : report.peers)
        header.push_back(peer.name);
    rows.push_back(header);
    for (const Metric& metric : menuMetrics) {
        std::vector<std::string> row{metric.label};
        for (const PeerResult& peer : report.peers) {
            const std::optional<Spread> spread = spreadFor(peer, metric.key);
            // An unavailable peer shows "n/a" even if some samples were stored for it.
            row.push_back(peer.available && spread ? formatNumber(spread->median, metric.decimals) : "n/a");
        }
        rows.push_back(row);
    }
    printGrid(out, rows);

    // The ratios of the peers that ran.
    std::vector<const PeerResult*> compared;
    // Starts at the second peer, taking the first to be lcdshell, against which the others are
    // set. The order of report.peers matters here, although lcdshell itself is found by name.
    for (std::size_t n = 1; n < report.peers.size(); ++n)
        if (report.peers[n].available)
            compared.push_back(&report.peers[n]);
    if (lcdshell != nullptr && lcdshell->available && !compared.empty()) {
        out << "\n";
        rows.clear();
        header = {"lcdshell's figure over the peer's"};
        for (const PeerResult* peer : compared)
            header.push_back("lcdshell/" + peer->name);
        rows.push_back(header);
        for (const Metric& metric : menuMetrics) {
            std::vector<std::string> row{metric.label};
            for (const PeerResult* peer : compared)
                row.push_back(formatRatio(ratio(spreadFor(*lcdshell, metric.key), spreadFor(*peer, metric.key))));
            rows.push_back(row);
        }
        printGrid(out, rows);
    }

    if (settings.runs > 1) {
        rows.clear();
        header = {"spread over the runs: min..max"};
        for (const PeerResult& peer : report.peers)
            header.push_back(peer.name);
        rows.push_back(header);
        for (const Metric& metric : menuMetrics) {
            std::vector<std::string> row{metric.label};
            // Rows in which no peer has a spread are dropped, and the table goes out only if
            // something besides the header is left.
            bool any = false;
            for (const PeerResult& peer : report.peers) {
                const std::string range = peer.available ? formatRange(spreadFor(peer, metric.key), metric) : "";
                any = any || !range.empty();
                row.push_back(range.empty() ? "-" : range);
            }
            if (any)
                rows.push_back(row);
        }
        if (rows.size() > 1) {
            out << "\n";
            printGrid(out, rows);
        }
    }

    out << "\n";
    rows.clear();
    if (lcdshell != nullptr)
        for (const Metric& metric : lcdshellMetrics)
            rows.push_back({metric.label, formatCell(spreadFor(*lcdshell, metric.key), metric)});
    for (const Metric& metric : trivialMetrics)
        rows.push_back({metric.label, formatCell(spreadFor(report.trivial, metric.key), metric)});
    printGrid(out, rows);

    for (const PeerResult& peer : report.peers) {
        out << "\n";
        if (!peer.available) {
            printWrapped(out, peer.name + ": n/a (" + peer.absence + ")");
            continue;
        }
        std::string line =
            peer.name + ": menu run ended with " + (peer.ending.empty() ? "?" : peer.ending) + "; queries answered: ";
        if (peer.queriesAnswered.empty())
            line += "none";
        for (std::size_t n = 0; n < peer.queriesAnswered.size(); ++n)
            line += (n > 0 ? ", " : "") + peer.queriesAnswered[n];
        printWrapped(out, line);
        for (const std::string& problem : peer.problems)
            printWrapped(out, "  problem: " + problem, "    ");
    }
    for (const std::string& problem : report.trivial.problems)
        printWrapped(out, "  trivial problem: " + problem, "    ");

    // The code after this point dereferences lcdshell freely, so anything meant to appear without
    // it has to be printed earlier.
    if (lcdshell == nullptr || !lcdshell->available)
        return;
    out << "\nlcdshell against its targets (medians). They are reported, not enforced,\n"
           "unless termbench --fail-on-missed-bytes makes a missed byte goal fail the run.\n";
    rows.clear();
    for (const Target& target : targets) {
        const Verdict verdict = judge(target, *lcdshell);
        rows.push_back({target.what, verdict.known ? formatNumber(verdict.value, target.decimals) : "n/a",
                        (target.strictly ? "< " : "<= ") + formatNumber(target.limit, target.decimals), verdict.text});
    }
    printGrid(out, rows);

    if (!report.terminals.empty()) {
        out << "\n";
        printWrapped(out, "lcdshell's byte goals by terminal (one run, " + std::to_string(settings.presses) +
                              " Down presses, medians): each Down no more than the greedy model of the same "
                              "cells, and the first frame within its budget where the TERM has one. Bytes "
                              "repeat exactly, so a miss is never noise.");
        rows.clear();
        rows.push_back({"TERM", "frame", "budget", "Down", "model", "ratio", "verdict"});
        for (const TerminalResult& terminal : report.terminals) {
            const TerminalVerdict verdict = judgeTerminal(terminal);
            // The std::string around "n/a" gives both arms of the conditional the same type, and
            // so the lambda its return type.
            const auto figure = [](const std::optional<Spread>& spread, int decimals) {
                return spread ? formatNumber(spread->median, decimals) : std::string("n/a");
            };
            std::string text = !verdict.measured ? "not measured" : "met";
            // Names the parts that failed and by how much: a frame of 1988 bytes at vt100, where
            // the budget is 1920, with the Down press in order reads "MISSED frame +68".
            if (verdict.measured && (!verdict.firstFrameMet || !verdict.downMet)) {
                text = "MISSED";
                if (!verdict.firstFrameMet)
                    text += " frame +" + formatNumber(verdict.firstFrame->median - *verdict.budget, 0);
                if (!verdict.downMet)
                    text += " Down +" + formatNumber(verdict.down->median - verdict.model->median, 1);
            }
            rows.push_back({terminal.term, figure(verdict.firstFrame, 0),
                            verdict.budget ? formatNumber(*verdict.budget, 0) : "-", figure(verdict.down, 1),
                            figure(verdict.model, 1), formatRatio(ratio(verdict.down, verdict.model)), text});
        }
        printGrid(out, rows);
        for (const TerminalResult& terminal : report.terminals)
            for (const std::string& problem : terminal.result.problems)
                printWrapped(out, "  problem: " + problem, "    ");
    }

    const auto down = lcdshell->frames.find("Down");
    out << "\n";
    // The Down frame is the one printed byte by byte; the launch and the first frame get just
    // their size and make-up. A frame that was not captured is passed over.
    if (down != lcdshell->frames.end()) {
        printWrapped(out, "lcdshell, the first Down frame (" + std::to_string(down->second.size()) + " bytes; " +
                              describeBytes(down->second) + "):");
        printCut(out, escapeBytes(down->second));
    }
    const auto launch = lcdshell->frames.find("launch");
    if (launch != lcdshell->frames.end())
        printWrapped(out, "lcdshell, return from a launch (" + std::to_string(launch->second.size()) + " bytes; " +
                              describeBytes(launch->second) + ")");
    const auto first = lcdshell->frames.find("first frame");
    if (first != lcdshell->frames.end())
        printWrapped(out, "lcdshell, first frame (" + std::to_string(first->second.size()) + " bytes; " +
                              describeBytes(first->second) + ")");
}

// Writes one object with no line breaks, as control characters inside strings are escaped. Opens
// and closes below have to stay balanced, since nothing checks them.
std::string jsonLine(const BenchReport& report)
{
    JsonWriter json;
    json.open('{');
    json.key("tool");
    json.value(std::string("termbench"));
    json.key("runs");
    // The cast picks the overload: an int would convert equally well to double and to bool, and
    // the call would not compile.
    json.value(static_cast<double>(report.settings.runs));
    json.key("presses");
    json.value(static_cast<double>(report.settings.presses));
    json.key("quietMs");
    json.value(toMillis(report.settings.quiet));
    json.key("idleMs");
    json.value(toMillis(report.settings.idle));
    json.key("colorterm");
    // An unset variable is written as null, so a reader need not treat an empty string as a
    // special case.
    if (report.colourTerm.empty())
        json.null();
    else
        json.value(report.colourTerm);
    json.key("peers");
    json.open('{');
    for (const PeerResult& peer : report.peers) {
        json.key(peer.name);
        writePeer(json, peer);
    }
    json.close('}');
    json.key("trivial");
    writePeer(json, report.trivial);

    const PeerResult* lcdshell = peerNamed(report, "lcdshell");
    json.key("ratios");
    json.open('{');
    // Without lcdshell the loop does not run and "ratios" is an empty object. A peer that is
    // unavailable still gets its key, with an empty object inside.
    for (std::size_t n = 1; n < report.peers.size() && lcdshell != nullptr; ++n) {
        const PeerResult& peer = report.peers[n];
        json.key("lcdshell/" + peer.name);
        json.open('{');
        for (const Metric& metric : menuMetrics) {
            const auto value = ratio(spreadFor(*lcdshell, metric.key), spreadFor(peer, metric.key));
            if (!value || !peer.available)
                continue;
            json.key(metric.key);
            json.value(*value);
        }
        json.close('}');
    }
    json.close('}');

    json.key("targets");
    json.open('[');
    for (const Target& target : targets) {
        // Leaves "targets" as an empty array, which is still closed below.
        if (lcdshell == nullptr)
            break;
        const Verdict verdict = judge(target, *lcdshell);
        json.open('{');
        json.key("metric");
        json.value(std::string(target.key));
        json.key("limit");
        json.value(target.limit);
        json.key("value");
        if (verdict.known)
            json.value(verdict.value);
        else
            json.null();
        json.key("met");
        // Null keeps "not measured" apart from a real miss, which is false.
        if (verdict.known)
            json.value(verdict.met);
        else
            json.null();
        json.close('}');
    }
    json.close(']');

    json.key("terminals");
    json.open('[');
    for (const TerminalResult& terminal : report.terminals) {
        const TerminalVerdict verdict = judgeTerminal(terminal);
        json.open('{');
        json.key("term");
        json.value(terminal.term);
        // Writes the key even when there is no value, so the entries for all TERMs have the same
        // fields.
        const auto number = [&](const char* key, const std::optional<double>& value) {
            json.key(key);
            if (value)
                json.value(*value);
            else
                json.null();
        };
        const auto median = [](const std::optional<Spread>& spread) {
            return spread ? std::optional<double>(spread->median) : std::nullopt;
        };
        number("firstFrameBytes", median(verdict.firstFrame));
        number("firstFrameBudget", verdict.budget);
        number("downBytes", median(verdict.down));
        number("downModelBytes", median(verdict.model));
        number("downOverModel", ratio(verdict.down, verdict.model));
        json.key("met");
        // Here a TERM that was not measured counts as false and not as null, since the flags alone
        // could read as a pass.
        json.value(verdict.measured && verdict.firstFrameMet && verdict.downMet);
        json.key("problems");
        json.open('[');
        for (const std::string& problem : terminal.result.problems)
            json.value(problem);
        json.close(']');
        json.close('}');
    }
    json.close(']');
    json.key("byteGoalsMissed");
    json.open('[');
    for (const std::string& goal : missedByteGoals(report))
        json.value(goal);
    json.close(']');
    json.close('}');
    return json.text();
}

// A backslash in the input is doubled, so it cannot be taken for the start of an escape. Escape,
// [1m and a carriage return come out as \e[1m\r. Bytes from 0x80 up pass unchanged, which keeps
// UTF-8 readable.
std::string escapeBytes(std::string_view bytes)
{
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0x1B) {
            text += "\\e";
        } else if (c == '\r') {
            text += "\\r";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\\') {
            text += "\\\\";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        } else {
            text += c;
        }
    }
    return text;
}

// Walks the bytes once and books each under one kind. Escape, [1m, "Hi", carriage return and line
// feed give "2 text (2 cells), 4 colour (SGR) in 1, 2 controls".
std::string describeBytes(std::string_view bytes)
{
    struct Share {
        const char* name;
        std::size_t bytes = 0;
        int sequences = 0;
    };
    Share text{"text"};
    Share colour{"colour (SGR)"};
    Share cursor{"cursor moves"};
    Share other{"other sequences"};
    Share controls{"controls"};
    int cells = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte == 0x1B && at + 1 < bytes.size() && bytes[at + 1] == '[') {
            std::size_t end = at + 2;
            // A control sequence runs on through its parameters to a final byte from 0x40 to 0x7E.
            // The search starts after the bracket, because the bracket lies in that range itself
            // and would end the sequence at once.
            while (end < bytes.size() && (static_cast<unsigned char>(bytes[end]) < 0x40 ||
                                          static_cast<unsigned char>(bytes[end]) > 0x7E))
                ++end;
            // Zero stands for a sequence cut off by the end of the data. It matches neither 'm'
            // nor a cursor letter, so the remainder is booked as another sequence.
            const char final = end < bytes.size() ? bytes[end] : 0;
            // The final byte belongs to the length, but a cut-off sequence has none, so the end is
            // held to the size of the data.
            const std::size_t length = std::min(end + 1, bytes.size()) - at;
            Share& share = final == 'm' ? colour : std::string_view("HfABCDEFGd`").find(final) != std::string_view::npos
                                                       ? cursor
                                                       : other;
            share.bytes += length;
            ++share.sequences;
            at += length;
        } else if (byte == 0x1B) {
            // An escape without a bracket is booked as two bytes, or one if it is the last byte.
            // The step of 2 may then pass the end, which the loop condition allows for.
            other.bytes += std::min<std::size_t>(2, bytes.size() - at);
            ++other.sequences;
            at += 2;
        } else if (byte < 0x20 || byte == 0x7F) {
            ++controls.bytes;
            ++at;
        } else {
            // Counts the bytes that start a character and skips UTF-8 continuation bytes, 0x80 to
            // 0xBF: an "é" adds two bytes to the text but one cell.
            if (byte < 0x80 || byte >= 0xC0)
                ++cells;
            ++text.bytes;
            ++at;
        }
    }
    std::string summary = std::to_string(text.bytes) + " text (" + std::to_string(cells) + " cells)";
    // Kinds that did not occur are left out of the summary; the text share is given even when it
    // is 0.
    for (const Share* share : {&colour, &cursor, &other}) {
        if (share->sequences == 0)
            continue;
        summary += ", " + std::to_string(share->bytes) + " " + share->name + " in " +
                   std::to_string(share->sequences);
    }
    if (controls.bytes > 0)
        summary += ", " + std::to_string(controls.bytes) + " " + controls.name;
    return summary;
}
