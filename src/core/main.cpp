// lcdshell: a full-screen settings shell for the handheld's LCD.

#include "console/console.h"
#include "console/platform_backend.h"
#include "core/program_cycle.h"

#include "version.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The pieces are joined into one literal at compile time, so LCDSHELL_MANUAL has to expand to a
// string literal. The text goes out through fputs, not as a printf format, so a percent sign in it
// would need no doubling. Its key and exit status tables are plain prose that nothing checks: a
// change of behaviour has to be repeated here by hand.
const char help[] =
    "usage: lcdshell [OPTION]\n"
    "A full-screen menu of the handheld's twelve LCD settings. Each choice runs\n"
    "the display utility lcd, found through PATH.\n"
    "\n"
    "Options:\n"
    "      --no-mouse  leave the mouse to the terminal, for selecting text;\n"
    "                  otherwise a click chooses and the wheel moves where\n"
    "                  the terminal reports the mouse\n"
    "  -h, --help      show this help and exit\n"
    "      --version   show the version and exit\n"
    "\n"
    "Keys:\n"
    "  main menu       Up, Down: move. Enter: open the setting. Esc, or Enter on\n"
    "                  \"Exit to DOS\": leave. Mouse: a click highlights an item,\n"
    "                  a click on the highlighted one opens it; the wheel moves.\n"
    "  choice panel    Up, Down: move. Enter: apply the value. Esc: close it,\n"
    "                  changing nothing. Mouse: a click highlights a value, a\n"
    "                  click on the highlighted one applies it, a click off the\n"
    "                  panel closes it; the wheel moves.\n"
    "  value prompt    Type the value and press Enter; Enter on an empty line runs\n"
    "                  the command with no value. Left, Right, Home, End, Backspace,\n"
    "                  Del and Ins edit the line. Esc erases the line. Ctrl-C ends\n"
    "                  the program after one more key.\n"
    "  colour preview  Any key: back to the menu, which then acts on that key.\n"
    "                  Clicks do nothing here and at the value prompt.\n"
    "  everywhere      Ctrl-L: paint the screen anew.\n"
    "\n"
    "Environment:\n"
    "  PATH                    where lcd is found; lcd gets the environment as it is\n"
    "  TERM                    the terminal type (dumb, and one addressed otherwise\n"
    "                          than in the ANSI way such as vt52, is refused)\n"
    "  TERMINFO, TERMINFO_DIRS, HOME\n"
    "                          where its terminfo entry is looked for (TERMINFO,\n"
    "                          ~/.terminfo, then TERMINFO_DIRS or the system's)\n"
    "  COLORTERM               truecolor or 24bit: exact 24-bit colours where the\n"
    "                          entry has colours (not inside GNU screen)\n"
    "  NO_COLOR                set and not empty: no colours, as on a terminal\n"
    "                          without them (reverse video, bold and underline)\n"
    "  LC_ALL, LC_CTYPE, LANG  the first one set: a UTF-8 locale draws the frames\n"
    "                          with box glyphs, any other with the terminal's line\n"
    "                          drawing where its entry has it, else ASCII stand-ins\n"
    "\n"
    "Exit status:\n"
    "  0      left with Esc or \"Exit to DOS\", or after a stop such as \"*Break*\"\n"
    "  1      no terminal, TERM=dumb or without ANSI cursor addressing, raw mode\n"
    "         refused, or this text not written\n"
    "  2      an unrecognized option, or any other argument\n"
    "  128+N  ended by signal N, with the terminal put back\n"
    "\n"
    "Manual: " LCDSHELL_MANUAL ".\n";

const char version[] = "lcdshell " LCDSHELL_VERSION "\n";

// A help or version text that did not reach standard output is an error, as
// for any other program whose output goes to a full disk or a closed pipe.
int printAndExit(const char* text)
{
    // fputs may only fill stdout's buffer, so the flush is what brings a full disk to light while
    // the exit status can still be chosen. If fputs fails, the flush is skipped and errno stays
    // that of the first failure.
    if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "lcdshell: write error: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

// An argument as it can be shown on a terminal: control characters (C0,
// DEL and UTF-8's C1) escaped so they cannot move the cursor or clear the
// screen, and a long one cut short.
std::string shown(std::string_view argument)
{
    // Counted in bytes of output, escapes included, and tested before each addition: 59 plain
    // bytes followed by a six-character escape give 65, and the dots come after that.
    const std::size_t longest = 60;
    std::string out;
    char escape[8];
    for (std::size_t i = 0; i < argument.size(); ++i) {
        // Reached only while input remains, so an argument of exactly 60 plain bytes is shown
        // whole, without dots.
        if (out.size() >= longest) {
            out += "...";
            break;
        }
        // Where char is signed, a byte above 0x7F would be negative, pass the test for being below
        // 0x20, and have every accented letter escaped.
        const auto byte = static_cast<unsigned char>(argument[i]);
        // Zero stands for the end of the argument; it lies outside 0x80 to 0x9F, so a final 0xC2
        // is copied like any other byte.
        const auto next = i + 1 < argument.size() ? static_cast<unsigned char>(argument[i + 1]) : 0;
        if (byte < 0x20 || byte == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            out += escape;
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            std::snprintf(escape, sizeof escape, "\\u%04x", next);
            out += escape;
            // The second byte is already part of the escape.
            ++i;
        } else {
            out += argument[i];
        }
    }
    return out;
}

// Returns the usage status, so main can report and leave in one statement.
int refuse(const char* what, std::string_view argument)
{
    std::fprintf(stderr, "lcdshell: %s '%s'\nTry 'lcdshell --help'.\n", what, shown(argument).c_str());
    return 2;
}

}  // namespace

// Arguments are settled before the console is taken over, so help and version also work with
// output redirected.
int main(int argc, char** argv)
{
    BackendOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--no-mouse") {
            options.mouse = false;
            continue;
        }
        const bool isHelp = option == "--help" || option == "-h";
        if (!isHelp && option != "--version")
            return refuse(option.starts_with('-') ? "unrecognized option" : "extra operand", option);
        // Help and version must come last: "--no-mouse --help" prints the help, while "--help
        // --no-mouse" is refused, naming the second.
        if (i + 1 < argc)
            return refuse("extra operand", argv[i + 1]);
        return printAndExit(isHelp ? help : version);
    }

    // Declared before the console that is built on it, and so destroyed after it.
    const auto backend = openPlatformBackend(options);
    Console console(*backend);
    ProgramCycle::run(console);
}
