/*
 * Wraps PtySession::waitFor in comparisons of the emulator's screen with an expected picture or
 * look. An empty result from differences() means a match, and after a timeout the same comparison
 * runs once more to put the details in the failure message.
 */
#include "support/screen_waits.h"

#include "console/posix/terminfo_facts.h"

#include <gtest/gtest.h>

TerminalCapabilities sessionTerminal(ColourDepth depth, bool utf8)
{
    // The xterm fallback serves where no capabilities come back for that name; depth and utf8 are
    // then overridden whichever source was used.
    TerminalCapabilities capabilities = terminfoCapabilities("xterm-256color").value_or(xtermCapabilities());
    capabilities.depth = depth;
    capabilities.utf8 = utf8;
    return capabilities;
}

bool waitForPicture(PtySession& session, const TextScreen& expected, const TerminalCapabilities& capabilities,
                    std::string_view what)
{
    const bool shown = session.waitFor(
        [&](const VtermScreen& terminal) { return differences(terminal, expected, capabilities).empty(); }, what);
    if (!shown)
        ADD_FAILURE() << differences(session.screen(), expected, capabilities);
    return shown;
}

bool waitForPicture(PtySession& session, const TextScreen& expected, ColourDepth depth, std::string_view what,
                    bool utf8)
{
    return waitForPicture(session, expected, sessionTerminal(depth, utf8), what);
}

bool showsText(const VtermScreen& terminal, std::string_view text)
{
    return terminal.picture(1, terminal.rows()).find(text) != std::string::npos;
}

std::size_t countOf(std::string_view haystack, std::string_view needle)
{
    std::size_t count = 0;
    // Stepping one character past each match counts overlapping ones too: "aa" is found 3 times in
    // "aaaa".
    for (std::size_t at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1))
        ++count;
    return count;
}

bool waitForLook(PtySession& session, const Look& expected, std::string_view what)
{
    const bool shown = session.waitFor(
        [&](const VtermScreen& terminal) { return differences(lookOf(terminal), expected).empty(); }, what);
    if (!shown)
        ADD_FAILURE() << differences(lookOf(session.screen()), expected);
    return shown;
}
