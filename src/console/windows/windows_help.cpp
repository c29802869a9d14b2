#include "console/platform_backend.h"

// A Windows console's: what the shell changes in it and gives back, where
// lcd.exe is looked for, and the statuses Windows itself gives.
PlatformHelp platformHelp()
{
    return {
        "leave the mouse to the console as it is (with QuickEdit\n"
        "                  on, it selects text); otherwise a click chooses, the\n"
        "                  wheel moves, and QuickEdit is off while the shell runs\n",

        "Console:\n"
        "  The shell needs a console of at least 80 x 24: the Windows console or\n"
        "  Windows Terminal (mintty, Cygwin's and MSYS2's terminals are none: run\n"
        "  winpty lcdshell there). It sets the console's input and output modes and\n"
        "  its output code page (UTF-8, 65001), hides the cursor and draws on a\n"
        "  screen of its own: with virtual terminal sequences in 24-bit colour where\n"
        "  the console takes them (Windows 10 and later), else through the cell API\n"
        "  in the console's 16 colours. Text reaches the console as characters, so\n"
        "  it shows right whatever the code page. lcd.exe runs with the modes, code\n"
        "  page and QuickEdit the console had; on every way out (Esc, a stop, the\n"
        "  window closed, logoff, shutdown, a crash) the console gets back its\n"
        "  modes, code page, cursor and screen. Ctrl-Break at a prompt stops the\n"
        "  shell as Ctrl-C does.\n"
        "\n"
        "Environment:\n"
        "  PATH     where lcd.com or lcd.exe is found (never the current folder); an\n"
        "           lcd.bat or lcd.cmd found first is not run; lcd gets the\n"
        "           environment as it is\n"
        "  PATHEXT  the extensions tried in each folder of PATH, in its order\n"
        "           (.com, .exe, .bat, .cmd when it is unset)\n"
        "\n"
        "Exit status:\n"
        "  0           left with Esc or \"Exit to DOS\", or after a stop such as\n"
        "              \"*Break*\"\n"
        "  1           standard input or output not a console, no screen buffer to\n"
        "              be had, or this text not written\n"
        "  2           an unrecognized option, or any other argument\n"
        "  3221225786  0xC000013A (-1073741510 in cmd.exe's %ERRORLEVEL%): the\n"
        "              window closed, logoff or shutdown, with the console put back\n"
        "  other       a crash: the code Windows gives it, such as 0xC0000005\n",
    };
}
