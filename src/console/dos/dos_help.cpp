/*
 * Supplies the parts of the help text that hold only under DOS, as fixed strings put together at
 * compile time.
 */
#include "console/platform_backend.h"

// A PC's under DOS: the VGA the shell needs and what it does with it, where
// lcd is looked for and when COMMAND.COM runs it, and the errorlevels.
PlatformHelp platformHelp()
{
    // Two strings fill PlatformHelp by position, so their order must follow its members. Only the
    // comma after each block parts them; the adjacent literals within a block join into one, and a
    // comma too many or too few would shift the text. The first begins in mid-sentence, to follow
    // words printed before it, and its later lines carry their own indent. The status values must
    // agree with the code: Console::stop() ends with 0, openPlatformBackend() with 1 when there is
    // no VGA.
    return {
        "leave the mouse driver alone; otherwise, where a driver\n"
        "                  is loaded, a click chooses and the wheel moves (with a\n"
        "                  driver that has CuteMouse's wheel interface)\n",

        "Display:\n"
        "  The shell needs a VGA in colour: it draws in text mode 3, each picture\n"
        "  composed on the hidden one of display pages 0 and 1 and then shown, and\n"
        "  the colour preview in mode 13h with the VGA's default palette. When it\n"
        "  ends, the banner stays on page 0 with the cursor below it. Ctrl-C and\n"
        "  Ctrl-Break are keys to it: at a prompt they stop the shell, elsewhere\n"
        "  they do nothing, and DOS does not end it for them.\n"
        "\n"
        "Environment:\n"
        "  PATH     where lcd is found: LCD.COM, then LCD.EXE, in the current folder\n"
        "           and then in each folder of PATH, started directly with the\n"
        "           line's words as its command tail\n"
        "  COMSPEC  the command interpreter (\\COMMAND.COM when it is unset), which\n"
        "           runs lcd only where it is nowhere but as LCD.BAT, and then never\n"
        "           a line with |, < or > in it, nor one too long for it\n"
        "\n"
        "Exit status (errorlevel):\n"
        "  0  left with Esc or \"Exit to DOS\", or after a stop such as \"*Break*\"\n"
        "  1  no VGA in colour, or this text not written\n"
        "  2  an unrecognized option, or any other argument\n",
    };
}
