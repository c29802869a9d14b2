// The Windows programs of a cross build, run under Wine in a pseudo-terminal:
// Wine's console shows the shell's console on the terminal, which libvterm
// reads as the other end-to-end tests read the Linux shell. Under Wine the
// shell draws through the console's cell API, in its 16 colours, so the
// emulator's palette is set to the VGA's colours.

#include "console/posix/terminfo_facts.h"
#include "e2e/wine/wine_paths.h"
#include "support/menu_walks.h"
#include "support/picture.h"
#include "support/screen_waits.h"
#include "support/shell_session.h"

#include "console/model/text_screen.h"
#include "console/model/vga_palette.h"
#include "core/main_menu.h"
#include "lcd_simulator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <vterm_keycodes.h>

namespace {

// Wine sends the console's usual colours, light grey on black, as the
// terminal's default ones.
void vgaPalette(VtermScreen& terminal)
{
    terminal.useVgaTextColours(true);
    terminal.setDefaultColours(vga::paletteColour(7), vga::paletteColour(0));
}

// The console as Wine shows it: its 16 colours, its glyphs in UTF-8.
TerminalCapabilities wineConsole()
{
    TerminalCapabilities capabilities = xtermCapabilities();
    capabilities.depth = ColourDepth::ansi16;
    capabilities.utf8 = true;
    return capabilities;
}

// Wine in its prefix of the cross build, with `path` searched before its own
// PATH, in order; the log and state of lcd.exe in `scratch`.
PtyOptions underWine(const ScratchDirectory& scratch, const std::vector<std::string>& path)
{
    std::string winePath;
    for (const std::string& directory : path)
        winePath += (winePath.empty() ? "" : ";") + windowsPath(directory);
    PtyOptions options;
    options.setUpScreen = vgaPalette;
    options.environment["WINEPREFIX"] = programs + "/wine-prefix";
    options.environment["WINEDEBUG"] = "-all";
    options.environment["WINEPATH"] = winePath;
    options.environment["LCD_LOG"] = windowsPath(scratch.path() + "/log");
    options.environment["LCD_STATE"] = windowsPath(scratch.path() + "/state");
    return options;
}

std::unique_ptr<PtySession> startUnderWine(const ScratchDirectory& scratch, const std::vector<std::string>& path)
{
    return std::make_unique<PtySession>(std::vector<std::string>{"wine", programs + "/lcdshell.exe"},
                                        underWine(scratch, path));
}

// The same shell, started by a Windows program that then reports how the
// console came back; `probeOptions` go to the probe (see
// console_probe.cpp), `arguments` to the shell.
std::unique_ptr<PtySession> startWithConsoleProbe(const ScratchDirectory& scratch,
                                                  const std::vector<std::string>& probeOptions = {},
                                                  const std::vector<std::string>& arguments = {})
{
    std::vector<std::string> argv{"wine", programs + "/tests/console_probe.exe"};
    argv.insert(argv.end(), probeOptions.begin(), probeOptions.end());
    argv.push_back(windowsPath(programs + "/lcdshell.exe"));
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return std::make_unique<PtySession>(argv, underWine(scratch, {programs}));
}

// Waits for the probe's report of a shell that has ended with status 0.
void expectProbeReport(PtySession& session, std::string_view whileRunning)
{
    ASSERT_TRUE(session.waitFor([](const VtermScreen& shown) { return showsText(shown, "exit status"); },
                                "the probe's report"));
    EXPECT_TRUE(session.waitFor([](const VtermScreen& shown) { return showsText(shown, "console as before"); },
                                "the console as before"));
    EXPECT_TRUE(showsText(session.screen(), "exit status 0"));
    EXPECT_TRUE(showsText(session.screen(), whileRunning)) << session.screen().picture(1, 25);
    expectExitStatus(session.waitExit(), 0);
    EXPECT_TRUE(session.waitJobGone());
}

bool showsMainScreen(PtySession& session, int selection, std::string_view what)
{
    return waitForPicture(session, mainScreen(selection), wineConsole(), what);
}

bool openItem(PtySession& session, int item)
{
    pressKeys(session, VTERM_KEY_DOWN, item - 1);
    if (!showsMainScreen(session, item, "the item highlighted"))
        return false;
    session.pressKey(VTERM_KEY_ENTER);
    return true;
}

// Wine's console, conhost.exe, runs in the shell's process group and puts
// the terminal's modes back only as it ends, after the shell: what the
// terminal is left with is known once the whole job is gone.
void leaveWithEsc(PtySession& session)
{
    session.pressKey(VTERM_KEY_ESCAPE);
    expectExitStatus(session.waitExit(), 0);
    EXPECT_TRUE(session.waitJobGone());
}

// Presses the keys of a menu walk in the console.
void press(PtySession& session, const std::vector<int>& keys)
{
    for (int key : keys)
        session.pressKey(key);
}

std::string logged(const ScratchDirectory& scratch)
{
    const std::string path = scratch.path() + "/log";
    return std::filesystem::exists(path) ? readFile(path) : std::string();
}

std::string withoutSpaces(std::string_view text)
{
    std::string kept;
    for (char c : text)
        if (c != ' ' && c != '\n')
            kept += c;
    return kept;
}

}  // namespace

TEST(WineConsole, ShowsTheMainScreenAndEscLeavesWithStatusZero)
{
    ScratchDirectory scratch;
    auto session = startUnderWine(scratch, {programs});
    ASSERT_TRUE(showsMainScreen(*session, 1, "the main screen"));
    pressKeys(*session, VTERM_KEY_DOWN, 2);
    ASSERT_TRUE(showsMainScreen(*session, 3, "LCD Border highlighted"));
    leaveWithEsc(*session);
    EXPECT_TRUE(showsText(session->screen(), "Returning to OS..."));
    EXPECT_TRUE(sameModes(session->terminalModes(), session->initialModes()))
        << "now:    " << describeModes(session->terminalModes()) << '\n'
        << "before: " << describeModes(session->initialModes());
    EXPECT_TRUE(logged(scratch).empty());
}

TEST(WineConsole, APanelRunsLcdExeWithItsArgumentsInOrder)
{
    ScratchDirectory scratch;
    auto session = startUnderWine(scratch, {programs});
    ASSERT_TRUE(showsMainScreen(*session, 1, "the main screen"));
    ASSERT_TRUE(openItem(*session, 3));  // LCD Border
    ASSERT_TRUE(session->waitFor([](const VtermScreen& shown) { return showsText(shown, "LCD Border OFF"); },
                                 "the LCD Border panel"));
    session->pressKey(VTERM_KEY_DOWN);
    session->pressKey(VTERM_KEY_ENTER);
    ASSERT_TRUE(showsMainScreen(*session, 1, "the main screen after the panel"));
    EXPECT_TRUE(waitUntil([&] { return countOf(logged(scratch), "\n") == 3; }, "three runs of lcd.exe"));
    EXPECT_EQ(logged(scratch), logLine({"display", "lcd"}) + logLine({"lcdborder", "off"}) +
                                   logLine({"display", "simul"}));
    leaveWithEsc(*session);
}

// The console's mouse events: two notches of the wheel, a click that
// highlights item 2 and one that opens it. QuickEdit, on before, is off
// while the shell runs and on again after.
TEST(WineConsole, MouseEventsChooseAndQuickEditComesBack)
{
    ScratchDirectory scratch;
    auto session = startWithConsoleProbe(scratch, {"--quick-edit", "--wheel-down", "12,30", "--wheel-down", "12,30",
                                                   "--click", "8,20", "--click", "8,20"});
    ASSERT_TRUE(session->waitFor([](const VtermScreen& shown) { return showsText(shown, "Center align LCD"); },
                                 "the Panel Position panel"));
    session->pressKey(VTERM_KEY_DOWN);
    session->pressKey(VTERM_KEY_ENTER);
    ASSERT_TRUE(showsMainScreen(*session, 1, "the main screen after the panel"));
    EXPECT_TRUE(waitUntil([&] { return countOf(logged(scratch), "\n") == 3; }, "three runs of lcd.exe"));
    EXPECT_EQ(logged(scratch),
              logLine({"display", "lcd"}) + logLine({"position", "top"}) + logLine({"display", "simul"}));
    session->pressKey(VTERM_KEY_ESCAPE);
    expectProbeReport(*session, "while it ran: quick edit off, mouse input on");
}

TEST(WineConsole, NoMouseKeepsTheConsolesModes)
{
    ScratchDirectory scratch;
    auto session = startWithConsoleProbe(scratch, {"--quick-edit"}, {"--no-mouse"});
    ASSERT_TRUE(showsMainScreen(*session, 1, "the main screen"));
    session->pressKey(VTERM_KEY_DOWN);
    ASSERT_TRUE(showsMainScreen(*session, 2, "item 2 by its key"));
    session->pressKey(VTERM_KEY_ESCAPE);
    expectProbeReport(*session, "while it ran: quick edit kept, mouse input off");
}

// Ctrl-L paints the cells anew after another program wrote over them.
TEST(WineConsole, CtrlLPaintsTheScreenAnew)
{
    ScratchDirectory scratch;
    auto session = startWithConsoleProbe(scratch, {"--scribble"});
    ASSERT_TRUE(session->waitFor([](const VtermScreen& shown) { return showsText(shown, "message from root"); },
                                 "the picture written over"));
    session->write("\x0C");
    EXPECT_TRUE(showsMainScreen(*session, 1, "the main screen painted anew"));
    session->pressKey(VTERM_KEY_DOWN);
    EXPECT_TRUE(showsMainScreen(*session, 2, "item 2, the selection kept"));
    session->pressKey(VTERM_KEY_ESCAPE);
    expectProbeReport(*session, "while it ran: quick edit");
}

TEST(WineConsole, ATypedValueReachesLcdExeAsOneLiteralArgument)
{
    const char* const values[] = {
        "5\" & calc & \"",
        "%PATH% ^| x",
        "a \\\" b\\",
    };
    for (const char* value : values) {
        SCOPED_TRACE(value);
        ScratchDirectory scratch;
        auto session = startUnderWine(scratch, {programs});
        ASSERT_TRUE(showsMainScreen(*session, 1, "the main screen"));
        ASSERT_TRUE(openItem(*session, 6));  // Blink Rate
        ASSERT_TRUE(session->waitFor([](const VtermScreen& shown) { return shown.picture(14, 14) == "?"; },
                                     "the value prompt"));
        session->write(value);
        session->write("\r");
        EXPECT_TRUE(waitUntil([&] { return !logged(scratch).empty(); }, "lcd.exe run"));
        EXPECT_EQ(logged(scratch), logLine({"blinkrate", value}));
        ASSERT_TRUE(showsMainScreen(*session, 1, "the main screen after the value"));
        leaveWithEsc(*session);
    }
}

TEST(WineConsole, AUtilityThatCannotRunIsNamedInOneLineAndTheShellCarriesOn)
{
    const struct {
        const char* name;
        const char* file;  // in a directory before lcd.exe's on PATH; none when null
        std::string text;
        const char* message;
        // Under the exit banner: the end of the summary's line.
        const char* told;
    } cases[] = {
        {"a command script", "lcd.cmd", "@echo off\r\necho ran> \"MARKER\"\r\n", "lcd.cmd: not run",
         "lcd.cmd was not run, as cmd.exe would read the values as commands; 1 command was not run"},
        {"a batch file", "lcd.bat", "@echo off\r\necho ran> \"MARKER\"\r\n", "lcd.bat: not run",
         "lcd.bat was not run, as cmd.exe would read the values as commands; 1 command was not run"},
        {"a file that is no program", "lcd.exe", "not a program\r\n", "lcd.exe: cannot execute",
         "lcd.exe is not a program this system can run; 1 command was not run"},
        {"no lcd at all", nullptr, "", "lcdshell: lcd: not found",
         "lcdshell: lcd was not found on PATH; 1 command was not run: put the simulator's folder first on PATH."},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ScratchDirectory scratch;
        const std::string first = scratch.path() + "/first";
        std::filesystem::create_directory(first);
        const std::string marker = scratch.path() + "/script-ran";
        std::vector<std::string> path = {first};
        if (row.file != nullptr) {
            std::string text = row.text;
            if (const std::size_t at = text.find("MARKER"); at != std::string::npos)
                text.replace(at, 6, windowsPath(marker));
            std::ofstream(first + "/" + row.file) << text;
            path.push_back(programs);
        }
        auto session = startUnderWine(scratch, path);
        ASSERT_TRUE(showsMainScreen(*session, 1, "the main screen"));
        ASSERT_TRUE(openItem(*session, 8));  // Switch Display
        ASSERT_TRUE(session->waitFor([](const VtermScreen& shown) { return showsText(shown, "Simultaneous"); },
                                     "the Switch Display panel"));
        const std::size_t before = session->received();
        session->pressKey(VTERM_KEY_ENTER);
        ASSERT_TRUE(session->waitFor(
            [&](const VtermScreen&) { return session->transcript().find(row.message, before) != std::string::npos; },
            "the message"));
        ASSERT_TRUE(showsMainScreen(*session, 1, "the main screen afterwards"));
        leaveWithEsc(*session);
        session->waitQuiet(settled);
        // Wider than the console, so it wraps: compared without spaces and
        // row ends.
        const std::string shown = withoutSpaces(session->screen().picture(1, session->screen().rows()));
        const std::size_t banner = shown.rfind(withoutSpaces("Returning to OS..."));
        ASSERT_NE(banner, std::string::npos) << shown;
        EXPECT_NE(shown.find(withoutSpaces(row.told), banner), std::string::npos) << shown;
        EXPECT_FALSE(std::filesystem::exists(marker));
        EXPECT_TRUE(logged(scratch).empty()) << "lcd.exe ran after the first lcd found could not";
    }
}

// The notice of a console too small for the picture names Ctrl-C, which
// leaves with the banner; other keys do nothing there.
TEST(WineConsole, CtrlCLeavesFromTheTooSmallNotice)
{
    ScratchDirectory scratch;
    PtyOptions options = underWine(scratch, {programs});
    options.rows = 20;
    options.columns = 60;
    PtySession session({"wine", programs + "/lcdshell.exe"}, options);
    ASSERT_TRUE(session.waitFor([](const VtermScreen& shown) { return showsText(shown, "lcdshell needs"); },
                                "the notice that the console is too small"));
    EXPECT_TRUE(showsText(session.screen(), "Ctrl-C leaves; other keys do nothing until it is larger."));
    session.pressKey(VTERM_KEY_ENTER);
    session.write("x");
    session.write("\x03");
    expectExitStatus(session.waitExit(), 0);
    session.waitQuiet(settled);
    EXPECT_TRUE(showsText(session.screen(), "Returning to OS..."));
    EXPECT_TRUE(logged(scratch).empty());
}

TEST(WineConsole, CtrlCAtAPromptIsAKeyThatStopsWithBreak)
{
    ScratchDirectory scratch;
    auto session = startUnderWine(scratch, {programs});
    ASSERT_TRUE(showsMainScreen(*session, 1, "the main screen"));
    ASSERT_TRUE(openItem(*session, 7));  // Color Summing
    ASSERT_TRUE(session->waitFor([](const VtermScreen& shown) { return shown.picture(14, 14) == "?"; },
                                 "the value prompt"));
    session->write("4");
    ASSERT_TRUE(session->waitFor([](const VtermScreen& shown) { return showsText(shown, "? 4"); }, "the 4 typed"));
    session->write("\x03");
    ASSERT_TRUE(session->waitFor(
        [](const VtermScreen& shown) {
            return showsText(shown, "? 4*Break*") && showsText(shown, "Hit any key to return to system");
        },
        "the stop"));
    session->write("x");
    expectExitStatus(session->waitExit(), 0);
    EXPECT_TRUE(logged(scratch).empty());
}

TEST(WineConsole, EveryWayOutGivesTheConsoleBackAsItWas)
{
    const struct {
        const char* name;
        std::function<bool(PtySession&)> leave;
    } ways[] = {
        {"Esc in the menu",
         [](PtySession& session) {
             session.pressKey(VTERM_KEY_ESCAPE);
             return true;
         }},
        {"Exit to DOS", [](PtySession& session) { return openItem(session, MainMenu::exitItem); }},
        {"a stop after Ctrl-C at a prompt",
         [](PtySession& session) {
             if (!openItem(session, 6))
                 return false;
             if (!session.waitFor([](const VtermScreen& shown) { return shown.picture(14, 14) == "?"; },
                                  "the value prompt"))
                 return false;
             session.write("\x03");
             if (!session.waitFor([](const VtermScreen& shown) { return showsText(shown, "*Break*"); }, "the stop"))
                 return false;
             session.write("x");
             return true;
         }},
        {"a utility run first",
         [](PtySession& session) {
             if (!openItem(session, 8) ||
                 !session.waitFor([](const VtermScreen& shown) { return showsText(shown, "CRT only"); }, "the panel"))
                 return false;
             session.pressKey(VTERM_KEY_ENTER);
             if (!showsMainScreen(session, 1, "the main screen after lcd.exe"))
                 return false;
             session.pressKey(VTERM_KEY_ESCAPE);
             return true;
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        ScratchDirectory scratch;
        auto session = startWithConsoleProbe(scratch);
        ASSERT_TRUE(showsMainScreen(*session, 1, "the main screen"));
        ASSERT_TRUE(way.leave(*session));
        // The probe reports the shell's status, then either that nothing
        // differs or each thing that does.
        ASSERT_TRUE(session->waitFor([](const VtermScreen& shown) { return showsText(shown, "exit status"); },
                                     "the probe's report"));
        EXPECT_TRUE(session->waitFor([](const VtermScreen& shown) { return showsText(shown, "console as before"); },
                                     "the console as before"));
        EXPECT_TRUE(showsText(session->screen(), "exit status 0"));
        expectExitStatus(session->waitExit(), 0);
    }
}

TEST(WineConsole, LcdExeWritesToTheConsoleInItsOwnCharacters)
{
    // The console shows text in its code page; UTF-8 bytes written to it
    // would show as two characters for the one in the message.
    ScratchDirectory scratch;
    PtySession session({"wine", programs + "/lcd.exe", "\u00e9\u2554"}, underWine(scratch, {programs}));
    const std::string message = "lcd: \"\u00e9\u2554\" is not a setting; try ";
    const auto shown = [&](const VtermScreen& terminal) { return terminal.picture(1, 1).starts_with(message); };
    EXPECT_TRUE(session.waitFor(shown, "the message in the console")) << session.screen().picture(1, 3);
    expectExitStatus(session.waitExit(), 1);
}

TEST(WineConsole, TheHiddenCursorRestsOnTheHighlight)
{
    // Screen readers follow the console's cursor, shown or not: on the
    // highlighted item or option, and at the prompt where the typing goes.
    // Wine's console leaves the terminal's cursor alone while it is hidden,
    // so the probe reports where the console has it.
    const std::vector<int> down{VTERM_KEY_DOWN};
    const std::vector<int> border{VTERM_KEY_DOWN, VTERM_KEY_DOWN, VTERM_KEY_ENTER};
    const std::vector<int> blinkRate{VTERM_KEY_DOWN, VTERM_KEY_DOWN, VTERM_KEY_DOWN,
                                     VTERM_KEY_DOWN, VTERM_KEY_DOWN, VTERM_KEY_ENTER};
    const struct {
        const char* name;
        std::vector<int> keys;
        int row, col;
        bool shown;
        int back;  // the key that returns to the menu (Enter, as a panel is left elsewhere here), or none
    } screens[] = {
        {"the menu's first frame", {}, 7, 15, false, 0},
        {"after Down", down, 8, 15, false, 0},
        {"the LCD Border panel", border, 11, 41, false, VTERM_KEY_ENTER},
        {"after Down in the panel",
         {VTERM_KEY_DOWN, VTERM_KEY_DOWN, VTERM_KEY_ENTER, VTERM_KEY_DOWN},
         12,
         41,
         false,
         VTERM_KEY_ENTER},
        {"the value prompt", blinkRate, 14, 3, true, VTERM_KEY_ENTER},
    };
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.name);
        ScratchDirectory scratch;
        const std::string log = scratch.path() + "/cursor";
        PtyOptions options = underWine(scratch, {programs});
        options.environment["LCD_CURSOR_LOG"] = windowsPath(log);
        PtySession session({"wine", programs + "/tests/console_probe.exe", windowsPath(programs + "/lcdshell.exe")},
                           options);
        ASSERT_TRUE(showsMainScreen(session, 1, "the main screen"));
        press(session, screen.keys);
        const std::string expected = std::to_string(screen.row) + " " + std::to_string(screen.col) + " " +
                                     (screen.shown ? "shown" : "hidden") + "\n";
        EXPECT_TRUE(waitUntil([&] { return readFile(log) == expected; }, "the cursor on its place"))
            << "the console's cursor: " << readFile(log);
        if (screen.back != 0) {
            session.pressKey(screen.back);
            ASSERT_TRUE(showsMainScreen(session, 1, "the main screen again"));
        }
        session.pressKey(VTERM_KEY_ESCAPE);
        ASSERT_TRUE(session.waitFor([](const VtermScreen& shown) { return showsText(shown, "exit status 0"); },
                                    "the probe's report"));
        expectExitStatus(session.waitExit(), 0);
    }
}
