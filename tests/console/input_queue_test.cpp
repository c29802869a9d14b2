/*
 * Checks which events reach a reader and which the input queue handles itself: repainting,
 * stopping as a job, and dropping input while the window is too small for the picture. Scripts of
 * keys and mouse events are played through a headless backend, with window sizes tied to positions
 * in the script. The first tests use the queue directly, waiting for or taking events as a reader
 * of keys or of keys and mouse. The last one goes through the console, to show that leaving from
 * the too-small notice works the same at its different reading places.
 */
#include "console/console.h"
#include "console/headless_backend.h"
#include "console/input_queue.h"
#include "support/key_script.h"
#include "support/picture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Reading = InputQueue::Reading;

struct Resize {
    // The index of the script entry from which the size holds. With {0, 24, 79} and {4, 25, 80},
    // entries 0 to 3 meet a window one column too narrow and entry 4 meets one that fits.
    std::size_t entry;
    int rows;
    int columns;
};

struct Rule {
    const char* name;
    KeyScript script;
    std::vector<Resize> resizes;
    Reading reading;
    // Once the script is used up the reader gets esc, which is why most lists end with it. A
    // request to leave is repeated instead and takes nothing further, so those cases list `leave`
    // twice and keep one entry.
    std::vector<InputEvent> read;  // what the reader gets, waiting before each
    int repaints;
    std::size_t left;  // script entries never taken
};

TEST(InputQueue, RulesEveryDisplayFollows)
{
    using namespace keys;
    using namespace mouse;
    // clang-format off
    const Rule rules[] = {
        {"Ctrl-L paints anew and is no key", {ctrlL, "a", ctrlL}, {}, Reading::keys, {"a", esc}, 2, 0},
        {"Ctrl-L between mouse events", {press(9, 15), ctrlL, wheelUp(1, 1)}, {}, Reading::keysAndMouse,
         {press(9, 15), wheelUp(1, 1), esc}, 1, 0},
        {"Ctrl-Z stays a key where there is no job control", {ctrlZ}, {}, Reading::keys, {ctrlZ, esc}, 0, 0},
        {"a reader of keys passes over the mouse", {press(9, 15), "a", wheelUp(1, 1)}, {}, Reading::keys,
         {"a", esc}, 0, 0},
        {"a reader of both gets the mouse", {press(9, 15), "a", wheelUp(1, 1)}, {}, Reading::keysAndMouse,
         {press(9, 15), "a", wheelUp(1, 1), esc}, 0, 0},
        {"nothing acts on the too-small notice", {"a", down, press(1, 1), enter, "b"}, {{0, 24, 79}, {4, 25, 80}},
         Reading::keysAndMouse, {"b", esc}, 0, 0},
        {"24 rows of 80 are enough", {"a"}, {{0, 24, 80}}, Reading::keys, {"a", esc}, 0, 0},
        {"Ctrl-C on the notice leaves", {"a", ctrlC, "b"}, {{1, 20, 60}}, Reading::keys, {"a", leave, leave}, 0, 1},
        {"once asked, leaving outlasts the notice", {ctrlC, "b"}, {{0, 20, 60}, {1, 25, 80}}, Reading::keysAndMouse,
         {leave, leave}, 0, 1},
        {"Ctrl-L on the notice still paints anew", {ctrlL, "a"}, {{0, 20, 60}, {1, 25, 80}}, Reading::keys,
         {"a", esc}, 1, 0},
        {"Ctrl-C is a key while the picture fits", {ctrlC}, {}, Reading::keys, {ctrlC, esc}, 0, 0},
    };
    // clang-format on
    for (const Rule& rule : rules) {
        SCOPED_TRACE(rule.name);
        HeadlessBackend backend(rule.script);
        for (const Resize& resize : rule.resizes)
            backend.resizeAt(resize.entry, resize.rows, resize.columns);
        InputQueue queue(backend);
        for (const InputEvent& expected : rule.read) {
            // Taking does not block, so the wait is what guarantees that an event is there to
            // compare.
            queue.wait(rule.reading);
            EXPECT_EQ(queue.take(rule.reading), expected);
        }
        EXPECT_EQ(backend.repaints(), rule.repaints);
        EXPECT_EQ(backend.keysLeft(), rule.left);
    }
}

// A backend whose platform can stop the shell as a job.
class JobControlBackend : public HeadlessBackend {
public:
    using HeadlessBackend::HeadlessBackend;
    // Returning true reports that the stop took place, so the queue swallows Ctrl-Z. With the
    // plain headless backend the same key is handed to the reader.
    bool suspend() override
    {
        ++stops;
        return true;
    }
    int stops = 0;
};

TEST(InputQueue, CtrlZStopsTheShellWhereThereIsJobControl)
{
    using namespace keys;
    JobControlBackend backend({ctrlZ, "a", ctrlZ, "b"});
    // On the notice too: the stop needs no picture.
    backend.resizeAt(2, 20, 60);
    // Without the larger size at entry 3 the "b" would be dropped like other keys on the notice,
    // and the second take would not return it.
    backend.resizeAt(3, 25, 80);
    InputQueue queue(backend);
    EXPECT_EQ(queue.take(Reading::keys), InputEvent("a"));
    EXPECT_EQ(backend.stops, 1);
    EXPECT_EQ(queue.take(Reading::keysAndMouse), InputEvent("b"));
    EXPECT_EQ(backend.stops, 2);
}

TEST(InputQueue, TakingNeverWaitsAndWaitingLeavesTheEventPending)
{
    using namespace mouse;
    HeadlessBackend backend(KeyScript{"a", inputPause, press(9, 15), inputPause, "b"});
    InputQueue queue(backend);
    EXPECT_EQ(queue.take(Reading::keys), InputEvent("a"));
    // The script stands at its first pause here, so taking gives an empty event instead of
    // blocking until "b".
    EXPECT_EQ(queue.take(Reading::keys), InputEvent());
    queue.wait(Reading::keys);
    // Taken from the script, passing over the click, but not yet read.
    EXPECT_EQ(backend.keysLeft(), 0u);
    // This reader would accept a click, yet gets "b": the earlier wait was for keys only and had
    // already thrown the click away.
    EXPECT_EQ(queue.take(Reading::keysAndMouse), InputEvent("b"));
}

void sayFarewell(Console& console)
{
    console.locate(1, 1);
    console.print("farewell");
}

// Ctrl-C on the notice leaves as the program's own way out does, wherever
// the program reads: at the prompt too, where Ctrl-C is otherwise *Break*.
// A stop ends the process whatever the key, with no farewell.
TEST(InputQueue, CtrlCOnTheNoticeLeavesThroughTheFarewell)
{
    // The window is too narrow from the first entry on, so the "7" falls on the notice and Ctrl-C
    // is what asks to leave. The places differ in the console method that happens to be reading at
    // that moment.
    const struct {
        const char* name;
        std::function<void(Console&)> reads;
        bool farewell;
    } places[] = {
        {"reading input", [](Console& console) { console.readInput(); }, true},
        {"waiting for a key, then reading",
         [](Console& console) {
             console.waitKeyPress();
             console.readInput();
         },
         true},
        {"at the prompt", [](Console& console) { console.readLine(); }, true},
        {"stopping", [](Console& console) { console.stop("Illegal function call"); }, false},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        HeadlessBackend backend(KeyScript{"7", keys::ctrlC});
        backend.resizeAt(0, 24, 60);
        Console console(backend);
        console.setFarewell(sayFarewell);
        console.locate(14, 1);
        // The value -1 cannot be taken for a normal exit, so a place that returns without ending
        // the process fails the check below.
        int status = -1;
        try {
            place.reads(console);
        } catch (const HeadlessBackend::ProcessEnded& ended) {
            status = ended.status;
        }
        EXPECT_EQ(status, 0);
        EXPECT_EQ(picture(backend.lastShown(), 1, 1), place.farewell ? "farewell" : "");
        // Row 14 is where the prompt would echo its input; a "7" there would mean that a key
        // pressed on the notice had been typed into the line.
        EXPECT_EQ(picture(backend.lastShown(), 14, 14).find('7'), std::string::npos);
    }
}

}  // namespace
