// lcdshell: a full-screen settings shell for the handheld's LCD.

#include "console/console.h"
#include "console/platform_backend.h"
#include "core/program_cycle.h"

#include "version.h"

#include <cstdio>
#include <cstring>

namespace {

const char usage[] = "usage: lcdshell [--help | --version]\n";

const char help[] =
    "usage: lcdshell [--help | --version]\n"
    "\n"
    "A full-screen menu of the handheld's twelve LCD settings. Pick a setting\n"
    "with Up and Down and Enter, a value in its panel with Up, Down and Enter,\n"
    "or type a number at the prompt; Esc goes back, and Esc in the menu leaves.\n"
    "Each choice runs the display utility lcd, found through PATH.\n";

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1) {
        if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
            std::fputs(help, stdout);
            return 0;
        }
        if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
            std::puts("lcdshell " LCDSHELL_VERSION);
            return 0;
        }
        std::fputs(usage, stderr);
        return 2;
    }

    const auto backend = openPlatformBackend();
    Console console(*backend);
    ProgramCycle::run(console);
}
