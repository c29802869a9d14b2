#include "console/terminal/terminfo_facts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What the entries of the terminals the shell meets most say, as read from
// the terminfo database on this machine. On Debian xterm-88color and
// xterm-16color come with ncurses-term, which scripts/packages.sh installs
// for the tests; the others with ncurses-base, which every system has.
TEST(TerminfoFacts, EntriesSayWhatTheirTerminalsHave)
{
    const struct {
        const char* term;
        ColourDepth depth;
        bool backgroundErase, eraseCharacters, repeat, columnAddress, rowAddress, alternateScreen, hideCursor,
            cursorShape;
        const char* lineDrawingOn;
    } cases[] = {
        {"xterm-256color", ColourDepth::indexed256, true, true, true, true, true, true, true, true, "\x1b(0"},
        {"xterm-88color", ColourDepth::indexed88, true, true, true, true, true, true, true, true, "\x1b(0"},
        {"xterm-16color", ColourDepth::ansi16, true, true, true, true, true, true, true, true, "\x1b(0"},
        {"xterm", ColourDepth::ansi8, true, true, true, true, true, true, true, true, "\x1b(0"},
        {"xterm-mono", ColourDepth::none, false, false, false, false, false, true, false, false, "\x0e"},
        {"linux", ColourDepth::ansi8, true, true, false, true, true, false, true, false, "\x0e"},
        {"screen-256color", ColourDepth::indexed256, false, false, false, true, true, true, true, false, "\x0e"},
        {"tmux-256color", ColourDepth::indexed256, false, false, false, true, true, true, true, true, "\x0e"},
        {"vt100", ColourDepth::none, false, false, false, false, false, false, false, false, "\x0e"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.term);
        const std::optional<TerminalCapabilities> caps = terminfoCapabilities(row.term);
        ASSERT_TRUE(caps.has_value());
        EXPECT_EQ(caps->depth, row.depth);
        EXPECT_EQ(caps->backgroundErase, row.backgroundErase);
        EXPECT_EQ(caps->eraseCharacters, row.eraseCharacters);
        EXPECT_EQ(caps->repeat, row.repeat);
        EXPECT_EQ(caps->columnAddress, row.columnAddress);
        EXPECT_EQ(caps->rowAddress, row.rowAddress);
        EXPECT_EQ(caps->alternateScreen, row.alternateScreen);
        EXPECT_EQ(caps->hideCursor, row.hideCursor);
        EXPECT_EQ(caps->cursorShape, row.cursorShape);
        EXPECT_EQ(caps->lineDrawingOn, row.lineDrawingOn);
        // Every one of them has the VT100's line drawing, moves and erases.
        EXPECT_EQ(caps->lineDrawing['q'], 'q');
        EXPECT_TRUE(caps->relativeMoves);
        EXPECT_TRUE(caps->eraseLine);
        EXPECT_TRUE(caps->eraseDisplay);
    }
}

TEST(TerminfoFacts, PaddingIsNoPartOfAString)
{
    // vt100's strings carry delays for the terminal of 1978 ("$<2>").
    const std::optional<TerminalCapabilities> caps = terminfoCapabilities("vt100");
    ASSERT_TRUE(caps.has_value());
    EXPECT_EQ(caps->lineDrawingEnable, "\x1b(B\x1b)0");
    EXPECT_EQ(caps->lineDrawingOff, "\x0f");
}

TEST(TerminfoFacts, OnlyTheScreenSwitchOfXtermsAlternateScreen)
{
    const std::optional<TerminalCapabilities> caps = terminfoCapabilities("xterm-256color");
    ASSERT_TRUE(caps.has_value());
    EXPECT_EQ(caps->enterAlternate, "\x1b[?1049h");
    EXPECT_EQ(caps->leaveAlternate, "\x1b[?1049l");
}

TEST(TerminfoFacts, ATerminalWithoutAnEntryGetsTheVt100s)
{
    for (const char* term : {"", "lcdshell-no-such-terminal", "../../etc/passwd"}) {
        SCOPED_TRACE(term);
        EXPECT_FALSE(terminfoCapabilities(term).has_value());
        const TerminalCapabilities caps = detectCapabilities(term, nullptr, true);
        EXPECT_EQ(caps.depth, ColourDepth::none);
        EXPECT_FALSE(caps.eraseCharacters);
        EXPECT_FALSE(caps.alternateScreen);
        EXPECT_FALSE(caps.hideCursor);
        EXPECT_TRUE(caps.eraseLine);
        EXPECT_TRUE(caps.eraseDisplay);
    }
}

TEST(TerminfoFacts, ColortermAsksForTwentyFourBitColour)
{
    const struct {
        const char* term;
        const char* colourTerm;
        ColourDepth depth;
    } cases[] = {
        {"xterm-256color", "truecolor", ColourDepth::direct},
        {"xterm-256color", "24bit", ColourDepth::direct},
        {"xterm", "truecolor", ColourDepth::direct},
        {"xterm-256color", nullptr, ColourDepth::indexed256},
        {"xterm-256color", "yes", ColourDepth::indexed256},
        {"xterm-16color", "", ColourDepth::ansi16},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.term) + " COLORTERM=" + (row.colourTerm != nullptr ? row.colourTerm : "unset"));
        const TerminalCapabilities caps = detectCapabilities(row.term, row.colourTerm, false);
        EXPECT_EQ(caps.depth, row.depth);
        EXPECT_FALSE(caps.utf8);
    }
}

TEST(TerminfoFacts, LocaleNamedButNotInstalledIsReadByItsName)
{
    const struct {
        const char* setLocale;  // what setlocale answered; null when it failed
        const char* codeset;
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        bool utf8;
    } cases[] = {
        {"C.UTF-8", "UTF-8", nullptr, nullptr, "C.UTF-8", true},
        {"C", "ANSI_X3.4-1968", nullptr, nullptr, "en_US.UTF-8", false},
        {nullptr, nullptr, nullptr, nullptr, "en_US.UTF-8", true},
        {nullptr, nullptr, nullptr, nullptr, "de_DE.utf8@euro", true},
        {nullptr, nullptr, nullptr, "fr_FR.ISO-8859-1", "en_US.UTF-8", false},
        {nullptr, nullptr, "ja_JP.UTF-8", "fr_FR.ISO-8859-1", nullptr, true},
        {nullptr, nullptr, "", "en_GB.UTF-8", nullptr, true},
        {nullptr, nullptr, nullptr, nullptr, "en_US", false},
        {nullptr, nullptr, nullptr, nullptr, nullptr, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.lcAll ? row.lcAll : "-") + " " + (row.lcCtype ? row.lcCtype : "-") + " " +
                     (row.lang ? row.lang : "-"));
        EXPECT_EQ(localeIsUtf8(row.setLocale, row.codeset, row.lcAll, row.lcCtype, row.lang), row.utf8);
    }
}

}  // namespace

namespace {

// The resets of the extended key modes are forms older parsers misread, so
// they go only where the entry has xterm's own mouse reports.
TEST(TerminfoFacts, ExtendedKeyResetsOnlyWhereTheEntryHasXtermsMouse)
{
    const struct {
        const char* term;
        bool xtermModes;
        bool extendedKeys;
    } cases[] = {
        {"xterm-256color", true, true},
        {"xterm", true, true},
        {"linux", true, false},
        {"screen-256color", true, false},
        {"vt100", false, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.term);
        const std::optional<TerminalCapabilities> caps = terminfoCapabilities(row.term);
        ASSERT_TRUE(caps.has_value());
        EXPECT_EQ(caps->xtermModes, row.xtermModes);
        EXPECT_EQ(caps->extendedKeys, row.extendedKeys);
    }
}

// The shell asks for the mouse where the entry has one, except on the
// Linux console, whose reports need gpm; never on a VT100.
TEST(TerminfoFacts, MouseWhereTheEntryHasItButNotOnTheLinuxConsole)
{
    const struct {
        const char* term;
        bool mouse;
        bool askMouse;
    } cases[] = {
        {"xterm-256color", true, false},
        {"xterm", true, false},
        {"screen-256color", true, false},
        {"tmux-256color", true, false},
        {"rxvt-unicode-256color", true, false},
        {"linux", false, false},
        {"linux-16color", false, false},
        {"vt100", false, false},
        {"vt220", false, false},
        {"ansi", false, true},  // no mouse key: the terminal is asked
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.term);
        const std::optional<TerminalCapabilities> caps = terminfoCapabilities(row.term);
        ASSERT_TRUE(caps.has_value());
        EXPECT_EQ(caps->mouse, row.mouse);
        EXPECT_EQ(caps->askMouse, row.askMouse);
    }
    // Without an entry the terminal may be anything: asked.
    EXPECT_FALSE(vt100Capabilities().mouse);
    EXPECT_TRUE(vt100Capabilities().askMouse);
    EXPECT_TRUE(xtermCapabilities().mouse);
    EXPECT_FALSE(xtermCapabilities().askMouse);
}

}  // namespace
