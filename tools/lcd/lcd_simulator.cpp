#include "lcd_simulator.h"

#include "version.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Choice {
    std::string_view word;   // as typed and as stored
    std::string_view shown;  // as confirmed and listed
};

const Choice displayChoices[] = {{"lcd", "LCD"}, {"simul", "simultaneous"}, {"crt", "CRT"}};
const Choice cursorChoices[] = {{"full", "full"}, {"normal", "normal"}, {"half", "half"}, {"none", "none"}};
const Choice positionChoices[] = {{"center", "center"}, {"top", "top"}};
const Choice switchChoices[] = {{"on", "on"}, {"off", "off"}};
const Choice stretchChoices[] = {{"stretch", "stretched"}, {"normal", "normal"}};
const Choice reverseChoices[] = {{"reverse", "reversed"}, {"normal", "normal"}};
const Choice intensityChoices[] = {{"high", "high"}, {"low", "low"}};

// The numeric settings all run from 0 to this.
const int maxNumber = 7;

struct Setting {
    std::string_view command;         // the words before the value
    std::string_view key;             // its name in the state file
    std::string_view label;
    std::span<const Choice> choices;  // empty for a number from 0 to maxNumber
    std::string_view defaultValue;
};

// Listed, saved and shown in --help in this order.
const Setting settings[] = {
    {"display", "display", "Display", displayChoices, "simul"},
    {"cursor", "cursor", "Cursor", cursorChoices, "normal"},
    {"position", "position", "Position", positionChoices, "center"},
    {"lcdborder", "lcdborder", "LCD border", switchChoices, "off"},
    {"stretch graphic", "stretch-graphic", "Graphic stretch", stretchChoices, "normal"},
    {"stretch text", "stretch-text", "Text stretch", stretchChoices, "normal"},
    {"reverse text", "reverse-text", "Text reverse", reverseChoices, "normal"},
    {"reverse graphic", "reverse-graphic", "Graphic reverse", reverseChoices, "normal"},
    {"intensity", "intensity", "Intensity", intensityChoices, "high"},
    {"cache", "cache", "Cache", switchChoices, "on"},
    {"blinkrate", "blinkrate", "Blink rate", {}, "3"},
    {"colorsum", "colorsum", "Colour sum", {}, "0"},
};

using Values = std::array<std::string, std::size(settings)>;

// A state file larger than this is not ours; reading stops there.
const std::size_t maxStateSize = 64 * 1024;

class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) : fd(descriptor) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int get() const { return fd; }
    bool isOpen() const { return fd >= 0; }

    // Closes now so that a failing close can be reported.
    bool close()
    {
        int result = ::close(fd);
        fd = -1;
        return result == 0;
    }

private:
    int fd;
};

std::string_view wordAt(std::string_view command, int index)
{
    std::size_t space = command.find(' ');
    if (index == 0)
        return command.substr(0, space);
    return space == std::string_view::npos ? std::string_view{} : command.substr(space + 1);
}

bool isNumeric(const Setting& setting)
{
    return setting.choices.empty();
}

bool isAccepted(const Setting& setting, std::string_view value)
{
    if (isNumeric(setting))
        return value.size() == 1 && value[0] >= '0' && value[0] <= '0' + maxNumber;
    for (const Choice& choice : setting.choices)
        if (choice.word == value)
            return true;
    return false;
}

std::string_view shownValue(const Setting& setting, std::string_view value)
{
    for (const Choice& choice : setting.choices)
        if (choice.word == value)
            return choice.shown;
    return value;
}

// "a or b", "a, b or c".
std::string alternatives(const std::vector<std::string_view>& words)
{
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0)
            text += i + 1 == words.size() ? " or " : ", ";
        text += words[i];
    }
    return text;
}

std::string acceptedValues(const Setting& setting)
{
    if (isNumeric(setting))
        return "a value from 0 to " + std::to_string(maxNumber);
    std::vector<std::string_view> words;
    for (const Choice& choice : setting.choices)
        words.push_back(choice.word);
    return alternatives(words);
}

std::string settingLine(const Setting& setting, std::string_view value)
{
    return std::string(setting.label) + ": " + std::string(shownValue(setting, value)) + "\n";
}

bool isPlainByte(unsigned char byte)
{
    return byte >= 0x80 || (byte > ' ' && byte < 0x7f && byte != '"' && byte != '\'' && byte != '\\');
}

// Always in double quotes, so the word stays one token whatever it holds.
std::string quoted(std::string_view word)
{
    static const char hexDigits[] = "0123456789abcdef";
    std::string text = "\"";
    for (char c : word) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (byte < ' ' || byte == 0x7f) {
            text += "\\x";
            text += hexDigits[byte >> 4];
            text += hexDigits[byte & 0xf];
        } else {
            text += c;
        }
    }
    return text + "\"";
}

// Bare when the word is plain, so ordinary words read naturally.
std::string token(std::string_view word)
{
    bool plain = !word.empty();
    for (char c : word)
        plain = plain && isPlainByte(static_cast<unsigned char>(c));
    return plain ? std::string(word) : quoted(word);
}

Values defaultValues()
{
    Values values;
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = settings[i].defaultValue;
    return values;
}

// Lines that are not a known key with an accepted value are skipped, so a
// damaged file costs only the settings it lost.
Values parseState(std::string_view text)
{
    Values values = defaultValues();
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        std::string_view key = line.substr(0, equals);
        std::string_view value = line.substr(equals + 1);
        for (std::size_t i = 0; i < values.size(); ++i)
            if (settings[i].key == key && isAccepted(settings[i], value))
                values[i] = value;
    }
    return values;
}

std::string formatState(const Values& values)
{
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i)
        text += std::string(settings[i].key) + "=" + values[i] + "\n";
    return text;
}

// A missing or unreadable file reads as the defaults: the next change
// replaces it whole.
Values readState(const std::string& path)
{
    if (path.empty())
        return defaultValues();
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.isOpen())
        return defaultValues();
    std::string text;
    char buffer[4096];
    while (text.size() < maxStateSize) {
        ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return parseState(text);
}

std::string errorText()
{
    return std::strerror(errno);
}

bool isDirectory(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Creates each missing directory above `path`, private to the user.
// Returns the reason on failure, empty on success.
std::string makeParents(const std::string& path)
{
    std::size_t slash = path.find('/', 1);
    while (slash != std::string::npos) {
        std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST && !isDirectory(prefix))
            return errorText();
        slash = path.find('/', slash + 1);
    }
    return {};
}

std::string parentOf(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t count = ::write(fd, text.data(), text.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

// Writes a temporary file beside the state file and renames it over, so a
// reader sees the old settings or the new ones and a killed run leaves the
// old file intact. Returns the reason on failure, empty on success.
std::string replaceState(const std::string& path, const std::string& text)
{
    std::string temporary = path + ".tmp-XXXXXX";
    FileDescriptor file(::mkstemp(temporary.data()));
    if (!file.isOpen())
        return errorText();
    std::string reason;
    if (!writeAll(file.get(), text) || ::fsync(file.get()) != 0)
        reason = errorText();
    else if (!file.close())
        reason = errorText();
    else if (::rename(temporary.c_str(), path.c_str()) != 0)
        reason = errorText();
    if (!reason.empty()) {
        ::unlink(temporary.c_str());
        return reason;
    }
    // Makes the rename itself survive a crash; the new file is complete
    // either way, so a failure here is not worth reporting.
    FileDescriptor directory(::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.isOpen())
        ::fsync(directory.get());
    return {};
}

// The lock sits in its own file beside the state: the state file itself is
// replaced on every change, so a lock on it would not exclude the next run.
// Returns the reason on failure, empty on success.
std::string updateState(const std::string& path, std::size_t index, const std::string& value)
{
    std::string reason = makeParents(path);
    if (!reason.empty())
        return reason;
    FileDescriptor lock(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.isOpen())
        return errorText();
    while (::flock(lock.get(), LOCK_EX) != 0)
        if (errno != EINTR)
            return errorText();
    Values values = readState(path);
    values[index] = value;
    return replaceState(path, formatState(values));
}

// LCD_LOG format: one line per invocation, "lcd" and then each argument
// after a single space. A word of printable ASCII other than space, quotes
// and backslash (bytes above 127 count as printable) is written bare; any
// other word, the empty one included, goes in double quotes with a
// backslash before each quote and backslash, and control bytes as \xNN in
// lower-case hex. So each argument stays one token and an entry never spans
// two lines.
void appendLog(const std::string& path, const std::vector<std::string>& args)
{
    FileDescriptor log(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!log.isOpen())
        return;
    // One write on an O_APPEND descriptor keeps concurrent entries whole. The
    // log only records what was asked, so failing to write it changes nothing.
    std::string line = logLine(args);
    [[maybe_unused]] ssize_t count = ::write(log.get(), line.data(), line.size());
}

std::string usage()
{
    std::string text =
        "usage: lcd [SETTING VALUE]\n"
        "With no arguments, lcd shows every current setting.\n"
        "\n"
        "Settings:\n";
    for (const Setting& setting : settings) {
        text += "  " + std::string(setting.command) + " ";
        if (isNumeric(setting)) {
            text += "0.." + std::to_string(maxNumber);
        } else {
            for (std::size_t i = 0; i < setting.choices.size(); ++i)
                text += std::string(i > 0 ? "|" : "") + std::string(setting.choices[i].word);
        }
        text += "\n";
    }
    text +=
        "\n"
        "  --help     show this text\n"
        "  --version  show the version\n"
        "\n"
        "The settings are kept in $LCD_STATE, else $XDG_STATE_HOME/lcd/state,\n"
        "else ~/.local/state/lcd/state. When LCD_LOG names a file, each run\n"
        "appends its arguments to it as one line.\n";
    return text;
}

std::string listing(const Values& values)
{
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i)
        text += settingLine(settings[i], values[i]);
    return text;
}

std::string settingNames()
{
    std::vector<std::string_view> names;
    for (const Setting& setting : settings) {
        std::string_view name = wordAt(setting.command, 0);
        if (names.empty() || names.back() != name)
            names.push_back(name);
    }
    return alternatives(names);
}

struct ParsedCommand {
    std::size_t index = 0;
    std::string error;  // empty when the command is valid
};

ParsedCommand failure(const std::string& message)
{
    return {0, "lcd: " + message + "\n"};
}

// `args` is not empty.
ParsedCommand parseCommand(const std::vector<std::string>& args)
{
    const std::string& head = args[0];
    std::vector<std::size_t> matches;
    for (std::size_t i = 0; i < std::size(settings); ++i)
        if (wordAt(settings[i].command, 0) == head)
            matches.push_back(i);
    if (matches.empty())
        return failure(quoted(head) + " is not a setting; try " + settingNames());

    std::size_t index = matches.front();
    std::size_t valueAt = 1;
    // Two-word settings share their first word; the second picks one.
    if (!wordAt(settings[index].command, 1).empty()) {
        std::vector<std::string_view> seconds;
        bool found = false;
        for (std::size_t match : matches) {
            std::string_view second = wordAt(settings[match].command, 1);
            seconds.push_back(second);
            if (args.size() > 1 && second == args[1]) {
                index = match;
                found = true;
            }
        }
        if (!found)
            return failure(head + " takes " + alternatives(seconds));
        valueAt = 2;
    }

    const Setting& setting = settings[index];
    std::string takes = std::string(setting.command) + " takes " + acceptedValues(setting);
    if (args.size() <= valueAt || !isAccepted(setting, args[valueAt]))
        return failure(takes);
    if (args.size() > valueAt + 1)
        return failure("too many words; " + takes);
    return {index, {}};
}

}  // namespace

std::string statePath(const SimulatorEnvironment& environment)
{
    if (environment.lcdState && !environment.lcdState->empty())
        return *environment.lcdState;
    // A relative XDG_STATE_HOME is invalid and ignored, as for every XDG variable.
    if (environment.xdgStateHome && environment.xdgStateHome->starts_with('/'))
        return *environment.xdgStateHome + "/lcd/state";
    if (environment.home && !environment.home->empty())
        return *environment.home + "/.local/state/lcd/state";
    return {};
}

std::string logLine(const std::vector<std::string>& args)
{
    std::string line = "lcd";
    for (const std::string& arg : args) {
        line += ' ';
        line += token(arg);
    }
    line += '\n';
    return line;
}

SimulatorResult runSimulator(const std::vector<std::string>& args,
                             const SimulatorEnvironment& environment)
{
    if (environment.lcdLog && !environment.lcdLog->empty())
        appendLog(*environment.lcdLog, args);

    if (args.empty())
        return {0, listing(readState(statePath(environment))), {}};
    if (args[0] == "--help" || args[0] == "--version") {
        if (args.size() > 1)
            return {1, {}, "lcd: " + args[0] + " takes no further words\n"};
        if (args[0] == "--help")
            return {0, usage(), {}};
        return {0, std::string("lcd (lcdshell simulator) ") + LCDSHELL_VERSION + "\n", {}};
    }

    ParsedCommand command = parseCommand(args);
    if (!command.error.empty())
        return {1, {}, command.error};

    std::string path = statePath(environment);
    if (path.empty())
        return {1, {}, "lcd: nowhere to keep the settings; set LCD_STATE or HOME\n"};
    const Setting& setting = settings[command.index];
    const std::string& value = args.back();
    std::string reason = updateState(path, command.index, value);
    if (!reason.empty())
        return {1, {}, "lcd: cannot save the settings in " + token(path) + ": " + reason + "\n"};
    return {0, settingLine(setting, value), {}};
}
