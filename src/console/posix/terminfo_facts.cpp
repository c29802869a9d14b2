#include "console/posix/terminfo_facts.h"

#include "console/posix/terminfo_strings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A C header without its own extern "C".
extern "C" {
#include <unibilium.h>
}

namespace {

// VT100 line drawing as xterm takes it: each letter is its own code once the
// set is switched on.
constexpr std::string_view vt100LineDrawing = "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";

void readLineDrawing(TerminalCapabilities& capabilities, std::string_view pairs)
{
    capabilities.lineDrawing.fill(0);
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
        const auto letter = static_cast<unsigned char>(pairs[i]);
        const auto target = static_cast<unsigned char>(pairs[i + 1]);
        // A control character as a target would be sent as the glyph and
        // act on the terminal (the ansi entry maps arrows onto ^P and ^Q):
        // such a letter has no line drawing here, and its stand-in is used.
        if (letter < capabilities.lineDrawing.size() && target >= 0x20 && target != 0x7f)
            capabilities.lineDrawing[letter] = static_cast<char>(target);
    }
}

// A terminfo string without its padding ("$<2>"), which only slow terminals
// of the past needed and which is no part of what is sent.
std::string withoutPadding(const char* text)
{
    std::string out;
    for (const char* at = text; *at != '\0'; ++at) {
        if (at[0] == '$' && at[1] == '<') {
            const char* end = std::strchr(at, '>');
            if (end != nullptr) {
                at = end;
                continue;
            }
        }
        out += *at;
    }
    return out;
}

// Where the database is looked for, in the order ncurses and unibilium look:
// TERMINFO, ~/.terminfo, then TERMINFO_DIRS (an empty part standing for the
// system's places) or the system's places.
std::vector<std::string> databaseDirectories()
{
    const std::vector<std::string> system = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
    std::vector<std::string> directories;
    if (const char* own = std::getenv("TERMINFO"); own != nullptr && *own != '\0')
        directories.emplace_back(own);
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        directories.push_back(std::string(home) + "/.terminfo");
    const char* list = std::getenv("TERMINFO_DIRS");
    if (list == nullptr) {
        directories.insert(directories.end(), system.begin(), system.end());
        return directories;
    }
    std::string_view rest = list;
    for (;;) {
        const std::size_t colon = rest.find(':');
        const std::string_view part = rest.substr(0, colon);
        if (part.empty())
            directories.insert(directories.end(), system.begin(), system.end());
        else
            directories.emplace_back(part);
        if (colon == std::string_view::npos)
            return directories;
        rest.remove_prefix(colon + 1);
    }
}

// Compiled entries are a few kilobytes; a file in an entry's place that is
// larger is not one.
constexpr off_t largestEntry = 64 * 1024;

// What looking for an entry in one place found.
enum class Found { nothing, entry, unusable };

// Only a regular file of an entry's size is read, opened without waiting:
// a FIFO in its place would hang the start, a device such as /dev/zero
// never end.
Found readWhole(const std::string& path, std::string& data)
{
    // What cannot be opened (not there, or not readable here) is looked
    // for in the next place, as ncurses does.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return Found::nothing;
    struct stat status {};
    Found found = Found::unusable;
    // fstat() is this same call with an empty name that lies in the C
    // library's read-only data: the kernel's read of it was the only touch
    // of those pages before the menu, 96 KiB of the shell's memory. The
    // empty name here lies in the shell's own.
    if (fstatat(fd, "", &status, AT_EMPTY_PATH) == 0 && S_ISREG(status.st_mode) && status.st_size <= largestEntry) {
        data.resize(static_cast<std::size_t>(status.st_size) + 1);
        std::size_t size = 0;
        for (;;) {
            const ssize_t count = read(fd, data.data() + size, data.size() - size);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0) {
                found = count == 0 ? Found::entry : Found::unusable;
                break;
            }
            size += static_cast<std::size_t>(count);
            if (size == data.size())
                break;  // it has grown since: no entry does
        }
        data.resize(size);
    }
    close(fd);
    return found;
}

// The compiled entry for `term`, under its first letter or that letter's
// hex code. Read here, with the buffers on the heap, rather than by
// unibi_from_term, whose path and file buffers take 8 KB of stack: the
// shell's start must need less stack than reading its first key, so that
// even a stack overflow finds the terminal taken and puts it back.
Found compiledEntry(const std::string& term, std::string& data)
{
    if (term.empty() || term.find('/') != std::string::npos || term == "." || term == "..")
        return Found::nothing;
    static const char hexDigits[] = "0123456789abcdef";
    const auto first = static_cast<unsigned char>(term[0]);
    const std::string letters[] = {std::string(1, term[0]), {hexDigits[first >> 4], hexDigits[first & 15]}};
    for (const std::string& directory : databaseDirectories())
        for (const std::string& letter : letters)
            if (const Found found = readWhole(directory + '/' + letter + '/' + term, data); found != Found::nothing)
                return found;
    return Found::nothing;
}

struct EntryDeleter {
    void operator()(unibi_term* entry) const { unibi_destroy(entry); }
};

bool hasString(const unibi_term* entry, unibi_string name)
{
    const char* text = unibi_get_str(entry, name);
    return text != nullptr && *text != '\0';
}

std::string stringOf(const unibi_term* entry, unibi_string name)
{
    const char* text = unibi_get_str(entry, name);
    return text != nullptr ? withoutPadding(text) : std::string();
}

bool hasExtendedString(const unibi_term* entry, std::string_view wanted)
{
    for (std::size_t i = 0; i < unibi_count_ext_str(entry); ++i)
        if (unibi_get_ext_str_name(entry, i) == wanted && unibi_get_ext_str(entry, i) != nullptr)
            return true;
    return false;
}

bool hasExtendedFlag(const unibi_term* entry, std::string_view wanted)
{
    for (std::size_t i = 0; i < unibi_count_ext_bool(entry); ++i)
        if (unibi_get_ext_bool_name(entry, i) == wanted && unibi_get_ext_bool(entry, i) != 0)
            return true;
    return false;
}

ColourDepth depthOf(const unibi_term* entry)
{
    const int colours = unibi_get_num(entry, unibi_max_colors);
    // RGB is ncurses' flag for 24-bit colour, Tc tmux's older one.
    if (colours >= 0x1000000 || hasExtendedFlag(entry, "RGB") || hasExtendedFlag(entry, "Tc"))
        return ColourDepth::direct;
    if (colours >= 256)
        return ColourDepth::indexed256;
    if (colours >= 88)
        return ColourDepth::indexed88;
    if (colours >= 16)
        return ColourDepth::ansi16;
    if (colours >= 8)
        return ColourDepth::ansi8;
    return ColourDepth::none;
}

// Whether the codeset part of a locale name ("en_US.UTF-8@euro") says UTF-8.
// The names are ASCII, and folded as such: tolower() would bring in the C
// library's case table for this one test, 64 KiB or more of memory.
bool namesUtf8(std::string_view locale)
{
    const std::size_t dot = locale.find('.');
    if (dot == std::string_view::npos)
        return false;
    std::string_view codeset = locale.substr(dot + 1);
    codeset = codeset.substr(0, codeset.find('@'));
    std::string folded;
    for (char ch : codeset)
        if (ch != '-')
            folded += ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
    return folded == "utf8";
}

// Filled in place, like readEntry() below: the shell reads its terminal's
// facts on the way to its first frame, and that way must take less stack
// than reading the first key (see compiledEntry()).
void useVt100(TerminalCapabilities& capabilities)
{
    capabilities.depth = ColourDepth::none;
    for (std::string& parameters : capabilities.ink)
        parameters.clear();
    for (std::string& parameters : capabilities.paper)
        parameters.clear();
    capabilities.cursorAddressing = true;
    capabilities.backgroundErase = false;
    capabilities.eraseCharacters = false;
    capabilities.eraseLine = true;
    capabilities.eraseDisplay = true;
    capabilities.repeat = false;
    capabilities.columnAddress = false;
    capabilities.rowAddress = false;
    capabilities.relativeMoves = true;
    capabilities.bold = true;
    capabilities.reverse = true;
    capabilities.hideCursor = false;
    capabilities.cursorShape = false;
    capabilities.alternateScreen = false;
    capabilities.enterAlternate.clear();
    capabilities.leaveAlternate.clear();
    capabilities.scrollRegion = true;
    capabilities.keypadModes = true;
    capabilities.xtermModes = false;
    capabilities.extendedKeys = false;
    capabilities.mouse = false;
    // A terminal without an entry here may still be one that reports the
    // mouse; a VT100 does not answer the question.
    capabilities.askMouse = true;
    capabilities.xtermLike = false;
    capabilities.autoWrapOn = "\x1b[?7h";
    capabilities.paletteReset.clear();
    capabilities.cursorShapeReset.clear();
    capabilities.lineDrawingEnable = "\x1b(B\x1b)0";
    // Assigned as characters: GCC 12 at -O2 and above, with the inlining of
    // a Release build, warns falsely of overlapping copies (-Wrestrict) for
    // a one-character literal here.
    capabilities.lineDrawingOn = '\x0e';
    capabilities.lineDrawingOff = '\x0f';
    readLineDrawing(capabilities, vt100LineDrawing);
}

const char* extendedString(const unibi_term* entry, std::string_view wanted)
{
    for (std::size_t i = 0; i < unibi_count_ext_str(entry); ++i)
        if (unibi_get_ext_str_name(entry, i) == wanted)
            return unibi_get_ext_str(entry, i);
    return nullptr;
}

// The entry's own first name ("linux" for "linux|Linux console"), whatever
// name TERM found it by; unibilium keeps the last, the description, as the
// name and the others as aliases.
std::string_view primaryName(const unibi_term* entry)
{
    const char** aliases = unibi_get_aliases(entry);
    const char* name = aliases != nullptr && aliases[0] != nullptr ? aliases[0] : unibi_get_name(entry);
    return name != nullptr ? name : "";
}

// xterm itself and the terminals named after it (xterm-kitty, ...), and
// those whose entries have xterm's own mouse reports: they take xterm's
// resets, whatever their entry's mouse key.
bool isXtermLike(const unibi_term* entry)
{
    return primaryName(entry).starts_with("xterm") || stringOf(entry, unibi_key_mouse) == "\x1b[<";
}

// The SGR parameters `colour` expands to in `format` (setaf, setab), where
// it is one SGR; empty otherwise.
std::string sgrParametersOf(const char* format, int colour)
{
    if (format == nullptr)
        return {};
    // Expanded here where it can be; unibi_run only for what is left.
    std::optional<std::string> expansion = expandWithParameter(format, colour);
    if (!expansion) {
        unibi_var_t parameters[9] = {};
        parameters[0] = unibi_var_from_num(colour);
        char expanded[longestEntryString + 1];
        const std::size_t length = unibi_run(format, parameters, expanded, sizeof expanded);
        expansion.emplace(expanded, std::min(length, sizeof expanded));
    }
    const std::string_view text = *expansion;
    if (text.size() > longestEntryString)
        return {};
    if (text.size() < 4 || !text.starts_with("\x1b[") || !text.ends_with('m'))
        return {};
    const std::string_view inner = text.substr(2, text.size() - 3);
    if (inner.find_first_not_of("0123456789;") != std::string_view::npos)
        return {};
    return std::string(inner);
}

// Why the entry cannot be used as it is, or nothing. Everything here came
// from a file anyone may have written.
const char* problemOf(const unibi_term* entry)
{
    for (unibi_string name : {unibi_enter_ca_mode, unibi_exit_ca_mode, unibi_ena_acs, unibi_enter_alt_charset_mode,
                              unibi_exit_alt_charset_mode, unibi_enter_am_mode, unibi_orig_colors})
        if (stringOf(entry, name).size() > longestEntryString)
            return "has a string too long for a terminal";
    for (const char* name : {"Se", "Cr"}) {
        const char* text = extendedString(entry, name);
        if (text != nullptr && std::strlen(text) > longestEntryString)
            return "has a string too long for a terminal";
    }
    return nullptr;
}

// The colour depth, and at 16 colours the SGR parameters the entry sends
// for each colour.
void readColours(const unibi_term* entry, TerminalCapabilities& capabilities)
{
    capabilities.depth = depthOf(entry);
    for (int colour = 0; colour < 16; ++colour) {
        const auto index = static_cast<std::size_t>(colour);
        capabilities.ink[index] = sgrParametersOf(unibi_get_str(entry, unibi_set_a_foreground), colour);
        capabilities.paper[index] = sgrParametersOf(unibi_get_str(entry, unibi_set_a_background), colour);
    }
}

// The erases, REP and the cursor's moves.
void readErasesAndMoves(const unibi_term* entry, TerminalCapabilities& capabilities)
{
    const std::string cursorAddress = stringOf(entry, unibi_cursor_address);
    capabilities.cursorAddressing = cursorAddress.starts_with("\x1b[") && cursorAddress.ends_with('H');
    capabilities.backgroundErase = unibi_get_bool(entry, unibi_back_color_erase) != 0;
    capabilities.eraseCharacters = hasString(entry, unibi_erase_chars);
    capabilities.eraseLine = hasString(entry, unibi_clr_eol);
    capabilities.eraseDisplay = hasString(entry, unibi_clr_eos) || hasString(entry, unibi_clear_screen);
    capabilities.repeat = hasString(entry, unibi_repeat_char);
    capabilities.columnAddress = hasString(entry, unibi_column_address);
    capabilities.rowAddress = hasString(entry, unibi_row_address);
    capabilities.relativeMoves = hasString(entry, unibi_parm_up_cursor) && hasString(entry, unibi_parm_down_cursor) &&
                                 hasString(entry, unibi_parm_left_cursor) && hasString(entry, unibi_parm_right_cursor);
}

// Bold and reverse video, and what the cursor can show.
void readPenAndCursor(const unibi_term* entry, TerminalCapabilities& capabilities)
{
    capabilities.bold = hasString(entry, unibi_enter_bold_mode);
    capabilities.reverse = hasString(entry, unibi_enter_reverse_mode);
    capabilities.hideCursor = hasString(entry, unibi_cursor_invisible) && hasString(entry, unibi_cursor_normal);
    capabilities.cursorShape = hasExtendedString(entry, "Ss");
}

void readAlternateScreen(const unibi_term* entry, TerminalCapabilities& capabilities)
{
    capabilities.alternateScreen = hasString(entry, unibi_enter_ca_mode) && hasString(entry, unibi_exit_ca_mode);
    capabilities.enterAlternate = stringOf(entry, unibi_enter_ca_mode);
    capabilities.leaveAlternate = stringOf(entry, unibi_exit_ca_mode);
    // xterm's entries also save and restore the window title around the
    // alternate screen; the presenter keeps the title on xterm's stack
    // itself, so that a launch's take-back can put it back too.
    if (capabilities.enterAlternate.starts_with("\x1b[?1049h")) {
        capabilities.enterAlternate = "\x1b[?1049h";
        capabilities.leaveAlternate = "\x1b[?1049l";
    }
}

void readLineDrawingSet(const unibi_term* entry, TerminalCapabilities& capabilities)
{
    capabilities.lineDrawingEnable = stringOf(entry, unibi_ena_acs);
    capabilities.lineDrawingOn = stringOf(entry, unibi_enter_alt_charset_mode);
    capabilities.lineDrawingOff = stringOf(entry, unibi_exit_alt_charset_mode);
    if (capabilities.lineDrawingOn.empty() || capabilities.lineDrawingOff.empty())
        capabilities.lineDrawing.fill(0);
    else
        readLineDrawing(capabilities, stringOf(entry, unibi_acs_chars));
}

// The modes a program may leave on, and whether the terminal is xterm-like.
void readModes(const unibi_term* entry, TerminalCapabilities& capabilities)
{
    capabilities.scrollRegion = hasString(entry, unibi_change_scroll_region);
    capabilities.keypadModes = hasString(entry, unibi_keypad_local);
    // Mouse reporting in xterm's way is where the entry has a mouse key at
    // all; the same terminals know bracketed paste, and ignore the resets
    // (private modes) of what they lack.
    capabilities.xtermModes = hasString(entry, unibi_key_mouse);
    // What the terminal is, rather than one string of its entry, decides
    // xterm's other resets: kitty's entry has the older mouse key, and the
    // Linux console, which has that key too, takes the CSI forms with < and
    // > of the extended key modes for other sequences.
    capabilities.xtermLike = isXtermLike(entry);
    capabilities.extendedKeys = capabilities.xtermLike;
}

// What puts back autowrap, the palette and the cursor's colour and shape:
// the entry's own strings where it has them, else xterm's forms where the
// terminal is xterm-like. After readModes() and readPenAndCursor().
void readResets(const unibi_term* entry, TerminalCapabilities& capabilities)
{
    const bool xterm = capabilities.xtermLike;
    capabilities.autoWrapOn = hasString(entry, unibi_enter_am_mode) ? stringOf(entry, unibi_enter_am_mode)
                              : xterm                               ? "\x1b[?7h"
                                                                    : "";
    const char* cursorColour = extendedString(entry, "Cr");
    capabilities.paletteReset = hasString(entry, unibi_orig_colors) ? stringOf(entry, unibi_orig_colors)
                                : xterm                             ? "\x1b]104\x07"
                                                                    : "";
    if (xterm)
        capabilities.paletteReset += "\x1b]110\x07\x1b]111\x07";
    if (cursorColour != nullptr && *cursorColour != '\0')
        capabilities.paletteReset += withoutPadding(cursorColour);
    else if (xterm)
        capabilities.paletteReset += "\x1b]112\x07";
    const char* shapeReset = extendedString(entry, "Se");
    capabilities.cursorShapeReset = shapeReset != nullptr && *shapeReset != '\0' ? withoutPadding(shapeReset)
                                    : capabilities.cursorShape                   ? "\x1b[0 q"
                                                                                 : "";
}

// Whether the shell turns mouse reports on, or asks. After readModes().
void readMouse(const unibi_term* entry, TerminalCapabilities& capabilities)
{
    // The Linux console's entry has a mouse key, but its reports need gpm
    // and come only in the old form, beside gpm's own pointer. Which entry
    // this is goes by its own name: TERM may be any other name for it.
    const std::string_view name = primaryName(entry);
    capabilities.mouse = capabilities.xtermModes && !name.starts_with("linux");
    // Newer terminals' own entries (kitty's, foot's) leave the mouse key out;
    // the DEC terminals' and the console's are what they say.
    capabilities.askMouse = !capabilities.xtermModes && !name.starts_with("vt") && !name.starts_with("linux");
}

// `capabilities` as they are made; false when there is no entry, or one
// that cannot be used (then `problem` says why).
bool readEntry(const std::string& term, TerminalCapabilities& capabilities, std::string& problem)
{
    std::string data;
    const Found found = compiledEntry(term, data);
    if (found == Found::unusable)
        problem = "is no regular file of an entry's size";
    if (found != Found::entry)
        return false;
    const std::unique_ptr<unibi_term, EntryDeleter> owned(unibi_from_mem(data.data(), data.size()));
    const unibi_term* entry = owned.get();
    if (entry == nullptr) {
        problem = "cannot be read";
        return false;
    }
    if (const char* why = problemOf(entry)) {
        problem = why;
        return false;
    }
    readColours(entry, capabilities);
    readErasesAndMoves(entry, capabilities);
    readPenAndCursor(entry, capabilities);
    readAlternateScreen(entry, capabilities);
    readLineDrawingSet(entry, capabilities);
    readModes(entry, capabilities);
    readResets(entry, capabilities);
    readMouse(entry, capabilities);
    return true;
}

}  // namespace

TerminalCapabilities xtermCapabilities()
{
    TerminalCapabilities capabilities;
    readLineDrawing(capabilities, vt100LineDrawing);
    return capabilities;
}

TerminalCapabilities vt100Capabilities()
{
    TerminalCapabilities capabilities;
    useVt100(capabilities);
    return capabilities;
}

std::optional<TerminalCapabilities> terminfoCapabilities(const std::string& term)
{
    std::optional<TerminalCapabilities> capabilities(std::in_place);
    std::string problem;
    if (!readEntry(term, *capabilities, problem))
        return std::nullopt;
    return capabilities;
}

TerminalCapabilities detectCapabilities(const std::string& term, const ColourEnvironment& environment, bool utf8,
                                        std::string* complaint)
{
    TerminalCapabilities capabilities;
    std::string problem;
    if (!readEntry(term, capabilities, problem))
        useVt100(capabilities);
    if (!problem.empty() && complaint != nullptr)
        *complaint = "the terminfo entry for " + term + " " + problem + "; using the VT100's sequences";
    capabilities.utf8 = utf8;
    const char* colourTerm = environment.colourTerm;
    const bool asksDirect =
        colourTerm != nullptr && (std::strcmp(colourTerm, "truecolor") == 0 || std::strcmp(colourTerm, "24bit") == 0);
    const bool insideScreen = term.starts_with("screen") || environment.screenSession != nullptr;
    if (asksDirect && capabilities.depth != ColourDepth::none && !insideScreen)
        capabilities.depth = ColourDepth::direct;
    if (environment.noColour != nullptr && *environment.noColour != '\0')
        capabilities.depth = ColourDepth::none;
    return capabilities;
}

std::optional<bool> localeNamesUtf8(const char* lcAll, const char* lcCtype, const char* lang)
{
    std::string_view name = "C";
    for (const char* set : {lcAll, lcCtype, lang})
        if (set != nullptr && *set != '\0') {
            name = set;
            break;
        }
    if (name == "C" || name == "POSIX")
        return false;
    if (name.find('.') == std::string_view::npos)
        return std::nullopt;
    return namesUtf8(name);
}

bool localeIsUtf8(const char* setLocale, const char* codeset, const char* lcAll, const char* lcCtype, const char* lang)
{
    if (setLocale != nullptr)
        return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
    for (const char* name : {lcAll, lcCtype, lang})
        if (name != nullptr && *name != '\0')
            return namesUtf8(name);
    return false;
}
