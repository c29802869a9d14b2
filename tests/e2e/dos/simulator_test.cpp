// LCD.EXE in DOSBox: the simulator's answers, errorlevels and files on DOS,
// compared with what the same logic answers on this machine.

#include "e2e/dos/dosbox_session.h"
#include "lcd_simulator.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> wordsOf(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

std::string withoutCarriageReturns(std::string text)
{
    std::erase(text, '\r');
    return text;
}

// LCD.EXE run once with `arguments`, C:\LCD.STA as its state unless the
// setup says otherwise.
DosRun runLcd(const std::string& arguments, DosSetup setup = {})
{
    setup.program = "BIN\\LCD.EXE";
    setup.arguments = arguments;
    setup.trailingEscapes = 0;
    return runInDosBox(setup);
}

// What the simulator answers here for the same words, with a state file of
// `state` (none when empty).
SimulatorResult answerHere(const std::string& arguments, const std::string& state = {})
{
    const auto folder = std::filesystem::temp_directory_path() / ("lcdshell-dos-answer-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "state").string();
    std::filesystem::remove(path);
    if (!state.empty())
        std::ofstream(path, std::ios::binary) << state;
    SimulatorEnvironment environment;
    environment.lcdState = path;
    SimulatorResult result = runSimulator(wordsOf(arguments), environment);
    std::filesystem::remove_all(folder);
    return result;
}

}  // namespace

TEST(DosSimulator, AnswersAsTheSimulatorDoesHere)
{
    const char* const lines[] = {
        "", "cursor half", "stretch text stretch", "Cursor half", "blinkrate 8", "cache on off", "--version",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(std::string("lcd ") + line);
        const DosRun run = runLcd(line);
        ASSERT_EQ(run.problem, "");
        const SimulatorResult here = answerHere(line);
        EXPECT_EQ(withoutCarriageReturns(run.output), here.out);
        EXPECT_EQ(run.exitCode(), here.status);
        // Standard error is the screen on DOS.
        std::string message = here.err;
        if (!message.empty())
            message.pop_back();
        EXPECT_NE(run.ended->flatText().find(message), std::string::npos) << run.ended->picture(1, 25);
        EXPECT_EQ(run.lcdLog, "lcd" + std::string(*line != '\0' ? " " : "") + line + "\r\n");
    }
}

TEST(DosSimulator, KeepsTheSettingsInLcdStateElseBesideTheProgram)
{
    const struct {
        const char* name;
        const char* lcdState;  // as SET gives it; empty unsets it
        const char* stored;    // where the file is then
    } places[] = {
        {"LCD_STATE names it", "C:\\SET\\STATE.TXT", "C:\\SET\\STATE.TXT"},
        {"LCD_STATE unset", "", "C:\\BIN\\LCD.STA"},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        DosSetup setup;
        setup.environment = {{"LCD_STATE", place.lcdState}};
        const DosRun run = runLcd("cursor half", setup);
        ASSERT_EQ(run.problem, "");
        EXPECT_EQ(run.exitCode(), 0);
        ASSERT_EQ(run.files.count(place.stored), 1u) << "files: " << run.files.size();
        const std::string& text = run.files.at(place.stored);
        // DOS text: every line ends in CR LF.
        EXPECT_EQ(text.find("\ncursor=half\r\n"), text.find("cursor=half") - 1);
        EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
        EXPECT_EQ(run.files.size(), 1u) << "a temporary file was left";
    }
}

TEST(DosSimulator, AChangeThatCannotBeStoredSaysWhyAndFails)
{
    const struct {
        const char* name;
        const char* options;  // how drive D: is mounted
        const char* reason;
    } drives[] = {
        {"read-only", "-t cdrom", "D:\\LCD.STA: the file is read-only"},
        {"full disk", "-freesize 0", "D:\\LCD.STA: the disk is full"},
    };
    for (const auto& drive : drives) {
        SCOPED_TRACE(drive.name);
        DosSetup setup;
        setup.drives = {{'D', drive.options}};
        setup.files = {{"D:\\LCD.STA", "cursor=full\n"}};
        setup.environment = {{"LCD_STATE", "D:\\LCD.STA"}};
        const DosRun run = runLcd("cursor half", setup);
        ASSERT_EQ(run.problem, "");
        EXPECT_EQ(run.exitCode(), 1);
        EXPECT_EQ(run.output, "");
        const std::string message = std::string("lcd: cannot save the settings in ") + drive.reason;
        EXPECT_NE(run.ended->flatText().find(message), std::string::npos) << run.ended->picture(1, 25);
        EXPECT_EQ(run.files.at("D:\\LCD.STA"), "cursor=full\r\n");
        EXPECT_EQ(run.files.size(), 1u) << "a temporary file was left";
    }
}

// A change is written to LCD.$LC and then takes the place of LCD.STA; a
// power cut can leave either, and the next run must find the settings of
// the old file or of the new one, never a half-written one.
TEST(DosSimulator, APowerCutLeavesTheOldSettingsOrTheNew)
{
    // What lcd writes, as a power cut finds it: whole, or its beginning.
    const auto stateText = [](const std::string& cursor) {
        return "display=simul\ncursor=" + cursor +
               "\nposition=center\nlcdborder=off\nstretch-graphic=normal\nstretch-text=normal\n"
               "reverse-text=normal\nreverse-graphic=normal\nintensity=high\ncache=on\nblinkrate=3\ncolorsum=0\n";
    };
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        const char* listedCursor;  // what a listing then says
    } cuts[] = {
        {"while the new file was written",
         {{"C:\\LCD.STA", stateText("full")}, {"C:\\LCD.$LC", stateText("half").substr(0, 40)}},
         "full"},
        {"after the old file was removed", {{"C:\\LCD.$LC", stateText("half")}}, "half"},
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.name);
        DosSetup setup;
        setup.files = cut.files;
        const DosRun listed = runLcd("", setup);
        ASSERT_EQ(listed.problem, "");
        EXPECT_NE(listed.output.find(std::string("Cursor: ") + cut.listedCursor + "\r\n"), std::string::npos)
            << listed.output;
        // The next change starts from those settings and leaves one file.
        const DosRun changed = runLcd("cache off", setup);
        ASSERT_EQ(changed.problem, "");
        EXPECT_EQ(changed.exitCode(), 0);
        EXPECT_EQ(changed.files.count("C:\\LCD.$LC"), 0u);
        ASSERT_EQ(changed.files.count("C:\\LCD.STA"), 1u);
        EXPECT_NE(changed.files.at("C:\\LCD.STA").find(std::string("cursor=") + cut.listedCursor + "\r\n"),
                  std::string::npos);
        EXPECT_NE(changed.files.at("C:\\LCD.STA").find("cache=off\r\n"), std::string::npos);
    }
}

TEST(DosSimulator, NeitherStateNorLogGoesToADevice)
{
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> environment;
        const char* message;
    } cases[] = {
        {"the state", {{"LCD_STATE", "C:\\NUL"}}, "lcd: cannot save the settings in C:\\NUL: it is a character device"},
        {"the log", {{"LCD_LOG", "CON"}}, "lcd: not logging to CON: it is a character device"},
        {"the log into the state",
         {{"LCD_LOG", "c:\\lcd.sta"}},
         "lcd: not logging to c:\\lcd.sta: it is the state file"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        DosSetup setup;
        setup.environment = row.environment;
        const DosRun run = runLcd("cursor half", setup);
        ASSERT_EQ(run.problem, "");
        EXPECT_NE(run.ended->flatText().find(row.message), std::string::npos) << run.ended->picture(1, 25);
    }
}

// A $LC file that is not lcd's text is the user's own: a change never
// writes over it.
TEST(DosSimulator, AFileOfTheUsersOwnInTheWayIsLeftAlone)
{
    DosSetup setup;
    setup.files = {{"C:\\LCD.STA", "cursor=full\n"}, {"C:\\LCD.$LC", "my own notes\n"}};
    const DosRun run = runLcd("cursor half", setup);
    ASSERT_EQ(run.problem, "");
    EXPECT_EQ(run.exitCode(), 1);
    EXPECT_NE(run.ended->flatText().find("lcd: cannot save the settings in C:\\LCD.STA: the file C:\\LCD.$LC"),
              std::string::npos)
        << run.ended->picture(1, 25);
    EXPECT_EQ(run.files.at("C:\\LCD.$LC"), "my own notes\r\n");
    EXPECT_EQ(run.files.at("C:\\LCD.STA"), "cursor=full\r\n");
}
