// lcdshell: a full-screen settings shell for the handheld's LCD.

#include "console/console.h"
#include "console/platform_backend.h"
#include "core/help_text.h"
#include "core/program_cycle.h"

#include "version.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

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
        if (i + 1 < argc)
            return refuse("extra operand", argv[i + 1]);
        return printAndExit(isHelp ? helpText().c_str() : version);
    }

    const auto backend = openPlatformBackend(options);
    Console console(*backend);
    ProgramCycle::run(console);
}
