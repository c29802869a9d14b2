/*
 * Checks how command lines turn into launched processes, with a headless backend in place of real
 * launches. The runner is given a console, and the tests read back from the backend the argument
 * lists and whole lines it was asked to launch. They cover the order of launches, the length limit
 * on typed values and the stop after a launch that fails.
 */
#include "console/console.h"
#include "console/headless_backend.h"
#include "device/command_runner.h"
#include "support/picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::vector<std::string>>;

// A bracketed line becomes three launches, the other two kinds one each. A typed value stays a
// single argument: "a b;c" is not split at the blank, and an empty value adds no argument.
TEST(CommandRunner, LaunchesInOrderEachAsSeparateArguments)
{
    HeadlessBackend backend;
    Console console(backend);
    CommandRunner::runBracketed(console, "lcd stretch graphic normal");
    CommandRunner::runAlone(console, "lcd display crt");
    CommandRunner::runValue(console, CommandRunner::blinkRatePrefix, "3");
    CommandRunner::runValue(console, CommandRunner::colourSumPrefix, "");
    CommandRunner::runValue(console, CommandRunner::colourSumPrefix, "a b;c");
    EXPECT_EQ(backend.launchedArgs(), (Args{
                                          {"lcd", "display", "lcd"},
                                          {"lcd", "stretch", "graphic", "normal"},
                                          {"lcd", "display", "simul"},
                                          {"lcd", "display", "crt"},
                                          {"lcd", "blinkrate", "3"},
                                          {"lcd", "colorsum"},
                                          {"lcd", "colorsum", "a b;c"},
                                      }));
}

TEST(CommandRunner, ValueEntriesUpToTheLimitFitTheCommandLine)
{
    // The limit is 124 less the prefix and a blank: "lcd blinkrate " takes 14 and leaves 110, "lcd
    // colorsum " takes 13 and leaves 111.
    EXPECT_EQ(CommandRunner::maxEntryLength(CommandRunner::blinkRatePrefix), 110u);
    EXPECT_EQ(CommandRunner::maxEntryLength(CommandRunner::colourSumPrefix), 111u);
    HeadlessBackend backend;
    Console console(backend);
    CommandRunner::runValue(console, CommandRunner::colourSumPrefix, std::string(111, '7'));
    ASSERT_EQ(backend.launchedLines().size(), 1u);
    EXPECT_EQ(backend.launchedLines()[0].size(), Console::maxCommandLine);
}

#ifndef NDEBUG
// 112 + 13 = 125, one over the limit, so callers must keep to maxEntryLength.
TEST(CommandRunnerDeathTest, RefusesACommandLineOverTheLimit)
{
    HeadlessBackend backend;
    Console console(backend);
    EXPECT_DEATH(CommandRunner::runValue(console, CommandRunner::colourSumPrefix, std::string(112, '7')), "");
}
#endif

TEST(CommandRunner, AProcessThatCannotStartStopsTheProgram)
{
    const struct {
        LaunchResult result;
        const char* message;
    } cases[] = {
        {LaunchResult::outOfMemory, "Out of memory"},
        {LaunchResult::cannotStart, "Illegal function call"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        HeadlessBackend backend({"k"});
        backend.failLaunches(c.result);
        Console console(backend);
        // The message starts at the cursor, which puts it on rows 3 and 4.
        console.locate(3, 1);
        // Stays -1 if the runner simply returns, which fails the status check.
        int status = -1;
        try {
            CommandRunner::runBracketed(console, "lcd cache on");
        } catch (const HeadlessBackend::ProcessEnded& ended) {
            status = ended.status;
        }
        EXPECT_EQ(status, 0);
        // The stop comes at the first failed launch, after its key.
        EXPECT_EQ(backend.launchedLines().size(), 1u);
        EXPECT_EQ(backend.keysLeft(), 0u);
        EXPECT_EQ(picture(backend.lastShown(), 3, 4), std::string(c.message) + "\nHit any key to return to system");
    }
}

}  // namespace
