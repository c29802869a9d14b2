#include "core/help_text.h"

#include "console/platform_backend.h"

#include "version.h"

namespace {

const char usage[] =
    "usage: lcdshell [OPTION]\n"
    "A full-screen menu of the handheld's twelve LCD settings. Each choice runs\n"
    "the display utility lcd, found through PATH.\n"
    "\n"
    "Options:\n"
    "      --no-mouse  ";

const char options[] =
    "  -h, --help      show this help and exit\n"
    "      --version   show the version and exit\n"
    "\n";

const char keyHelp[] =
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
    "\n";

}  // namespace

std::string helpText()
{
    const PlatformHelp platform = platformHelp();
    return std::string(usage) + platform.noMouse + options + keyHelp + platform.sections +
           "\nManual: " LCDSHELL_MANUAL ".\n";
}
