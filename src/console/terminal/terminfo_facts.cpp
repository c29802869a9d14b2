#include "console/terminal/terminfo_facts.h"

#include <cctype>
#include <cstring>
#include <memory>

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
    if (colours >= 0x1000000 || hasExtendedFlag(entry, "RGB"))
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
    capabilities.lineDrawingEnable = "\x1b(B\x1b)0";
    capabilities.lineDrawingOn = "\x0e";
    capabilities.lineDrawingOff = "\x0f";
    readLineDrawing(capabilities, vt100LineDrawing);
    return capabilities;
}

std::optional<TerminalCapabilities> terminfoCapabilities(const std::string& term)
{
    if (term.empty())
        return std::nullopt;
    const std::unique_ptr<unibi_term, EntryDeleter> owned(unibi_from_term(term.c_str()));
    const unibi_term* entry = owned.get();
    if (entry == nullptr)
        return std::nullopt;

    TerminalCapabilities capabilities;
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
    // all; the same terminals know bracketed paste and extended key modes,
    // and ignore the resets of those they lack.
    capabilities.xtermModes = hasString(entry, unibi_key_mouse);
    return capabilities;
}

TerminalCapabilities detectCapabilities(const std::string& term, const char* colourTerm, bool utf8)
{
    TerminalCapabilities capabilities = terminfoCapabilities(term).value_or(vt100Capabilities());
    capabilities.utf8 = utf8;
    if (colourTerm != nullptr && (std::strcmp(colourTerm, "truecolor") == 0 || std::strcmp(colourTerm, "24bit") == 0))
        capabilities.depth = ColourDepth::direct;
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
