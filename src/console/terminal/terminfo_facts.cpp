#include "console/terminal/terminfo_facts.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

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
        if (letter < capabilities.lineDrawing.size())
            capabilities.lineDrawing[letter] = pairs[i + 1];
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

std::optional<std::string> readWhole(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (file == nullptr)
        return std::nullopt;
    std::string data;
    std::vector<char> chunk(4096);
    std::size_t count = 0;
    while ((count = std::fread(chunk.data(), 1, chunk.size(), file)) > 0)
        data.append(chunk.data(), count);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return std::nullopt;
    return data;
}

// The compiled entry for `term`, under its first letter or that letter's
// hex code. Read here, with the buffers on the heap, rather than by
// unibi_from_term, whose path and file buffers take 8 KB of stack: the
// shell's start must need less stack than reading its first key, so that
// even a stack overflow finds the terminal taken and puts it back.
std::optional<std::string> compiledEntry(const std::string& term)
{
    if (term.empty() || term.find('/') != std::string::npos || term == "." || term == "..")
        return std::nullopt;
    static const char hexDigits[] = "0123456789abcdef";
    const auto first = static_cast<unsigned char>(term[0]);
    const std::string letters[] = {std::string(1, term[0]), {hexDigits[first >> 4], hexDigits[first & 15]}};
    for (const std::string& directory : databaseDirectories())
        for (const std::string& letter : letters)
            if (std::optional<std::string> data = readWhole(directory + '/' + letter + '/' + term))
                return data;
    return std::nullopt;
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
            folded += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return folded == "utf8";
}

// Filled in place, like readEntry() below: the shell reads its terminal's
// facts on the way to its first frame, and that way must take less stack
// than reading the first key (see compiledEntry()).
void useVt100(TerminalCapabilities& capabilities)
{
    capabilities.depth = ColourDepth::none;
    capabilities.backgroundErase = false;
    capabilities.eraseCharacters = false;
    capabilities.repeat = false;
    capabilities.columnAddress = false;
    capabilities.rowAddress = false;
    capabilities.hideCursor = false;
    capabilities.cursorShape = false;
    capabilities.alternateScreen = false;
    capabilities.enterAlternate.clear();
    capabilities.leaveAlternate.clear();
    capabilities.xtermModes = false;
    capabilities.extendedKeys = false;
    capabilities.lineDrawingEnable = "\x1b(B\x1b)0";
    capabilities.lineDrawingOn = "\x0e";
    capabilities.lineDrawingOff = "\x0f";
    readLineDrawing(capabilities, vt100LineDrawing);
}

// `capabilities` as they are made; false when there is no entry.
bool readEntry(const std::string& term, TerminalCapabilities& capabilities)
{
    const std::optional<std::string> data = compiledEntry(term);
    if (!data)
        return false;
    const std::unique_ptr<unibi_term, EntryDeleter> owned(unibi_from_mem(data->data(), data->size()));
    const unibi_term* entry = owned.get();
    if (entry == nullptr)
        return false;

    capabilities.depth = depthOf(entry);
    capabilities.backgroundErase = unibi_get_bool(entry, unibi_back_color_erase) != 0;
    capabilities.eraseCharacters = hasString(entry, unibi_erase_chars);
    capabilities.eraseLine = hasString(entry, unibi_clr_eol);
    capabilities.eraseDisplay = hasString(entry, unibi_clr_eos) || hasString(entry, unibi_clear_screen);
    capabilities.repeat = hasString(entry, unibi_repeat_char);
    capabilities.columnAddress = hasString(entry, unibi_column_address);
    capabilities.rowAddress = hasString(entry, unibi_row_address);
    capabilities.relativeMoves = hasString(entry, unibi_parm_up_cursor) && hasString(entry, unibi_parm_down_cursor) &&
                                 hasString(entry, unibi_parm_left_cursor) &&
                                 hasString(entry, unibi_parm_right_cursor);
    capabilities.bold = hasString(entry, unibi_enter_bold_mode);
    capabilities.reverse = hasString(entry, unibi_enter_reverse_mode);
    capabilities.hideCursor = hasString(entry, unibi_cursor_invisible) && hasString(entry, unibi_cursor_normal);
    capabilities.cursorShape = hasExtendedString(entry, "Ss");

    capabilities.alternateScreen = hasString(entry, unibi_enter_ca_mode) && hasString(entry, unibi_exit_ca_mode);
    capabilities.enterAlternate = stringOf(entry, unibi_enter_ca_mode);
    capabilities.leaveAlternate = stringOf(entry, unibi_exit_ca_mode);
    // xterm's entries also save and restore the window title around the
    // alternate screen; the shell never sets a title, so the screen switch
    // alone does.
    if (capabilities.enterAlternate.starts_with("\x1b[?1049h")) {
        capabilities.enterAlternate = "\x1b[?1049h";
        capabilities.leaveAlternate = "\x1b[?1049l";
    }

    capabilities.lineDrawingEnable = stringOf(entry, unibi_ena_acs);
    capabilities.lineDrawingOn = stringOf(entry, unibi_enter_alt_charset_mode);
    capabilities.lineDrawingOff = stringOf(entry, unibi_exit_alt_charset_mode);
    if (capabilities.lineDrawingOn.empty() || capabilities.lineDrawingOff.empty())
        capabilities.lineDrawing.fill(0);
    else
        readLineDrawing(capabilities, stringOf(entry, unibi_acs_chars));

    capabilities.scrollRegion = hasString(entry, unibi_change_scroll_region);
    capabilities.keypadModes = hasString(entry, unibi_keypad_local);
    // Mouse reporting in xterm's way is where the entry has a mouse key at
    // all; the same terminals know bracketed paste, and ignore the resets
    // (private modes) of what they lack.
    capabilities.xtermModes = hasString(entry, unibi_key_mouse);
    // Their resets are CSI forms with < and > that older parsers (the Linux
    // console's among them) take for other sequences, so only where the
    // entry has xterm's own mouse reports, which come with them.
    capabilities.extendedKeys = stringOf(entry, unibi_key_mouse) == "\x1b[<";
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
    if (!readEntry(term, *capabilities))
        return std::nullopt;
    return capabilities;
}

TerminalCapabilities detectCapabilities(const std::string& term, const ColourEnvironment& environment, bool utf8)
{
    TerminalCapabilities capabilities;
    if (!readEntry(term, capabilities))
        useVt100(capabilities);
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

bool localeIsUtf8(const char* setLocale, const char* codeset, const char* lcAll, const char* lcCtype,
                  const char* lang)
{
    if (setLocale != nullptr)
        return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
    for (const char* name : {lcAll, lcCtype, lang})
        if (name != nullptr && *name != '\0')
            return namesUtf8(name);
    return false;
}
