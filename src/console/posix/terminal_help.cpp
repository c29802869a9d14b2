/*
 * Supplies the terminal's help wording as two fixed strings, the mouse option's description and
 * then the environment and exit status sections; nothing is looked up, so a change to the
 * backend's TERM checks, locale choice or exit codes has to be repeated here by hand.
 */
#include "console/platform_backend.h"

// A terminal's: its type and terminfo entry, its colours and character set,
// and the signals that end the shell.
PlatformHelp platformHelp()
{
    // Filled by position, so the order of the two strings matters. The first begins in mid-line,
    // without indentation, while its later lines carry their own. The 128+N row is how a shell
    // reports a death by signal: dieBy() raises the signal again at its default action, so SIGTERM
    // (15) shows as 143.
    return {
        "leave the mouse to the terminal, for selecting text;\n"
        "                  otherwise a click chooses and the wheel moves where\n"
        "                  the terminal reports the mouse\n",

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
        "  128+N  ended by signal N, with the terminal put back\n",
    };
}
