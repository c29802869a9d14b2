#include "lcd_simulator.h"

#include "platform_words.h"
#include "process_environment.h"
#include "state_files.h"
#include "version.h"

#include <array>
#include <optional>
#include <span>
#include <string_view>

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

// Lower-case hex, `digits` wide, after `prefix`: \x1b, \u009b.
std::string hexEscape(std::string_view prefix, unsigned value, int digits)
{
    static const char hexDigits[] = "0123456789abcdef";
    std::string text(prefix);
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        text += hexDigits[(value >> shift) & 0xf];
    return text;
}

bool isControlByte(unsigned char byte)
{
    return byte < ' ' || byte == 0x7f;
}

// LCD_LOG format: one line per invocation, "lcd" and then each argument
// after a single space. A word of printable ASCII other than space, quotes
// and backslash (bytes above 127 count as printable) is written bare; any
// other word, the empty one included, goes in double quotes with a
// backslash before each quote and backslash, and control bytes as \xNN in
// lower-case hex. So each argument stays one token and an entry never spans
// two lines.
bool isPlainByte(unsigned char byte)
{
    return byte >= 0x80 || (byte > ' ' && byte < 0x7f && byte != '"' && byte != '\'' && byte != '\\');
}

// Always in double quotes, so the word stays one token whatever it holds.
std::string quoted(std::string_view word)
{
    std::string text = "\"";
    for (char c : word) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (isControlByte(byte)) {
            text += hexEscape("\\x", byte, 2);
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

// How many characters of an argument, and of a path, a message shows.
const std::size_t shownArgumentLength = 64;
const std::size_t shownPathLength = 256;

// The length of the UTF-8 sequence that `text` starts with, its code point
// in `point`; 0 when it is none (cut short, overlong, a surrogate, or past
// U+10FFFF).
std::size_t sequenceLength(std::string_view text, char32_t& point)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
    if (length == 0 || lead >= 0xf8 || text.size() < length)
        return 0;
    point = lead & (0x7f >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80)
            return 0;
        point = (point << 6) | (byte(i) & 0x3f);
    }
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < smallest[length] || (point >= 0xd800 && point < 0xe000) || point > 0x10ffff)
        return 0;
    return length;
}

// Characters that print nothing themselves but reorder, join or hide what
// follows (U+202E shows "exe.txt" as "txt.exe"), or break the line.
struct CharacterRange {
    char32_t first;
    char32_t last;
};

const CharacterRange hiddenMarks[] = {
    {0x061c, 0x061c},    // Arabic letter mark
    {0x200b, 0x200f},    // zero-width space, joiners, left-to-right and right-to-left marks
    {0x2028, 0x202e},    // line and paragraph separators, embeddings and overrides
    {0x2060, 0x206f},    // word joiner, invisible operators, isolates
    {0xfeff, 0xfeff},    // zero-width no-break space (byte-order mark)
    {0xfff9, 0xfffb},    // interlinear annotation
    {0xe0000, 0xe007f},  // tags
};

bool isHiddenMark(char32_t point)
{
    for (const CharacterRange& range : hiddenMarks)
        if (point >= range.first && point <= range.last)
            return true;
    return false;
}

// An argument or a path as a message shows it: bare when it is plain ASCII,
// else in double quotes with C0 and C1 controls, DEL and bytes that are not
// UTF-8 escaped, and the hidden marks above as \uNNNN, so nothing in it
// acts on the user's terminal or reorders what it shows; after `limit`
// characters it is cut, with "..." after the closing quote. A backslash is
// doubled unless `bareBackslash`, for a path where it separates names.
std::string shown(std::string_view word, std::size_t limit, bool alwaysQuoted, bool bareBackslash = false)
{
    bool plain = !alwaysQuoted && !word.empty() && word.size() <= limit;
    for (char c : word) {
        auto byte = static_cast<unsigned char>(c);
        plain = plain && byte < 0x7f && (isPlainByte(byte) || (bareBackslash && byte == '\\'));
    }
    if (plain)
        return std::string(word);
    std::string text = "\"";
    for (std::size_t characters = 0; !word.empty() && characters < limit; ++characters) {
        auto byte = static_cast<unsigned char>(word[0]);
        char32_t point = byte;
        std::size_t length = byte < 0x80 ? 1 : sequenceLength(word, point);
        if (byte == '"' || (byte == '\\' && !bareBackslash))
            text += std::string("\\") + word[0];
        else if (isControlByte(byte) || length == 0)
            text += hexEscape("\\x", byte, 2);
        else if ((point >= 0x80 && point < 0xa0) || isHiddenMark(point))
            text += point > 0xffff ? hexEscape("\\U", point, 8) : hexEscape("\\u", point, 4);
        else
            text += word.substr(0, length);
        word.remove_prefix(length == 0 ? 1 : length);
    }
    text += '"';
    if (!word.empty())
        text += "...";
    return text;
}

std::string shownPath(const std::string& path)
{
    return shown(path, shownPathLength, false, platformWords::backslashSeparates);
}

Values defaultValues()
{
    Values values;
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = settings[i].defaultValue;
    return values;
}

// What some editors (Notepad among them) put before the first line.
const std::string_view byteOrderMark = "\xef\xbb\xbf";

// Calls `visit` with each line of a state file's `text` without its line
// end. A CR before the LF counts as part of the line end and a leading
// byte-order mark is dropped, so a file saved by a Windows editor reads
// the same.
template <typename Visit>
void forEachLine(std::string_view text, Visit visit)
{
    if (text.starts_with(byteOrderMark))
        text.remove_prefix(byteOrderMark.size());
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        visit(line);
    }
}

std::string_view trimmed(std::string_view text)
{
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The setting a state file's line names, or none when it names none.
const Setting* settingOf(std::string_view key)
{
    for (const Setting& setting : settings)
        if (setting.key == key)
            return &setting;
    return nullptr;
}

// One line of a state file as both the check and the reading take it: the
// key and the value either side of the first equals sign, blanks around
// each dropped.
struct Entry {
    const Setting* setting = nullptr;  // none: the line is not lcd's
    std::string_view value;
};

Entry entryOf(std::string_view line)
{
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || line.find('\0') != std::string_view::npos)
        return {};
    return {settingOf(trimmed(line.substr(0, equals))), trimmed(line.substr(equals + 1))};
}

// The number of the first line that is neither blank nor one of lcd's keys,
// an equals sign and a value; 0 when there is none. A file with such a line
// is somebody else's and is never replaced; one with only bad values is
// lcd's own, damaged, and loses only those values.
std::size_t firstForeignLine(std::string_view text)
{
    std::size_t number = 0;
    std::size_t foreign = 0;
    forEachLine(text, [&](std::string_view line) {
        ++number;
        if (foreign == 0 && !trimmed(line).empty() && entryOf(line).setting == nullptr)
            foreign = number;
    });
    return foreign;
}

// Lines that are not a known key with an accepted value are skipped, so a
// damaged file costs only the settings it lost.
Values parseState(std::string_view text)
{
    Values values = defaultValues();
    forEachLine(text, [&](std::string_view line) {
        Entry entry = entryOf(line);
        if (entry.setting != nullptr && isAccepted(*entry.setting, entry.value))
            values[static_cast<std::size_t>(entry.setting - settings)] = entry.value;
    });
    return values;
}

std::string formatState(const Values& values)
{
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i)
        text += std::string(settings[i].key) + "=" + values[i] + "\n";
    return text;
}

// Whether `text` is what formatState makes, or the beginning of it: all a
// writer killed part way can have left in its temporary file.
bool isBeginningOfStateText(std::string_view text)
{
    for (const Setting& setting : settings) {
        const std::string head = std::string(setting.key) + "=";
        if (text.size() <= head.size())
            return std::string_view(head).starts_with(text);
        if (!text.starts_with(head))
            return false;
        text.remove_prefix(head.size());
        const std::size_t end = text.find('\n');
        const std::string_view value = text.substr(0, end);
        if (end == std::string_view::npos) {
            if (isNumeric(setting))
                return value.empty() || isAccepted(setting, value);
            for (const Choice& choice : setting.choices)
                if (choice.word.starts_with(value))
                    return true;
            return false;
        }
        if (!isAccepted(setting, value))
            return false;
        text.remove_prefix(end + 1);
    }
    return text.empty();
}

struct ProblemText {
    FileProblem problem;
    std::string_view text;
};

const ProblemText problemTexts[] = {
    {FileProblem::directory, "it names a directory"},
    {FileProblem::fifo, "it is a FIFO, not a regular file"},
    {FileProblem::characterDevice, "it is a character device, not a regular file"},
    {FileProblem::blockDevice, "it is a block device, not a regular file"},
    {FileProblem::socket, "it is a socket, not a regular file"},
    {FileProblem::otherType, "it is not a regular file"},
    {FileProblem::lockIsLink, "its lock file is a symbolic link"},
    {FileProblem::lockNotRegular, "its lock file is not a regular file"},
    {FileProblem::stateFile, "it is the state file"},
    {FileProblem::danglingLink, "it is a symbolic link to nothing, and lcd makes no file through one"},
    {FileProblem::kernelFile, "it is one of the kernel's files under /proc or /sys, not a regular file"},
};

// Why a file could not be used, in the words that follow its path.
std::string problemText(const FileOutcome& outcome)
{
    const std::string subject = shownPath(outcome.subject);
    // Someone who may change a folder may swap whatever is in it.
    const std::string swap = ", so others could put their own file in its place";
    switch (outcome.problem) {
    case FileProblem::tooLarge:
        return "it is larger than " + std::to_string(maxStateFileSize / 1024) +
               " KiB, too large for an lcd state file";
    case FileProblem::unreadable:
        return "it cannot be read (" + outcome.reason + ")";
    case FileProblem::lockHeld:
        return "its lock file " + subject + " is still held by another process after " +
               std::to_string(lockPatience.count()) + " seconds";
    case FileProblem::folderNotOwned:
        return "the folder " + subject + " belongs to " + outcome.owner + ", not to you or root" + swap;
    case FileProblem::folderOpenToGroup:
        return "the folder " + subject + " (owner " + outcome.owner + ") lets the group " + outcome.group +
               " write to it and is not sticky" + swap;
    case FileProblem::folderOpenToAll:
        return "the folder " + subject + " (owner " + outcome.owner + ") lets everyone write to it and is not sticky" +
               swap;
    case FileProblem::foreignEntry:
        return subject + " belongs to " + outcome.owner + ", not to you, in a folder where anyone may add files";
    case FileProblem::folderMissing:
        return "the folder " + subject + " does not exist";
    case FileProblem::cannotMakeFolder:
        return "cannot make the folder " + subject + " (" + outcome.reason + ")";
    case FileProblem::attributeNotKept:
        return (outcome.subject == "system.posix_acl_access" ? std::string("its access control list")
                                                             : "its extended attribute " + subject) +
               " cannot be kept on the new file (" + outcome.reason + "), so it was left as it was";
    case FileProblem::attributesNotListed:
        return "its extended attributes cannot be listed (" + outcome.reason + "), so it was left as it was";
    case FileProblem::folderOpenThroughAcl:
        return "the folder " + subject + " (owner " + outcome.owner + ") lets " + outcome.group +
               " write to it through its access control list and is not sticky" + swap;
    case FileProblem::replaced:
        // Where the old file could not go back, the message says where it is.
        return "another file took its place while lcd was using it" +
               (outcome.subject.empty() ? std::string() : "; the settings it held are kept in " + subject);
    case FileProblem::system:
        return outcome.subject.empty() ? outcome.reason : subject + ": " + outcome.reason;
    default:
        break;
    }
    for (const ProblemText& row : problemTexts)
        if (row.problem == outcome.problem)
            return std::string(row.text);
    return outcome.reason;
}

std::string foreignText(std::size_t line)
{
    return "it is not an lcd state file (line " + std::to_string(line) + " is not a setting=value line)";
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
        "\n";
    text += filesHelp();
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
        return failure(shown(head, shownArgumentLength, true) + " is not a setting; try " + settingNames());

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
    // Windows' place for a program's own files, per user and machine.
    if (environment.localAppData && !environment.localAppData->empty())
        return *environment.localAppData + "\\lcd\\state";
    // A relative XDG_STATE_HOME is invalid and ignored, as for every XDG
    // variable; a relative HOME too, which would put the settings wherever
    // lcd happens to be started. The account's home stands in for it.
    auto isAbsolute = [](const std::optional<std::string>& path) { return path && path->starts_with('/'); };
    if (isAbsolute(environment.xdgStateHome))
        return *environment.xdgStateHome + "/lcd/state";
    for (const std::optional<std::string>* home : {&environment.home, &environment.accountHome})
        if (isAbsolute(*home))
            return **home + "/.local/state/lcd/state";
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

namespace {

SimulatorResult listSettings(const std::string& path, const LockWait& waiting)
{
    if (path.empty())
        return {0, listing(defaultValues()), {}};
    FileOutcome state = readStateFile(path, waiting);
    std::string reason;
    if (state.problem != FileProblem::none && state.problem != FileProblem::missing)
        reason = problemText(state);
    else if (std::size_t line = firstForeignLine(state.text); line != 0)
        reason = foreignText(line);
    if (!reason.empty())
        return {1, {}, "lcd: cannot read the settings in " + shownPath(path) + ": " + reason + "\n"};
    return {0, listing(parseState(state.text)), {}};
}

// Stores `value` unless the file there is not lcd's own.
SimulatorResult storeSetting(const std::string& path, std::size_t index, const std::string& value,
                             const LockWait& waiting)
{
    std::size_t foreignLine = 0;
    FileOutcome outcome = updateStateFile(
        path,
        [&](const std::string& current) -> std::optional<std::string> {
            foreignLine = firstForeignLine(current);
            if (foreignLine != 0)
                return std::nullopt;
            // The settings decide, not the bytes: a file in another form
            // (CRLF, blanks, lines missing or in another order) that
            // already holds the value is left as it is.
            Values values = parseState(current);
            if (values[index] == value)
                return std::nullopt;
            values[index] = value;
            return formatState(values);
        },
        waiting, isBeginningOfStateText);
    std::string reason = outcome.problem != FileProblem::none ? problemText(outcome)
                         : foreignLine != 0                   ? foreignText(foreignLine)
                                                              : std::string();
    if (!reason.empty())
        return {1, {}, "lcd: cannot save the settings in " + shownPath(path) + ": " + reason + "\n"};
    return {0, settingLine(settings[index], value), {}, true};
}

SimulatorResult answer(const std::vector<std::string>& args, const SimulatorEnvironment& environment,
                       const LockWait& waiting)
{
    if (args.empty())
        return listSettings(statePath(environment), waiting);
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
    if (path.empty()) {
        const std::string variable(platformWords::homeVariable);
        return {1, {}, "lcd: nowhere to keep the settings; set LCD_STATE or " + variable + "\n"};
    }
    return storeSetting(path, command.index, args.back(), waiting);
}

}  // namespace

SimulatorResult runSimulator(const std::vector<std::string>& args,
                             const SimulatorEnvironment& environment)
{
    // The log only records what was asked: a log that cannot be written,
    // or that would damage the state file, earns a warning and changes
    // nothing else.
    std::string warning;
    if (environment.lcdLog && !environment.lcdLog->empty()) {
        FileOutcome logged = appendLogLine(*environment.lcdLog, logLine(args), statePath(environment));
        if (logged.problem != FileProblem::none)
            warning = "lcd: not logging to " + shownPath(*environment.lcdLog) + ": " + problemText(logged) + "\n";
    }
    // Said while lcd still waits, so the user knows why nothing happens yet.
    const LockWait waiting = [&](const std::string& lockPath) {
        const std::string line = "lcd: waiting up to " + std::to_string(lockPatience.count()) +
                                 " seconds for the lock file " + shownPath(lockPath) +
                                 ", which another process holds\n";
        if (environment.notice)
            environment.notice(line);
        else
            warning += line;
    };
    SimulatorResult result = answer(args, environment, waiting);
    result.err = warning + result.err;
    return result;
}

std::string outputFailure(const SimulatorResult& result, const std::string& reason)
{
    if (!result.stored)
        return "lcd: cannot write to standard output: " + reason + "\n";
    std::string_view confirmation = result.out;
    if (confirmation.ends_with('\n'))
        confirmation.remove_suffix(1);
    return "lcd: the change was stored (" + std::string(confirmation) +
           "), but cannot write to standard output: " + reason + "\n";
}
