#include "console/posix/terminal_signals.h"

#include <gtest/gtest.h>

#include <string>

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The restore a handler does, on a pseudo-terminal of the test's own: the
// shell's end is the slave, and the master reads what it was sent.
class TerminalRestore : public testing::Test {
public:
    void SetUp() override
    {
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(tcgetattr(slave, &found), 0);
        terminalSignals::keepRestore(slave, slave, found, "<restore>", "<restore with shape>");
    }
    void TearDown() override
    {
        close(master);
        close(slave);
    }

    void makeRaw()
    {
        termios raw = found;
        cfmakeraw(&raw);
        ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
    }

    bool hasModesFound() const
    {
        termios now{};
        tcgetattr(slave, &now);
        return now.c_iflag == found.c_iflag && now.c_oflag == found.c_oflag && now.c_lflag == found.c_lflag;
    }

    // What reached the terminal since the last call: the test writes a
    // marker after it and reads up to the marker, so nothing is waited for
    // that never comes.
    std::string sent()
    {
        const char marker = '\x01';
        EXPECT_EQ(write(slave, &marker, 1), 1);
        std::string text;
        for (;;) {
            pollfd ready{master, POLLIN, 0};
            if (poll(&ready, 1, 10000) != 1) {
                ADD_FAILURE() << "the marker never came";
                return text;
            }
            char byte = 0;
            if (read(master, &byte, 1) != 1 || byte == marker)
                return text;
            text += byte;
        }
    }

    int master = -1;
    int slave = -1;
    termios found{};
};

TEST_F(TerminalRestore, PutsBackWhatWasTakenOnce)
{
    const struct {
        const char* name;
        bool screenTaken;
        bool bannerLeft;  // endProcess left the screen itself
        bool shapeChanged;
        const char* text;
    } cases[] = {
        {"screen and modes", true, false, false, "<restore>"},
        {"modes only, as before the first frame", false, false, false, ""},
        {"modes only, the banner left in place", true, true, false, ""},
        // Last: a changed shape stays changed for the rest of the run.
        {"after the cursor's shape changed", true, false, true, "<restore with shape>"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        makeRaw();
        terminalSignals::noteModesTaken();
        if (row.screenTaken)
            terminalSignals::noteScreenTaken();
        if (row.bannerLeft)
            terminalSignals::noteScreenLeft();
        if (row.shapeChanged)
            terminalSignals::noteCursorShapeChanged();

        terminalSignals::restoreTerminal();
        EXPECT_EQ(sent(), row.text);
        EXPECT_TRUE(hasModesFound());

        // The second time nothing is taken: no text, and modes set since
        // stay as they are.
        makeRaw();
        terminalSignals::restoreTerminal();
        EXPECT_EQ(sent(), "");
        EXPECT_FALSE(hasModesFound());
    }
}

}  // namespace
