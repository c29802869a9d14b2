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
// Clear the alternate screen on a second ?1049h, and switch to it quietly
// with ?1047h.
constexpr int quietSwitchKinds[] = {xtermKind, vteKind, rxvtUnicodeKind};
constexpr Terminals quietSwitching{xtermVersions, quietSwitchKinds};
// Print ESC SP F and ESC % G.
constexpr int escPrintingKinds[] = {rxvtUnicodeKind};
constexpr Terminals escPrinting{{}, escPrintingKinds};

bool isOneOf(const TerminalAnswers& answers, const Terminals& terminals)
{
    if (!answers.version.empty())
        return std::any_of(terminals.versions.begin(), terminals.versions.end(),
                           [&](std::string_view name) { return answers.version.starts_with(name); });
    return std::find(terminals.kinds.begin(), terminals.kinds.end(), answers.secondaryKind) != terminals.kinds.end();
}

}  // namespace

bool TerminalAnswers::repeatsAnyCharacter() const
{
    return isOneOf(*this, repeating);
}

bool TerminalAnswers::switchesQuietlyWith1047() const
{
    return isOneOf(*this, quietSwitching);
}

bool TerminalAnswers::printsXtermEscForms() const
{
    return isOneOf(*this, escPrinting);
}
