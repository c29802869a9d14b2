/*
 * Drives programs in pseudo-terminals through scripted key presses and appends what it measures,
 * in bytes, milliseconds, memory and instructions, to the caller's PeerResult. Each measurement
 * builds a LaunchSpec and hands it to a Journey, which owns the session, sends the keys, waits for
 * the output to settle and notes a step that got no answer. A scripted step without an answer ends
 * the journey early, but samples already added stay, so metrics can hold different numbers of
 * runs. Standard exceptions become entries in `problems`, and a program still running is stopped
 * when its Journey goes out of scope.
 */
#include "scenarios.h"

#include "greedy_model.h"
#include "process_usage.h"
#include "screen_copy.h"

#include "core/menu_items.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <stdexcept>

namespace {

// The peers' menu box lists every item without scrolling: the list as tall
// as the shell's, and the box eight rows more for its frame, text and
// buttons.
const int menuHeight = MainMenu::itemCount;
const int menuBoxHeight = menuHeight + 8;
// With eight rows for the box this allows at most 17 items. The screen copy used for the greedy
// model has the same 25 rows.
static_assert(menuBoxHeight <= 25, "the peers' menu box fits the terminal");

// Generous: a loaded machine must not turn a slow answer into a failure.
const Nanos startDeadline = fromMillis(10000);
// Counted from the moment a key is sent, for each key anew, so a long journey does not use up its
// time.
const Nanos keyDeadline = fromMillis(5000);
const Nanos exitDeadline = fromMillis(5000);

// Under callgrind a program runs some fifty times slower; the quiet window
// only has to be sure a key has been dealt with before the next one.
const Nanos callgrindQuiet = fromMillis(700);
// Replaces the deadline for a key, and being longer than those for start and exit it takes their
// place too, since Journey uses the larger of the two.
const Nanos callgrindDeadline = fromMillis(60000);

// A step that runs the utility waits longer for quiet: the utility may sync
// its state file to disk before it prints, and the frame follows that.
const Nanos launchQuiet = fromMillis(1000);

// From the top of the menu to "Color Summing".
const int downsToColourSumming = 6;

// Where the utility's log is kept; the value entry's line and a panel's
// choice each add one.
int countLines(const std::string& path)
{
    // A file that cannot be opened counts as 0 lines. Callers compare the count before and after a
    // step, so lines left by earlier runs do not matter.
    std::ifstream in(path);
    int lines = 0;
    std::string line;
    while (std::getline(in, line))
        ++lines;
    return lines;
}

// Clears of the whole screen (CSI 2 J). Clears with only colour changes
// between them are one: a program may clear once to reset and once more in
// its background colour.
int countScreenClears(const std::string& bytes)
{
    int clears = 0;
    bool afterClear = false;
    for (std::size_t at = 0; at < bytes.size();) {
        // Anything that is not a CSI sequence, printed text included, separates two clears. It is
        // passed one byte at a time, so the next sequence is found wherever it starts.
        if (bytes.compare(at, 2, "\x1B[") != 0) {
            afterClear = false;
            ++at;
            continue;
        }
        std::size_t end = at + 2;
        // A CSI sequence ends at its first byte from 0x40 to 0x7E; parameters such as digits and
        // semicolons lie below that range.
        while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E))
            ++end;
        // The output stops in the middle of a sequence, so there is no final byte to judge and
        // nothing more to count.
        if (end == bytes.size())
            break;
        const std::string_view parameters(bytes.data() + at + 2, end - at - 2);
        // A clear, a colour change and a clear count as 1, because a sequence ending in m leaves
        // `afterClear` as it was. A clear, a cursor move and a clear count as 2. Clears with
        // parameters other than 2 are not counted and also separate.
        if (bytes[end] == 'J' && parameters == "2") {
            if (!afterClear)
                ++clears;
            afterClear = true;
        } else if (bytes[end] != 'm') {
            afterClear = false;
        }
        at = end + 1;
    }
    return clears;
}

// Takes a copy because it sorts. The list must not be empty, which the callers check first. An
// even count gives the mean of the middle two, so 90, 91, 95 and 100 give 93, and a median of byte
// counts can end in .5.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// What came back after one key or text. `sentAt` and the times in `output` are on the same clock,
// so their difference is the delay as the user meets it.
struct Answer {
    Output output;
    Nanos sentAt = 0;

    double bytes() const { return static_cast<double>(output.bytes.size()); }
    // Runs to the last byte of the answer, so the quiet time spent waiting to be sure it was the
    // last is not counted.
    double lastByteMs() const { return toMillis(output.lastByte - sentAt); }
};

// One program in one pseudo-terminal, taken through steps that each wait
// for the answer to settle; a step that gets no answer notes why.
class Journey {
public:
    // The session is made here from `launch`. `result` is held by reference and written to as late
    // as the destructor, so it must outlive the journey.
    Journey(const LaunchSpec& launch, PeerResult& result, std::string context, Nanos quiet, Nanos deadline)
        : session_(launch), result_(result), context_(std::move(context)), quiet_(quiet), deadline_(deadline)
    {
    }

    TimedSession& session() { return session_; }

    void note(const std::string& problem) { result_.problems.push_back(context_ + ": " + problem); }

    void keep(const std::string& name, const std::string& bytes)
    {
        // emplace leaves an existing entry alone, so the first output under a name is kept and
        // later runs do not replace it.
        result_.frames.emplace(name, bytes);
    }

    std::optional<Output> firstFrame()
    {
        // The deadline is counted from the program's start, not from this call: 10 s in an
        // ordinary run and 60 s under callgrind, the larger of the two values.
        Output output = session_.readUntilQuiet(quiet_, session_.started() + std::max(startDeadline, deadline_));
        if (!settled(output, "first frame"))
            return std::nullopt;
        return output;
    }

    // `quiet` of 0 is the journey's own.
    std::optional<Answer> answer(BenchKey key, const std::string& what, Nanos quiet = 0)
    {
        // The session's terminal says which bytes the key sends; from there a key and typed text
        // take the same path.
        return answer(session_.terminal().keyBytes(key), what, quiet);
    }

    std::optional<Answer> answer(const std::string& text, const std::string& what, Nanos quiet = 0)
    {
        Answer answer;
        answer.sentAt = session_.send(text);
        answer.output = session_.readUntilQuiet(quiet > 0 ? quiet : quiet_, answer.sentAt + deadline_);
        if (!settled(answer.output, what))
            return std::nullopt;
        return answer;
    }

    // Esc, then the program should end by itself; it is stopped if not.
    std::optional<Answer> leave(const std::string& what)
    {
        Answer answer;
        answer.sentAt = session_.press(BenchKey::esc);
        // Read in two parts: the first reaction by itself, so that its time can be measured, then
        // the rest up to the program's end. Both share one deadline counted from Esc, so the
        // second read does not lengthen the wait.
        answer.output = session_.readFirst(answer.sentAt + std::max(exitDeadline, deadline_));
        const Output rest = session_.readUntilEnd(answer.sentAt + std::max(exitDeadline, deadline_));
        if (!session_.exited()) {
            const auto seconds = std::max(exitDeadline, deadline_) / 1000000000;
            note(what + ": still running " + std::to_string(seconds) + " s after Esc; stopped");
            session_.stop();
        }
        // Comes after the stop above, so there is a wait status to describe whether the program
        // left by itself or was stopped.
        result_.ending = describeWaitStatus(session_.waitStatus());
        // A negative first reaction means that Esc brought neither output nor an exit. The ending
        // is recorded all the same; the caller just gets no answer to time.
        if (answer.output.firstReaction() < 0)
            return std::nullopt;
        // Adds the later bytes but leaves the times of the first read in place, so a delay taken
        // from them is still that of the first reaction.
        answer.output.bytes += rest.bytes;
        return answer;
    }

    ~Journey()
    {
        // Reached with the program still running when a journey returned early or never called
        // leave(). The ending is filled in only if empty, so one recorded by an earlier run is not
        // overwritten.
        if (!session_.exited()) {
            session_.stop();
            if (result_.ending.empty())
                result_.ending = "stopped by termbench (" + describeWaitStatus(session_.waitStatus()) + ")";
        }
        const auto& answered = session_.terminal().answered();
        // `result_` gathers the queries of several journeys, so a query is added only if it is not
        // there yet, and they stay in the order first seen.
        for (const std::string& query : answered)
            if (std::find(result_.queriesAnswered.begin(), result_.queriesAnswered.end(), query) ==
                result_.queriesAnswered.end())
                result_.queriesAnswered.push_back(query);
    }

    Journey(const Journey&) = delete;
    Journey& operator=(const Journey&) = delete;

private:
    bool settled(const Output& output, const std::string& what)
    {
        // The end of the program is tested before silence, so a program that died without output
        // is reported as ended and not as slow.
        if (output.ended()) {
            note(what + ": the program ended (" + describeWaitStatus(session_.waitStatus()) + ")");
            return false;
        }
        if (output.firstByte < 0) {
            note(what + ": no output within the deadline");
            return false;
        }
        // Still an answer: the bytes read so far are used and the journey goes on, with the
        // problem noted beside its figures.
        if (output.timedOut)
            note(what + ": still writing at the deadline");
        return true;
    }

    TimedSession session_;
    PeerResult& result_;
    std::string context_;
    Nanos quiet_;
    Nanos deadline_;
};

LaunchSpec specFor(const Peer& peer, const BenchSettings& settings)
{
    // The environment is passed on as it is and `settings.term` is not put into it. Whoever fills
    // in the settings must keep the two in agreement, because the greedy model takes its strings
    // from `term`.
    LaunchSpec launch;
    launch.argv = peer.argv;
    launch.environment = settings.environment;
    return launch;
}

std::string runContext(const char* journey, int run)
{
    return std::string(journey) + " #" + std::to_string(run);
}

void add(PeerResult& result, const std::string& metric, double value)
{
    // The first value creates the metric's list. A run that never gets this far adds nothing, so a
    // list's position is not a run's number.
    result.samples[metric].push_back(value);
}

void runPanelJourney(const Peer& peer, const BenchSettings& settings, PeerResult& result, const std::string& context)
{
    // The steps depend on each other: every key assumes the screen that the one before it left. A
    // step without an answer therefore ends the journey, since later keys would land on the wrong
    // screen.
    Journey journey(specFor(peer, settings), result, context, settings.quiet, keyDeadline);
    const std::optional<Output> first = journey.firstFrame();
    if (!first)
        return;
    const auto open = journey.answer(BenchKey::enter, "Enter on item 1");
    if (!open)
        return;
    add(result, "panelOpenBytes", open->bytes());
    journey.keep("panel open", open->output.bytes);
    const auto move = journey.answer(BenchKey::down, "Down in the panel");
    if (!move)
        return;
    add(result, "panelMoveBytes", move->bytes());
    journey.keep("panel Down", move->output.bytes);
    const auto back = journey.answer(BenchKey::esc, "Esc in the panel");
    if (!back)
        return;
    add(result, "panelEscBytes", back->bytes());
    add(result, "panelEscMs", back->lastByteMs());
    journey.keep("panel Esc", back->output.bytes);

    // Esc has just closed the panel, so it is opened once more for the launch. Its bytes are not
    // added, the opening having been measured above.
    if (!journey.answer(BenchKey::enter, "Enter on item 1 again"))
        return;
    // Taken right before the launch, so that a line added after this point can only be put down to
    // this step or later.
    const int logged = countLines(settings.utilityLog);
    const auto launch = journey.answer(BenchKey::enter, "Enter in the panel", std::max(launchQuiet, settings.quiet));
    if (!launch)
        return;
    add(result, "launchBytes", launch->bytes());
    add(result, "launchRepaints", countScreenClears(launch->output.bytes));
    // The launch's output measured in whole first frames: 3000 bytes after a first frame of 1200
    // give 2.5. The divisor is not 0, because a first frame without output has ended the journey
    // already.
    add(result, "launchFrames", launch->bytes() / static_cast<double>(first->bytes.size()));
    journey.keep("launch", launch->output.bytes);
    if (countLines(settings.utilityLog) == logged)
        journey.note("Enter in the panel: the utility logged no run");
    journey.leave("Esc in the menu");
}

void runPreviewJourney(const Peer& peer, const BenchSettings& settings, PeerResult& result, const std::string& context)
{
    Journey journey(specFor(peer, settings), result, context, settings.quiet, keyDeadline);
    if (!journey.firstFrame())
        return;
    // Six presses take the selection from item 1 to item 7. Each is waited for, so that Enter does
    // not arrive before the selection has moved.
    for (int n = 0; n < downsToColourSumming; ++n)
        if (!journey.answer(BenchKey::down, "Down to item 7"))
            return;
    const auto prompt = journey.answer(BenchKey::enter, "Enter on item 7");
    if (!prompt)
        return;
    add(result, "valuePromptBytes", prompt->bytes());
    journey.keep("value prompt", prompt->output.bytes);
    // The digit has to bring output before Enter is sent, so the preview's bytes do not include
    // its echo.
    if (!journey.answer("3", "typing 3"))
        return;
    const int logged = countLines(settings.utilityLog);
    const auto preview = journey.answer(BenchKey::enter, "Enter after 3", std::max(launchQuiet, settings.quiet));
    if (!preview)
        return;
    add(result, "previewBytes", preview->bytes());
    add(result, "previewMs", preview->lastByteMs());
    journey.keep("colour preview", preview->output.bytes);
    // The preview's samples are kept even if the log did not grow; the note tells the reader that
    // they may not show a real run of the utility.
    if (countLines(settings.utilityLog) == logged)
        journey.note("Enter after 3: the utility logged no run");
    const auto back = journey.answer(" ", "a key after the preview");
    if (!back)
        return;
    add(result, "previewLeaveBytes", back->bytes());
    journey.keep("preview left", back->output.bytes);
    journey.leave("Esc in the menu");
}

// Reads the number after either label, so "summary: 123456" gives 123456, and the last one that
// parses wins. A file that is missing or has no such number gives no value, which the caller
// reports as a problem.
std::optional<double> callgrindTotal(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::optional<double> total;
    while (std::getline(in, line)) {
        for (const char* label : {"summary:", "totals:"}) {
            const std::string prefix = label;
            if (line.compare(0, prefix.size(), prefix) == 0) {
                try {
                    total = std::stod(line.substr(prefix.size()));
                } catch (const std::exception&) {
                }
            }
        }
    }
    return total;
}

std::optional<double> instructionsFor(const Peer& peer, const BenchSettings& settings, int presses, PeerResult& result)
{
    // The number of presses is part of the name, so the two runs of one peer, say with 0 and 10
    // presses, do not write over each other's output.
    const std::string base = settings.scratchDir + "/callgrind." + peer.name + "." + std::to_string(presses);
    Peer wrapped{peer.name,
                 {settings.valgrind, "--tool=callgrind", "--callgrind-out-file=" + base + ".out",
                  "--log-file=" + base + ".log"}};
    wrapped.argv.insert(wrapped.argv.end(), peer.argv.begin(), peer.argv.end());
    const std::string context = "callgrind, " + std::to_string(presses) + " presses";
    try {
        // The journey lives inside this block so that its program has ended before the output file
        // is read below: callgrind writes its totals when the program exits.
        Journey journey(specFor(wrapped, settings), result, context, callgrindQuiet, callgrindDeadline);
        if (!journey.firstFrame())
            return std::nullopt;
        for (int n = 0; n < presses; ++n)
            if (!journey.answer(BenchKey::down, "Down"))
                return std::nullopt;
        journey.leave("Esc");
    } catch (const std::exception& error) {
        result.problems.push_back(context + ": " + error.what());
        return std::nullopt;
    }
    const std::optional<double> total = callgrindTotal(base + ".out");
    if (!total)
        result.problems.push_back(context + ": no total in " + base + ".out");
    return total;
}

}  // namespace

std::vector<Peer> menuPeers(const std::string& lcdshellPath)
{
    std::vector<Peer> peers{{"lcdshell", {lcdshellPath}},
                            {"dialog", {"dialog", "--no-tags", "--menu"}},
                            {"whiptail", {"whiptail", "--notags", "--menu"}}};
    // Starts at 1 because lcdshell, at 0, takes no arguments. The others need text, height, width
    // and list height, in that order, before the pairs of tag and label.
    for (std::size_t n = 1; n < peers.size(); ++n) {
        std::vector<std::string>& argv = peers[n].argv;
        argv.insert(argv.end(), {"Pick a setting", std::to_string(menuBoxHeight), "50", std::to_string(menuHeight)});
        // The shell's own labels, so the peers' menus cannot drift from it.
        for (int item = 1; item <= MainMenu::itemCount; ++item) {
            argv.push_back(std::to_string(item));
            argv.push_back(MainMenu::items[item - 1].label);
        }
    }
    return peers;
}

namespace {

// The first frame and the Down presses, with the greedy model of each
// press where `model` is given: false where the program stopped answering.
bool firstFrameAndDowns(Journey& journey, const BenchSettings& settings, PeerResult& result, const ModelStrings* model)
{
    TimedSession& session = journey.session();
    const std::optional<Output> first = journey.firstFrame();
    if (!first)
        return false;
    // Added before any key is sent, so the first frame's figures remain even if a later press gets
    // no answer.
    add(result, "firstFrameBytes", static_cast<double>(first->bytes.size()));
    add(result, "firstFrameMs", toMillis(first->lastByte - session.started()));
    journey.keep("first frame", first->bytes);
    // The copy has to be fed every answer in order, starting with the first frame, or the model
    // would compare screens that were never shown.
    ScreenCopy shown(25, 80);
    shown.feed(first->bytes);

    // One value for each press, gathered here so that the run adds a single median or maximum to
    // each metric. If a press gets no answer the function returns first, and none of the run's
    // Down figures are added.
    std::vector<double> bytes;
    std::vector<double> modelled;
    std::vector<double> millis;
    for (int n = 0; n < settings.presses; ++n) {
        const auto down = journey.answer(BenchKey::down, "Down #" + std::to_string(n + 1));
        if (!down)
            return false;
        bytes.push_back(down->bytes());
        millis.push_back(down->lastByteMs());
        // Every press, so that --dump holds each frame to compare.
        journey.keep(n == 0 ? "Down" : "Down " + std::to_string(n + 1), down->output.bytes);
        if (model != nullptr) {
            // The model is given the screens before and after the press and works out its own byte
            // count for the same change, to be set against what the program really sent.
            const ScreenCopy before = shown;
            shown.feed(down->output.bytes);
            modelled.push_back(greedyModelBytes(before, shown, *model));
        }
    }
    // With no presses asked for, the lists are empty and have no median, so the Down metrics are
    // left out instead of being 0.
    if (!bytes.empty()) {
        add(result, "downBytes", median(bytes));
        add(result, "downBytesMax", *std::max_element(bytes.begin(), bytes.end()));
        add(result, "downMs", median(millis));
        add(result, "downMaxMs", *std::max_element(millis.begin(), millis.end()));
    }
    if (!modelled.empty()) {
        add(result, "downModelBytes", median(modelled));
        // A ratio of the two medians, not the median of each press's ratio: 99 bytes against a
        // model of 110 give 0.9.
        add(result, "downOverModel", median(bytes) / median(modelled));
    }
    return true;
}

}  // namespace

void measureMenu(const Peer& peer, const BenchSettings& settings, int run, PeerResult& result)
{
    const std::string context = runContext("menu", run);
    try {
        Journey journey(specFor(peer, settings), result, context, settings.quiet, keyDeadline);
        TimedSession& session = journey.session();
        // The model's strings are those of the shell's own entry.
        const ModelStrings model = modelStringsFor(settings.term);
        // The other peers get no model, so they have no downModelBytes or downOverModel samples.
        if (!firstFrameAndDowns(journey, settings, result, peer.name == "lcdshell" ? &model : nullptr))
            return;

        // Usage is read on both sides of the idle wait and subtracted, so what start-up and the
        // key presses cost is left out of the idle figures.
        const auto before = readProcessUsage(session.pid());
        const Output idle = session.readUntilEnd(monotonicNow() + settings.idle);
        const auto after = readProcessUsage(session.pid());
        // The figures can only be read from a living process, so an end during the wait, or a
        // failed reading, drops all of the run's idle and memory samples.
        if (idle.ended() || !before || !after) {
            journey.note("idle: the program ended");
            return;
        }
        add(result, "idleCpuMs", after->cpuMs - before->cpuMs);
        // A negative value marks a figure that could not be had. It is left out, since a
        // difference taken from it would look like a measurement.
        if (before->onCpuUs >= 0 && after->onCpuUs >= 0)
            add(result, "idleOnCpuUs", after->onCpuUs - before->onCpuUs);
        add(result, "idleWakeUps", static_cast<double>(after->contextSwitches - before->contextSwitches));
        add(result, "idleBytes", static_cast<double>(idle.bytes.size()));
        // Nothing is left to grow the peak between here and the exit.
        add(result, "peakKiB", static_cast<double>(after->peakKiB));
        if (after->fileKiB >= 0 && after->anonKiB >= 0) {
            add(result, "idleFileKiB", static_cast<double>(after->fileKiB));
            add(result, "idleAnonKiB", static_cast<double>(after->anonKiB));
        }

        const auto leave = journey.leave("Esc in the menu");
        // Timed to the first reaction, be it output or the exit, where the Down times run to the
        // last byte.
        if (leave)
            add(result, "escMs", toMillis(leave->output.firstReaction() - leave->sentAt));
        else
            journey.note("Esc in the menu: no output and no exit");
    } catch (const std::exception& error) {
        result.problems.push_back(context + ": " + error.what());
    }
}

void measureJourneys(const Peer& peer, const BenchSettings& settings, int run, PeerResult& result)
{
    const std::string panel = runContext("panel", run);
    // Each journey has its own program and its own try, so a panel run that throws does not keep
    // the preview from being measured.
    try {
        runPanelJourney(peer, settings, result, panel);
    } catch (const std::exception& error) {
        result.problems.push_back(panel + ": " + error.what());
    }
    const std::string preview = runContext("preview", run);
    try {
        runPreviewJourney(peer, settings, result, preview);
    } catch (const std::exception& error) {
        result.problems.push_back(preview + ": " + error.what());
    }
}

void measureTrivial(const Peer& trivial, const BenchSettings& settings, int run, PeerResult& result)
{
    const std::string context = runContext("trivial", run);
    try {
        Journey journey(specFor(trivial, settings), result, context, settings.quiet, keyDeadline);
        TimedSession& session = journey.session();
        const std::optional<Output> first = journey.firstFrame();
        if (!first)
            return;
        add(result, "firstFrameBytes", static_cast<double>(first->bytes.size()));
        add(result, "firstFrameMs", toMillis(first->lastByte - session.started()));
        // Read while the program still waits for its key; after the exit there would be no process
        // left to read from.
        if (const auto usage = readProcessUsage(session.pid()))
            add(result, "peakKiB", static_cast<double>(usage->peakKiB));
        session.send("\r");
        session.readUntilEnd(monotonicNow() + exitDeadline);
        // Only noted here. The stop itself is the journey's destructor, which also records the
        // ending.
        if (!session.exited())
            journey.note("still running after a key; stopped");
    } catch (const std::exception& error) {
        result.problems.push_back(context + ": " + error.what());
    }
}

void measureInstructions(const Peer& peer, const BenchSettings& settings, PeerResult& result)
{
    // The run without presses holds the cost of starting and leaving alone. Without it there is
    // nothing to subtract, so the second, longer run is not started.
    const std::optional<double> none = instructionsFor(peer, settings, 0, result);
    if (!none)
        return;
    const std::optional<double> some = instructionsFor(peer, settings, settings.presses, result);
    if (!some)
        return;
    add(result, "irStartAndLeave", *none);
    // Starting and leaving are in both totals and cancel out: 52,000,000 less 50,000,000 over 10
    // presses is 200,000 for each. `presses` has to be above 0, being the divisor.
    add(result, "irPerDown", (*some - *none) / settings.presses);
}

void measureTerminalBytes(const Peer& peer, const BenchSettings& settings, PeerResult& result)
{
    const std::string context = "bytes at TERM=" + settings.term;
    try {
        Journey journey(specFor(peer, settings), result, context, settings.quiet, keyDeadline);
        const ModelStrings model = modelStringsFor(settings.term);
        // The model is passed whatever the peer's name. If a press got no answer, Esc is not sent
        // and the destructor stops the program.
        if (firstFrameAndDowns(journey, settings, result, &model))
            journey.leave("Esc in the menu");
    } catch (const std::exception& error) {
        result.problems.push_back(context + ": " + error.what());
    }
}
