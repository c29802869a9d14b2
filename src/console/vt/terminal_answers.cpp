#include "console/vt/terminal_answers.h"

#include <algorithm>
#include <span>
#include <string_view>

namespace {

// DA2's kind for xterm, which answered that before it had XTVERSION.
constexpr int xtermKind = 41;
constexpr int vteKind = 65;
constexpr int rxvtUnicodeKind = 85;

// Each group of terminals by the start of their XTVERSION text, or where
// they sent none by DA2's kind.
struct Terminals {
    std::span<const std::string_view> versions;
    std::span<const int> kinds;
};

constexpr std::string_view xtermVersions[] = {"XTerm("};
constexpr int xtermKinds[] = {xtermKind};
// Repeat any character with REP.
constexpr Terminals repeating{xtermVersions, xtermKinds};
// Draw bold ink in the bright half of the colours.
constexpr Terminals boldBrightening{xtermVersions, xtermKinds};
// Clear the alternate screen on a second ?1049h, and switch to it quietly
// with ?1047h.
constexpr int quietSwitchKinds[] = {xtermKind, vteKind, rxvtUnicodeKind};
constexpr Terminals quietSwitching{xtermVersions, quietSwitchKinds};
// Print ESC SP F and ESC % G.
constexpr int escPrintingKinds[] = {rxvtUnicodeKind};
constexpr Terminals escPrinting{{}, escPrintingKinds};

// xterm's way to the alternate screen, which the quiet one stands in for.
constexpr std::string_view alternateWithSavedCursor = "\x1b[?1049h";

bool isOneOf(const TerminalAnswers& answers, const Terminals& terminals)
{
    if (!answers.version.empty())
        return std::any_of(terminals.versions.begin(), terminals.versions.end(),
                           [&](std::string_view name) { return answers.version.starts_with(name); });
    return std::find(terminals.kinds.begin(), terminals.kinds.end(), answers.secondaryKind) != terminals.kinds.end();
}

}  // namespace

TerminalQuirks quirksOf(const TerminalAnswers& answers, const TerminalCapabilities& entry)
{
    TerminalQuirks quirks;
    quirks.repeat = entry.repeat && isOneOf(answers, repeating);
    quirks.boldIsBright = isOneOf(answers, boldBrightening);
    quirks.quietReturn = entry.enterAlternate == alternateWithSavedCursor && isOneOf(answers, quietSwitching);
    quirks.xtermEscForms = !isOneOf(answers, escPrinting);
    return quirks;
}

TerminalQuirks entryQuirks(const TerminalCapabilities& entry)
{
    TerminalQuirks quirks;
    quirks.repeat = entry.repeat;
    quirks.boldIsBright = entry.boldIsBright;
    return quirks;
}
