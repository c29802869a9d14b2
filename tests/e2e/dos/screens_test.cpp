// The DOS shell in DOSBox, screen for screen the same as the shared logic
// shows over the headless backend.

#include "e2e/dos/dos_expectations.h"
#include "e2e/dos/dosbox_session.h"

#include <gtest/gtest.h>

using namespace keys;

TEST(DosShell, WalksTheMenuAndLeaves)
{
    const KeyScript script = repeat(down, 12) + up + up + esc;
    DosSetup setup;
    setup.script = script;
    const DosRun run = runInDosBox(setup);
    EXPECT_EQ(sessionDifferences(run, runHeadless(script)), "");
}
