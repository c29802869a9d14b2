#include "console/posix/terminfo_facts.h"

#include "console/vt/terminal_presenter.h"
#include "support/scratch_directory.h"
#include "support/terminfo_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <stdlib.h>
#include <sys/stat.h>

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
        ASSERT_TRUE(caps.has_value()) << missingEntryNote(row.term);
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
    ASSERT_TRUE(caps.has_value()) << missingEntryNote("vt100");
    EXPECT_EQ(caps->lineDrawingEnable, "\x1b(B\x1b)0");
    EXPECT_EQ(caps->lineDrawingOff, "\x0f");
}

TEST(TerminfoFacts, OnlyTheScreenSwitchOfXtermsAlternateScreen)
{
    const std::optional<TerminalCapabilities> caps = terminfoCapabilities("xterm-256color");
    ASSERT_TRUE(caps.has_value()) << missingEntryNote("xterm-256color");
    EXPECT_EQ(caps->enterAlternate, "\x1b[?1049h");
    EXPECT_EQ(caps->leaveAlternate, "\x1b[?1049l");
}

TEST(TerminfoFacts, ATerminalWithoutAnEntryGetsTheVt100s)
{
    for (const char* term : {"", "lcdshell-no-such-terminal", "../../etc/passwd"}) {
        SCOPED_TRACE(term);
        EXPECT_FALSE(terminfoCapabilities(term).has_value());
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
        const std::string file = directory_.path() + "/entry.src";
        std::ofstream(file) << source;
        const std::string command = "tic -x -o '" + directory_.path() + "' '" + file + "' 2>/dev/null";
        compiled_ = !directory_.path().empty() && std::system(command.c_str()) == 0;
        if (const char* old = std::getenv("TERMINFO"))
            saved_ = old;
        setenv("TERMINFO", directory_.path().c_str(), 1);
    }
    ~OwnTerminfo()
    {
        if (saved_)
            setenv("TERMINFO", saved_->c_str(), 1);
        else
            unsetenv("TERMINFO");
    }
    bool compiled() const { return compiled_; }

private:
    ScratchDirectory directory_{"lcdshell-terminfo"};
    std::optional<std::string> saved_;
    bool compiled_ = false;
};

// COLORTERM raises a colour terminal's depth and nothing else; inside GNU
// screen it is the outer terminal's word, not screen's. NO_COLOR wins over
// both. An entry's own 24-bit flags count without COLORTERM.
TEST(TerminfoFacts, TheEnvironmentRaisesOrDropsTheColoursWithinReason)
{
    const OwnTerminfo own(
        "lcdshell-tc|xterm-256color with tmux's flag,\n\tTc, use=xterm-256color,\n"
        "lcdshell-rgb|xterm-256color with ncurses' flag,\n\tRGB, use=xterm-256color,\n");
    ASSERT_TRUE(own.compiled()) << "tic could not compile the test's entries";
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
    const auto shown = [](const char* value) { return value != nullptr ? '"' + std::string(value) + '"' : "unset"; };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.term) + " COLORTERM=" + shown(row.colourTerm) +
                     " NO_COLOR=" + shown(row.noColour) + " STY=" + shown(row.sty));
        const TerminalCapabilities caps = detectCapabilities(row.term, {row.colourTerm, row.noColour, row.sty}, false);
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

// The name the C library would take decides where it says its codeset; a
// name without one is left to the installed locale.
TEST(TerminfoFacts, LocaleNameSaysUtf8WhereItNamesItsCodeset)
{
    const struct {
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        std::optional<bool> utf8;
    } cases[] = {
        {nullptr, nullptr, "C.UTF-8", true},
        {nullptr, nullptr, "en_US.utf8", true},
        {nullptr, nullptr, "de_DE.UTF-8@euro", true},
        {nullptr, nullptr, "fr_FR.ISO-8859-1", false},
        {nullptr, nullptr, "C", false},
        {nullptr, nullptr, "POSIX", false},
        {nullptr, nullptr, nullptr, false},
        {"", "", "", false},
        {nullptr, nullptr, "en_US", std::nullopt},
        {nullptr, nullptr, "de_DE@euro", std::nullopt},
        // LC_ALL before LC_CTYPE before LANG; an empty one is not set.
        {"C", "en_US.UTF-8", "en_US.UTF-8", false},
        {"ja_JP.UTF-8", "C", "C", true},
        {"", "en_GB.UTF-8", "C", true},
        {nullptr, "en_US", "C.UTF-8", std::nullopt},
        {"", "", "pl_PL.UTF-8", true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.lcAll ? row.lcAll : "-") + " " + (row.lcCtype ? row.lcCtype : "-") + " " +
                     (row.lang ? row.lang : "-"));
        EXPECT_EQ(localeNamesUtf8(row.lcAll, row.lcCtype, row.lang), row.utf8);
    }
}

}  // namespace

namespace {

// The resets of the extended key modes are forms older parsers misread, so
// they go only to xterm and the terminals that follow it (kitty among them,
// whose entry has the older mouse key), as do its other resets.
TEST(TerminfoFacts, ExtendedKeyResetsOnlyWhereTheTerminalIsXtermLike)
{
    // kitty's entry as the test's own (Debian ships it apart, in
    // kitty-terminfo), with its names and its older mouse key, and found by
    // another name too: its first name counts, not its description.
    TerminfoDirectory database;
    const std::string kittyNames = "xterm-kitty|KovIdTTY";
    ASSERT_TRUE(database.addEntry("xterm-kitty", "xterm-256color", {{"kmous", "\x1b[M"}}, kittyNames));
    ASSERT_TRUE(database.addEntry("kitty-by-another-name", "xterm-256color", {{"kmous", "\x1b[M"}}, kittyNames));
    const ScopedVariable terminfo("TERMINFO", database.path().c_str());
    // clang-format off
    const struct {
        const char* term;
        bool xtermModes;
        bool extendedKeys;
    } cases[] = {
        {"xterm-256color", true, true},
        {"xterm", true, true},
        {"xterm-kitty", true, true},
        {"linux", true, false},
        {"screen-256color", true, false},
        {"tmux-256color", true, false},
        {"vt100", false, false},
    };
    // clang-format on
    for (const auto& row : cases) {
        SCOPED_TRACE(row.term);
        const std::optional<TerminalCapabilities> caps = terminfoCapabilities(row.term);
        ASSERT_TRUE(caps.has_value()) << missingEntryNote(row.term);
        EXPECT_EQ(caps->xtermModes, row.xtermModes);
        EXPECT_EQ(caps->extendedKeys, row.extendedKeys);
        EXPECT_EQ(caps->xtermLike, row.extendedKeys);
    }
    const std::optional<TerminalCapabilities> kitty = terminfoCapabilities("kitty-by-another-name");
    ASSERT_TRUE(kitty.has_value()) << missingEntryNote("kitty-by-another-name");
    EXPECT_TRUE(kitty->xtermLike);
    EXPECT_TRUE(kitty->extendedKeys);
}

// Every frame moves with CUP; a terminal addressed another way (the VT52's
// ESC Y) is no terminal the shell can draw on.
TEST(TerminfoFacts, CursorAddressingInTheAnsiFormOnly)
{
    const struct {
        const char* term;
        bool addressing;
    } cases[] = {{"xterm-256color", true}, {"linux", true}, {"vt100", true}, {"vt52", false}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.term);
        const std::optional<TerminalCapabilities> caps = terminfoCapabilities(row.term);
        ASSERT_TRUE(caps.has_value()) << missingEntryNote(row.term);
        EXPECT_EQ(caps->cursorAddressing, row.addressing);
    }
    EXPECT_TRUE(vt100Capabilities().cursorAddressing);
}

// linux-16color sends bright ink as bold and bright paper as blink; the
// xterm entries send SGR 90-97 and 100-107.
TEST(TerminfoFacts, SixteenColoursAsTheEntrySendsThem)
{
    // clang-format off
    const struct {
        const char* term;
        int colour;
        const char* ink;
        const char* paper;
    } cases[] = {
        {"linux-16color", 1, "31;22", "41;25"},
        {"linux-16color", 9, "31;1", "41;5"},
        {"linux-16color", 15, "37;1", "47;5"},
        {"xterm-16color", 9, "91", "101"},
        {"xterm-16color", 4, "34", "44"},
    };
    // clang-format on
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.term) + " colour " + std::to_string(row.colour));
        const std::optional<TerminalCapabilities> caps = terminfoCapabilities(row.term);
        ASSERT_TRUE(caps.has_value()) << missingEntryNote(row.term);
        EXPECT_EQ(caps->ink[static_cast<std::size_t>(row.colour)], row.ink);
        EXPECT_EQ(caps->paper[static_cast<std::size_t>(row.colour)], row.paper);
    }
}

// An entry is a file anyone can put under TERMINFO: whatever it holds, the
// shell starts on the VT100's set and says why in one line.
TEST(TerminfoFacts, HostileEntriesGiveTheVt100sWithAComplaint)
{
    TerminfoDirectory database;
    const std::string longString = "\x1b[?1049l" + std::string(600, 'x');
    const struct {
        const char* name;
        std::function<void(TerminfoDirectory&, const std::string&)> make;
    } cases[] = {
        {"a restore string over 512 bytes",
         [&](TerminfoDirectory& d, const std::string& n) {
             d.addEntry(n, "xterm-256color", {{"rmcup", longString}});
         }},
        {"a long line-drawing switch",
         [&](TerminfoDirectory& d, const std::string& n) {
             d.addEntry(n, "vt100", {{"enacs", longString}});
         }},
        {"a FIFO", [](TerminfoDirectory& d, const std::string& n) { d.addFifo(n); }},
        {"a link to /dev/zero", [](TerminfoDirectory& d, const std::string& n) { d.addLink(n, "/dev/zero"); }},
        {"a directory", [](TerminfoDirectory& d, const std::string& n) { mkdir(d.placeOf(n).c_str(), 0755); }},
        {"a file of a megabyte",
         [](TerminfoDirectory& d, const std::string& n) { d.addFile(n, std::string(1 << 20, '\x1a')); }},
        {"not an entry", [](TerminfoDirectory& d, const std::string& n) { d.addFile(n, "hello, world\n"); }},
    };
    int number = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string name = "hostile-" + std::to_string(++number);
        row.make(database, name);
        const ScopedVariable terminfo("TERMINFO", database.path().c_str());
        for (bool utf8 : {true, false}) {
            std::string complaint;
            const TerminalCapabilities caps = detectCapabilities(name, {}, utf8, &complaint);
            EXPECT_NE(complaint.find(name), std::string::npos) << complaint;
            EXPECT_EQ(complaint.find('\n'), std::string::npos) << complaint;
            EXPECT_EQ(caps.depth, ColourDepth::none);
            EXPECT_FALSE(caps.alternateScreen);
            EXPECT_EQ(caps.lineDrawingOn, "\x0e");
            EXPECT_EQ(caps.lineDrawing['q'], 'q');
            TerminalPresenter presenter(caps);
            EXPECT_FALSE(presenter.frame(TextScreen()).empty());
            EXPECT_LE(presenter.restoreText(true).size(), 512u);
        }
    }
    // An entry that is fine is taken without a word.
    std::string complaint;
    EXPECT_EQ(detectCapabilities("xterm-256color", {}, false, &complaint).depth, ColourDepth::indexed256);
    EXPECT_EQ(complaint, "");
}

// Colour strings that divide by zero are read as strings of no colour, and
// the shell starts: expanded by unibi_run, they stopped it with SIGFPE.
TEST(TerminfoFacts, ColourStringsThatDivideByZeroGiveNoColour)
{
    TerminfoDirectory database;
    ASSERT_TRUE(database.addEntry("divides-by-zero", "xterm-256color",
                                  {{"setaf", "\\E[%p1%{0}%/%dm"}, {"setab", "\\E[%p1%{0}%m%dm"}}));
    const ScopedVariable terminfo("TERMINFO", database.path().c_str());
    std::string complaint;
    const TerminalCapabilities caps = detectCapabilities("divides-by-zero", {}, true, &complaint);
    EXPECT_EQ(complaint, "");
    EXPECT_EQ(caps.depth, ColourDepth::indexed256);
    for (std::size_t colour = 0; colour < caps.ink.size(); ++colour) {
        SCOPED_TRACE(colour);
        EXPECT_EQ(caps.ink[colour], "");
        EXPECT_EQ(caps.paper[colour], "");
    }
    TerminalPresenter presenter(caps);
    EXPECT_FALSE(presenter.frame(TextScreen()).empty());
}

// Line drawing onto a control character would act on the terminal rather
// than draw: those letters go without line drawing, the rest of the entry
// is taken as it is (the ansi entry maps arrows onto ^P, ^Q and ^X).
TEST(TerminfoFacts, LineDrawingOntoControlCharactersIsLeftOut)
{
    TerminfoDirectory database;
    ASSERT_TRUE(database.addEntry("acsc-onto-esc", "xterm-256color", {{"acsc", "qq``x\x1b"}}));
    ASSERT_TRUE(database.addEntry("acsc-onto-controls", "vt100", {{"acsc", "q\x01x\x7fll"}}));
    const ScopedVariable terminfo("TERMINFO", database.path().c_str());
    const struct {
        const char* term;
        ColourDepth depth;
        char kept;  // a letter whose target is printable
        char left;  // one whose target was a control character
    } cases[] = {
        {"acsc-onto-esc", ColourDepth::indexed256, 'q', 'x'},
        {"acsc-onto-controls", ColourDepth::none, 'l', 'q'},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.term);
        std::string complaint;
        const TerminalCapabilities caps = detectCapabilities(row.term, {}, false, &complaint);
        EXPECT_EQ(complaint, "");
        EXPECT_EQ(caps.depth, row.depth);
        EXPECT_EQ(caps.lineDrawing[static_cast<unsigned char>(row.kept)], row.kept);
        EXPECT_EQ(caps.lineDrawing[static_cast<unsigned char>(row.left)], 0);
        TerminalPresenter presenter(caps);
        const std::string frame = presenter.frame(TextScreen());
        EXPECT_FALSE(frame.empty());
    }
    const std::optional<TerminalCapabilities> ansi = terminfoCapabilities("ansi");
    ASSERT_TRUE(ansi.has_value()) << missingEntryNote("ansi");
    for (unsigned char target : ansi->lineDrawing)
        EXPECT_TRUE(target == 0 || (target >= 0x20 && target != 0x7f)) << int(target);
}

// Every string of an entry that goes into the restore text has a bound, so
// that the text a signal handler writes fits the room kept for it.
TEST(TerminfoFacts, TheLongestEntryStringsStillFitTheRestoreText)
{
    TerminfoDirectory database;
    const std::string longest(longestEntryString, 'x');
    std::map<std::string, std::optional<std::string>> strings;
    for (const char* name : {"rmcup", "smcup", "enacs", "smacs", "rmacs", "smam", "oc"})
        strings[name] = "\x1b" + longest.substr(1);
    ASSERT_TRUE(database.addEntry("longest-strings", "xterm-256color", strings));
    const ScopedVariable terminfo("TERMINFO", database.path().c_str());
    std::string complaint;
    const TerminalCapabilities caps = detectCapabilities("longest-strings", {}, false, &complaint);
    EXPECT_EQ(complaint, "");
    EXPECT_TRUE(caps.alternateScreen);
    TerminalPresenter presenter(caps);
    EXPECT_LE(presenter.restoreText(true).size(), 512u);
}

}  // namespace

// The shell asks for the mouse where the entry has one, except on the
// Linux console, whose reports need gpm; never on a VT100. Which terminal
// it is comes from the entry's own name, not from TERM, which may be any
// other name for it.
TEST(TerminfoFacts, MouseWhereTheEntryHasItButNotOnTheLinuxConsole)
{
    TerminfoDirectory database;
    ASSERT_TRUE(database.addAlias("console-alias", "linux"));
    ASSERT_TRUE(database.addAlias("dec-alias", "vt220"));
    const ScopedVariable terminfo("TERMINFO", database.path().c_str());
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
        {"console-alias", false, false},
        {"dec-alias", false, false},
        {"ansi", false, true},  // no mouse key: the terminal is asked
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.term);
        const std::optional<TerminalCapabilities> caps = terminfoCapabilities(row.term);
        ASSERT_TRUE(caps.has_value()) << missingEntryNote(row.term);
        EXPECT_EQ(caps->mouse, row.mouse);
        EXPECT_EQ(caps->askMouse, row.askMouse);
    }
    // Without an entry the terminal may be anything: asked.
    EXPECT_FALSE(vt100Capabilities().mouse);
    EXPECT_TRUE(vt100Capabilities().askMouse);
    EXPECT_TRUE(xtermCapabilities().mouse);
    EXPECT_FALSE(xtermCapabilities().askMouse);
}
