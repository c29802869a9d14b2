/*
 * Checks what the terminfo reader and the environment rules say about a terminal, by running
 * tables of terminal names, variable values and locale names through terminfoCapabilities,
 * detectCapabilities and localeIsUtf8. The first reads one entry and gives an empty optional where
 * there is none; the second yields a usable result even then and weighs COLORTERM, NO_COLOR and
 * STY on top. Entries come from the machine's own database, except for two that OwnTerminfo
 * compiles with tic and exposes through TERMINFO. That variable belongs to the whole process, so
 * the OwnTerminfo object has to outlive the lookups that need it.
 */
#include "console/terminal/terminfo_facts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <stdlib.h>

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
        // Rows are filled by position and these flags share one type, so two values swapped in a
        // row still compile. The order here must stay that of the values in the rows.
        bool backgroundErase, eraseCharacters, repeat, columnAddress, rowAddress, alternateScreen, hideCursor,
            cursorShape;
        // Two ways into line drawing: "\x1b(0" loads the line drawing set straight into G0, while
        // "\x0e" shifts to G1, which must have been loaded with that set beforehand.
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
        // An ASSERT leaves the whole test, so an entry missing from the machine also skips the
        // rows after it; going on would dereference an empty optional. The EXPECTs below let the
        // other fields and rows still report.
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
    // Puts ASCII in G0 and line drawing in G1, so that the single bytes "\x0e" and "\x0f" can then
    // switch between them. A delay left in would reach the screen as literal text.
    EXPECT_EQ(caps->lineDrawingEnable, "\x1b(B\x1b)0");
    EXPECT_EQ(caps->lineDrawingOff, "\x0f");
}

TEST(TerminfoFacts, OnlyTheScreenSwitchOfXtermsAlternateScreen)
{
    const std::optional<TerminalCapabilities> caps = terminfoCapabilities("xterm-256color");
    ASSERT_TRUE(caps.has_value());
    // An entry's string for entering the alternate screen can carry more than the switch, such as
    // saving the window title. Comparing the whole string shows that just the mode 1049 sequence
    // is kept.
    EXPECT_EQ(caps->enterAlternate, "\x1b[?1049h");
    EXPECT_EQ(caps->leaveAlternate, "\x1b[?1049l");
}

TEST(TerminfoFacts, ATerminalWithoutAnEntryGetsTheVt100s)
{
    // No name at all, a well-formed name that no entry has, and a name that reads as a path
    // leading out of the database: all three must count as having no entry.
    for (const char* term : {"", "lcdshell-no-such-terminal", "../../etc/passwd"}) {
        SCOPED_TRACE(term);
        EXPECT_FALSE(terminfoCapabilities(term).has_value());
        // The same name that gave an empty optional above must still give capabilities here: no
        // colours and none of the later extras, but the erases a VT100 has.
        const TerminalCapabilities caps = detectCapabilities(term, {}, true);
        EXPECT_EQ(caps.depth, ColourDepth::none);
        EXPECT_FALSE(caps.eraseCharacters);
        EXPECT_FALSE(caps.alternateScreen);
        EXPECT_FALSE(caps.hideCursor);
        EXPECT_TRUE(caps.eraseLine);
        EXPECT_TRUE(caps.eraseDisplay);
    }
}

// An entry of the test's own, compiled into a database of its own that
// TERMINFO points at while the test runs.
class OwnTerminfo {
public:
    explicit OwnTerminfo(const std::string& source)
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/lcdshell-terminfo-XXXXXX";
        directory_ = mkdtemp(pattern) != nullptr ? pattern : "";
        const std::string file = directory_ + "/entry.src";
        // The temporary stream is closed at the end of this statement, so the source is complete
        // on disk before tic reads it.
        std::ofstream(file) << source;
        // With -x tic keeps capabilities it does not know as extended ones; Tc and RGB need that.
        // It runs before TERMINFO is changed, so "use=" is looked up through the surroundings the
        // test was started in.
        const std::string command = "tic -x -o '" + directory_ + "' '" + file + "' 2>/dev/null";
        compiled_ = !directory_.empty() && std::system(command.c_str()) == 0;
        // Copied before setenv below, which may invalidate the pointer getenv returned.
        if (const char* old = std::getenv("TERMINFO"))
            saved_ = old;
        setenv("TERMINFO", directory_.c_str(), 1);
    }
    ~OwnTerminfo()
    {
        // An empty optional means the variable was unset, which differs from set but empty, so
        // each case is put back in its own way.
        if (saved_)
            setenv("TERMINFO", saved_->c_str(), 1);
        else
            unsetenv("TERMINFO");
        std::filesystem::remove_all(directory_);
    }
    bool compiled() const { return compiled_; }

private:
    std::string directory_;
    std::optional<std::string> saved_;
    bool compiled_ = false;
};

// COLORTERM raises a colour terminal's depth and nothing else; inside GNU
// screen it is the outer terminal's word, not screen's. NO_COLOR wins over
// both. An entry's own 24-bit flags count without COLORTERM.
TEST(TerminfoFacts, TheEnvironmentRaisesOrDropsTheColoursWithinReason)
{
    // Lives until the end of the test, so the rows below can find both names. The lines after each
    // header start with a tab because terminfo source marks continuation by leading white space.
    const OwnTerminfo own(
        "lcdshell-tc|xterm-256color with tmux's flag,\n\tTc, use=xterm-256color,\n"
        "lcdshell-rgb|xterm-256color with ncurses' flag,\n\tRGB, use=xterm-256color,\n");
    ASSERT_TRUE(own.compiled()) << "tic could not compile the test's entries";
    // Null stands for an unset variable and "" for an empty one. For example, xterm-256color with
    // NO_COLOR "1" drops to none, but with "" stays at indexed256. A COLORTERM of "yes" raises
    // nothing, and STY holds back COLORTERM but not an entry's own flag: lcdshell-tc stays direct.
    const struct {
        const char* term;
        const char* colourTerm;
        const char* noColour;
        const char* sty;
        ColourDepth depth;
    } cases[] = {
        {"xterm-256color", "truecolor", nullptr, nullptr, ColourDepth::direct},
        {"xterm-256color", "24bit", nullptr, nullptr, ColourDepth::direct},
        {"xterm", "truecolor", nullptr, nullptr, ColourDepth::direct},
        {"xterm-256color", nullptr, nullptr, nullptr, ColourDepth::indexed256},
        {"xterm-256color", "yes", nullptr, nullptr, ColourDepth::indexed256},
        {"xterm-16color", "", nullptr, nullptr, ColourDepth::ansi16},
        // No colours in the entry: COLORTERM gives none.
        {"xterm-mono", "truecolor", nullptr, nullptr, ColourDepth::none},
        {"vt100", "24bit", nullptr, nullptr, ColourDepth::none},
        {"lcdshell-no-such-terminal", "truecolor", nullptr, nullptr, ColourDepth::none},
        // Inside GNU screen, by its TERM or by STY.
        {"screen-256color", "truecolor", nullptr, nullptr, ColourDepth::indexed256},
        {"screen", "truecolor", nullptr, nullptr, ColourDepth::ansi8},
        {"xterm-256color", "truecolor", nullptr, "1234.pts-0.host", ColourDepth::indexed256},
        {"tmux-256color", "truecolor", nullptr, nullptr, ColourDepth::direct},
        // The entry's own flags.
        {"lcdshell-tc", nullptr, nullptr, nullptr, ColourDepth::direct},
        {"lcdshell-rgb", nullptr, nullptr, nullptr, ColourDepth::direct},
        {"lcdshell-tc", nullptr, nullptr, "1234.pts-0.host", ColourDepth::direct},
        // NO_COLOR set and not empty: no colours, whatever else says.
        {"xterm-256color", nullptr, "1", nullptr, ColourDepth::none},
        {"xterm-256color", "truecolor", "yes", nullptr, ColourDepth::none},
        {"lcdshell-tc", nullptr, "1", nullptr, ColourDepth::none},
        {"xterm-256color", nullptr, "", nullptr, ColourDepth::indexed256},
    };
    // Keeps null and empty apart in the failure message, and never builds a string from a null
    // pointer.
    const auto shown = [](const char* value) { return value != nullptr ? '"' + std::string(value) + '"' : "unset"; };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.term) + " COLORTERM=" + shown(row.colourTerm) + " NO_COLOR=" +
                     shown(row.noColour) + " STY=" + shown(row.sty));
        const TerminalCapabilities caps = detectCapabilities(row.term, {row.colourTerm, row.noColour, row.sty}, false);
        EXPECT_EQ(caps.depth, row.depth);
        EXPECT_FALSE(caps.utf8);
    }
}

TEST(TerminfoFacts, LocaleNamedButNotInstalledIsReadByItsName)
{
    // Where setlocale succeeded its codeset decides, so "C" with an ASCII codeset is false
    // although LANG names UTF-8. Where it failed, the first non-empty of LC_ALL, LC_CTYPE and LANG
    // decides alone: LC_CTYPE "fr_FR.ISO-8859-1" beats a UTF-8 LANG. The spelling "utf8" and a
    // trailing "@euro" are accepted, but "en_US" without a codeset is not.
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
    // The two flags are separate: linux and screen-256color take the xterm modes without the
    // extended key resets, and vt100 takes neither.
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

}  // namespace
