/*
 * Runs a program under DOSBox with scripted input and brings back the screens, logs and files it
 * left. runInDosBox lays out a temporary folder whose one-letter subfolders become the DOS drives,
 * writes the script and the emulator's configuration there, waits for DOSBox and parses the
 * records the key feeder wrote. The folder must outlive every read, so it goes last. Trouble with
 * the set-up, the emulator or the records ends up in DosRun::problem, which is empty when the run
 * worked. The DosScreen methods then make sense of a recorded screen's raw memory and video
 * registers.
 */
#include "e2e/dos/dosbox_session.h"

#include "console/model/cp437.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How long one DOSBox run may take before it is given up on: a session
// takes a second or two, a hung program would take for ever.
constexpr int runLimitSeconds = 60;

// A file that is missing or cannot be opened reads as empty, so callers cannot tell it from an
// empty one. runInDosBox relies on this for logs that a run may never have written.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
}

bool copyFile(const std::string& from, const std::string& to)
{
    // Testing the source first makes a missing program a failure instead of an empty copy.
    std::ifstream in(from, std::ios::binary);
    return in && writeFile(to, {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
}

// A folder of the run's own, which becomes drive C:.
std::string makeFolder()
{
    // An empty TMPDIR counts as unset. mkdtemp writes the folder's name over the six X's in place,
    // so the pattern must be a writable string; an empty result means that no folder was made.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/lcdshell-dos-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    return pattern;
}

void removeFolder(const std::string& folder)
{
    // The error code overload keeps a failed clean-up from throwing and losing the run's result.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// What DOS reads from its text files: CR LF line ends.
std::string dosText(const std::string& text)
{
    // Puts a CR before every line feed, so the text given should have bare ones: "a\nb" becomes a,
    // CR, LF, b.
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Where DOS path `name` lives on the host: each drive is a folder of the
// run's, C: unless the name says otherwise.
std::string hostPath(const std::string& folder, const std::string& name)
{
    // "D:\TOOLS\LCD.EXE" becomes D/TOOLS/LCD.EXE under the folder, and "KEYS.BIN" becomes
    // C/KEYS.BIN. The backslash after the colon is dropped because the path already ends in a
    // slash. Case is kept, so the drive letter must be written as its folder is.
    const bool lettered = name.size() >= 2 && name[1] == ':';
    std::string path = folder + "/" + (lettered ? std::string(1, name[0]) : "C") + "/";
    for (char c : lettered ? name.substr(2) : name)
        if (c != '\\' || path.back() != '/')
            path += c == '\\' ? '/' : c;
    return path;
}

// The files on the drives, by DOS path, but for the programs and what the
// run itself puts there.
std::map<std::string, std::string> filesLeft(const std::string& folder)
{
    static const char* const ours[] = {"KEYS.BIN", "RECORDS.BIN", "OUTPUT.TXT", "LCD.LOG"};
    std::map<std::string, std::string> files;
    std::error_code error;
    // Only folders with a one-letter name are drives; this passes over dosbox.log, DOSBOX.CON and
    // DOSBox's own settings.
    for (const auto& drive : std::filesystem::directory_iterator(folder, error)) {
        const std::string letter = drive.path().filename().string();
        if (!drive.is_directory() || letter.size() != 1)
            continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(drive.path(), error)) {
            if (!entry.is_regular_file())
                continue;
            const std::string relative = std::filesystem::relative(entry.path(), drive.path()).string();
            const std::string extension = entry.path().extension().string();
            // Programs are left out on any drive, but the run's own files only in the root of C:,
            // so an OUTPUT.TXT in a subfolder is still reported. Both tests mind the case.
            bool isOurs = extension == ".EXE" || extension == ".COM";
            for (const char* name : ours)
                isOurs = isOurs || (letter == "C" && relative == name);
            if (isOurs)
                continue;
            std::string name = letter + ":\\";
            for (char c : relative)
                name += c == '/' ? '\\' : c;
            files[name] = readFile(entry.path().string());
        }
    }
    return files;
}

// Lays out KEYS.BIN as a header followed by one fixed-size step for each event. The structures go
// out as raw bytes, so their layout here must be the one the feeder reads. The step count is
// stored in 16 bits and must fit them.
std::string scriptBytes(const DosSetup& setup)
{
    std::vector<feeder::Step> steps;
    for (const InputEvent& event : setup.script) {
        feeder::Step step{};
        // The mouse is asked about first, since only then does an empty key mean a pause.
        // biosKeyWord needs at least one character and so never gets an empty key from here.
        if (event.mouse) {
            using Action = MouseEvent::Action;
            step.kind = event.mouse->action == Action::press     ? feeder::StepKind::press
                        : event.mouse->action == Action::wheelUp ? feeder::StepKind::wheelUp
                                                                 : feeder::StepKind::wheelDown;
            step.row = static_cast<std::uint16_t>(event.mouse->row);
            step.col = static_cast<std::uint16_t>(event.mouse->col);
        } else if (event.key.empty()) {
            step.kind = feeder::StepKind::pause;
        } else {
            step.kind = feeder::StepKind::key;
            step.word = biosKeyWord(event.key, setup.greyKeys);
        }
        steps.push_back(step);
    }
    feeder::ScriptHeader header{};
    std::memcpy(header.magic, "KEYS", 4);
    header.steps = static_cast<std::uint16_t>(steps.size());
    header.trailingEscapes = static_cast<std::uint16_t>(setup.trailingEscapes);
    header.mouse = setup.mouse ? 1 : 0;
    header.wheel = setup.wheel ? 1 : 0;
    header.freeParagraphs = static_cast<std::uint16_t>(setup.freeParagraphs);
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    bytes.append(reinterpret_cast<const char*>(steps.data()), steps.size() * sizeof(feeder::Step));
    return bytes;
}

std::string configuration(const DosSetup& setup, const std::string& folder)
{
    // Defaults that a test may override: a name given in the set-up replaces the value in place,
    // and others are added after.
    std::vector<std::pair<std::string, std::string>> environment = {
        {"PATH", "C:\\BIN"},
        {"LCD_LOG", "C:\\LCD.LOG"},
        {"LCD_STATE", "C:\\LCD.STA"},
    };
    for (const auto& [name, value] : setup.environment) {
        bool replaced = false;
        for (auto& entry : environment)
            if (entry.first == name) {
                entry.second = value;
                replaced = true;
            }
        if (!replaced)
            environment.emplace_back(name, value);
    }
    std::ostringstream text;
    text << "[sdl]\noutput=surface\n"
            "[dosbox]\nmemsize=16\n"
            "[cpu]\ncore=normal\ncycles=fixed "
         << setup.cycles
         << "\n"
            "[mixer]\nnosound=true\n"
            "[speaker]\npcspeaker=false\ntandy=off\n"
            "[sblaster]\nsbtype=none\n"
            "[gus]\ngus=false\n"
            "[midi]\nmpu401=none\n"
            "[joystick]\njoysticktype=none\n"
            "[autoexec]\n"
            "mount c \""
         << folder << "/C\"\n";
    for (const auto& [letter, options] : setup.drives)
        text << "mount " << letter << " \"" << folder << "/" << letter << "\" " << options << "\n";
    // The order matters: C: must be mounted and current before the bare file names below mean
    // anything, and the variables must be set before the feeder starts the program. The closing
    // "exit" shuts DOSBox down; without it each run would last until the time limit.
    text << "c:\n";
    for (const auto& [name, value] : environment)
        text << "set " << name << "=" << value << "\n";
    text << "KEYFEED.COM KEYS.BIN RECORDS.BIN " << setup.program
         << (setup.arguments.empty() ? "" : " " + setup.arguments) << " >OUTPUT.TXT\n"
         << "exit\n";
    return text.str();
}

// DOSBox without a window (SDL's dummy driver) and with its settings
// folder in the run's folder, ended when it overruns.
std::string runDosBox(const std::string& folder)
{
    const pid_t child = fork();
    if (child < 0)
        return std::string("cannot fork: ") + std::strerror(errno);
    // The child sends its output to dosbox.log, which the parent quotes when a run fails. If
    // either file cannot be opened, it goes on with the streams it inherited.
    if (child == 0) {
        const std::string log = folder + "/dosbox.log";
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = open("/dev/null", O_RDONLY);
        if (out >= 0 && in >= 0) {
            dup2(in, 0);
            dup2(out, 1);
            dup2(out, 2);
        }
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("HOME", folder.c_str(), 1);
        unsetenv("DISPLAY");
        const std::string limit = std::to_string(runLimitSeconds);
        const std::string conf = folder + "/DOSBOX.CON";
        // timeout asks DOSBox to stop at the limit and kills it 5 seconds later if it is still
        // there. exec returns only on failure; _exit then leaves without running the exit handlers
        // copied from the parent.
        execlp("timeout", "timeout", "-k", "5", limit.c_str(), LCDSHELL_DOSBOX, "-conf", conf.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    // A signal may interrupt the wait, so it is taken up again; otherwise the status would be read
    // before the child had ended.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // 124 is how timeout reports that the limit was reached. The other message shows the raw wait
    // status, so an exec that failed with 127 appears as 32512.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 124)
        return "DOSBox was still running after " + std::to_string(runLimitSeconds) + " seconds";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "DOSBox failed (status " + std::to_string(status) + "): " + readFile(folder + "/dosbox.log");
    return {};
}

// Reads the records file; a problem when it is cut short or garbled.
std::string readRecords(const std::string& bytes, DosRun& run)
{
    std::size_t at = 0;
    // Copies the next bytes and moves on, or returns false and leaves the position alone when too
    // few remain.
    auto take = [&](void* to, std::size_t count) {
        if (at + count > bytes.size())
            return false;
        std::memcpy(to, bytes.data() + at, count);
        at += count;
        return true;
    };
    // A screen record is a header, as much memory as the header says, then the DAC; a font record
    // has only the font after its header. Records read before a fault stay in the run. Empty input
    // is no fault here: runInDosBox notices that the end is missing.
    while (at < bytes.size()) {
        DosScreen screen;
        if (!take(&screen.header, sizeof screen.header) || std::memcmp(screen.header.magic, "REC1", 4) != 0)
            return "the records are garbled at byte " + std::to_string(at);
        if (screen.header.kind == feeder::RecordKind::font) {
            if (screen.header.memorySize != run.font.size() || !take(run.font.data(), run.font.size()))
                return "the font record is cut short";
            continue;
        }
        screen.memory.resize(screen.header.memorySize);
        if (!take(screen.memory.data(), screen.memory.size()) || !take(screen.dac.data(), screen.dac.size()))
            return "record " + std::to_string(run.requests.size()) + " is cut short";
        if (screen.header.kind == feeder::RecordKind::exit)
            run.ended = std::move(screen);
        else
            run.requests.push_back(std::move(screen));
    }
    return {};
}

}  // namespace

// Builds the word the BIOS gives for a key, scan code high and character low. Enter is 0x1C0D; a
// letter such as "a" is not in the table and gives 0x0061. A key of two characters starting with
// NUL has only a scan code: scan 0x48 gives 0x4800, or 0x48E0 as a grey key.
std::uint16_t biosKeyWord(const KeyString& key, bool grey)
{
    if (key.size() == 2 && key[0] == '\0') {
        const auto scan = static_cast<std::uint8_t>(key[1]);
        // Ctrl-Break is the word 0; the grey keys' prefix marks only keys.
        return static_cast<std::uint16_t>(scan << 8 | (grey && scan != 0 ? 0xE0 : 0x00));
    }
    // The scan codes of the keys the shell's screens tell apart; the others
    // are read by their character alone.
    struct KeyScan {
        char character;
        std::uint8_t scan;
    };
    static const KeyScan scans[] = {
        {'\r', 0x1C}, {'\x1B', 0x01}, {'\b', 0x0E}, {'\t', 0x0F}, {'\x03', 0x2E}, {'\x0C', 0x26}, {' ', 0x39},
        {'0', 0x0B},  {'1', 0x02},    {'2', 0x03},  {'3', 0x04},  {'4', 0x05},    {'5', 0x06},    {'6', 0x07},
        {'7', 0x08},  {'8', 0x09},    {'9', 0x0A},  {',', 0x33},  {'"', 0x28},
    };
    const auto character = static_cast<std::uint8_t>(key[0]);
    for (const KeyScan& row : scans)
        if (row.character == key[0])
            return static_cast<std::uint16_t>(row.scan << 8 | character);
    return character;
}

std::pair<std::uint8_t, std::uint8_t> DosScreen::textCell(int row, int col) const
{
    // The display start counts cells, and a cell is two bytes, so the doubling comes last. With a
    // start of 0, cell 2,3 is at byte 164 and its attribute at 165. Beyond the recorded memory, or
    // in graphics, a grey blank is returned.
    const std::size_t at = (header.video.displayStart + static_cast<std::size_t>((row - 1) * 80 + col - 1)) * 2;
    if (isGraphics() || at + 1 >= memory.size())
        return {' ', 0x07};
    return {memory[at], memory[at + 1]};
}

std::uint8_t DosScreen::pixel(int x, int y) const
{
    // Mode 13h has one byte a pixel and 320 a line: x 10, y 2 is byte 650. Outside the memory, or
    // in text mode, the answer is 0.
    const std::size_t at = static_cast<std::size_t>(y) * 320 + static_cast<std::size_t>(x);
    return isGraphics() && at < memory.size() ? memory[at] : 0;
}

bool DosScreen::isCursorShown() const
{
    // The cursor is off when bit 5 of the start register is set, and also when its first line lies
    // below its last.
    const std::uint8_t start = header.video.cursorStart;
    return !isGraphics() && (start & 0x20) == 0 && (start & 0x1F) <= (header.video.cursorEnd & 0x1F);
}

int DosScreen::cursorRow() const
{
    // Location and display start both count cells, so their difference is the place on the visible
    // page: 162 is row 3, column 3. A cursor left on another page can give a row outside the
    // screen.
    return (header.video.cursorLocation - header.video.displayStart) / 80 + 1;
}

int DosScreen::cursorColumn() const
{
    return (header.video.cursorLocation - header.video.displayStart) % 80 + 1;
}

std::string DosScreen::picture(int firstRow, int lastRow) const
{
    std::string text;
    for (int row = firstRow; row <= lastRow; ++row) {
        std::string line;
        for (int col = 1; col <= 80; ++col)
            cp437::appendUtf8(line, cp437::toUnicode(textCell(row, col).first));
        // On a row of blanks the search finds nothing, and npos + 1 wraps to 0, so the whole line
        // is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + (row < lastRow ? "\n" : "");
    }
    return text;
}

// Joins the rows without line breaks or trimming, so that a text running over the right edge can
// be found whole. Characters may take several bytes in UTF-8, so an offset in the result is not a
// cell number.
std::string DosScreen::flatText() const
{
    std::string text;
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col)
            cp437::appendUtf8(text, cp437::toUnicode(textCell(row, col).first));
    return text;
}

DosRun runInDosBox(const DosSetup& setup)
{
    DosRun run;
    const std::string folder = makeFolder();
    if (folder.empty()) {
        run.problem = "cannot make a folder for the run";
        return run;
    }
    const std::string programs = LCDSHELL_DOS_PROGRAMS;
    const std::string drive = folder + "/C";
    std::error_code error;
    // Each step runs only if those before it worked, and a failure anywhere ends in the one
    // message below.
    bool ready = std::filesystem::create_directories(drive + "/BIN", error) &&
                 copyFile(programs + "/KEYFEED.COM", drive + "/KEYFEED.COM") &&
                 writeFile(drive + "/KEYS.BIN", scriptBytes(setup)) &&
                 writeFile(folder + "/DOSBOX.CON", configuration(setup, folder));
    if (setup.program == "LCDSHELL.EXE")
        ready = ready && copyFile(programs + "/LCDSHELL.EXE", drive + "/LCDSHELL.EXE");
    if (!setup.lcdAt.empty()) {
        const std::string lcd = hostPath(folder, setup.lcdAt);
        // The result is not looked at, as it is also false for a folder that already exists; a
        // real failure shows when the copy cannot be written.
        std::filesystem::create_directories(std::filesystem::path(lcd).parent_path(), error);
        ready = ready && copyFile(programs + "/LCD.EXE", lcd);
    }
    for (const auto& [letter, options] : setup.drives)
        ready = ready && std::filesystem::create_directories(folder + "/" + letter, error);
    for (const auto& [name, text] : setup.files) {
        const std::string path = hostPath(folder, name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
        ready = ready && writeFile(path, dosText(text));
    }
    if (!ready) {
        run.problem = "cannot set up the run's folder " + folder;
        removeFolder(folder);
        return run;
    }
    run.problem = runDosBox(folder);
    if (run.problem.empty())
        run.problem = readRecords(readFile(drive + "/RECORDS.BIN"), run);
    // The log, the output and the files are collected even after a failed run, to help explain it.
    // All must be read before removeFolder, and so must dosbox.log for the message below.
    run.lcdLog = readFile(drive + "/LCD.LOG");
    run.output = readFile(drive + "/OUTPUT.TXT");
    run.files = filesLeft(folder);
    if (run.problem.empty() && !run.ended)
        run.problem = "the feeder recorded no end of the program; DOSBox said: " + readFile(folder + "/dosbox.log");
    removeFolder(folder);
    return run;
}
