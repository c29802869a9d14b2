#include "console/vt/terminal_answers.h"

#include "console/vt/key_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// xterm's entry as the presenter takes it: REP, and ?1049h to the
// alternate screen.
TerminalCapabilities xtermEntry()
{
    return TerminalCapabilities{};
}

TerminalCapabilities withoutRepeat()
{
    TerminalCapabilities entry;
    entry.repeat = false;
    return entry;
}

// An entry that goes to the alternate screen another way (?47h, the older
// switch): there is no quieter way back than its own.
TerminalCapabilities otherAlternate()
{
    TerminalCapabilities entry;
    entry.enterAlternate = "\x1b[?47h";
    entry.leaveAlternate = "\x1b[?47l";
    return entry;
}

// What the terminal sends back, through the key decoder, and its entry →
// each quirk. Only xterm (by XTVERSION, or DA2 before it had that) repeats
// any character and draws bold bright; xterm, VTE and rxvt-unicode go back
// to the alternate screen quietly with ?1047h (each seen clearing it on a
// second ?1049h); rxvt-unicode prints ESC SP F as "F". A terminal that
// sent XTVERSION goes by that alone, whatever its DA2 says.
TEST(TerminalAnswers, EachQuirkComesFromWhatTheTerminalSaidAndItsEntry)
{
    const struct {
        const char* name;
        std::string bytes;
        TerminalCapabilities entry;
        TerminalQuirks quirks;
    } cases[] = {
        // clang-format off
        // name, answers, entry, {repeat, bold is bright, quiet return, ESC forms}
        {"xterm", "\x1bP>|XTerm(354)\x1b\\\x1b[>41;354;0c\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", xtermEntry(),
         {true, true, true, true}},
        {"xterm before XTVERSION", "\x1b[>41;330;0c\x1b[?63;1;2;6;9;15;22c", xtermEntry(), {true, true, true, true}},
        {"xterm, an entry without REP", "\x1bP>|XTerm(354)\x1b\\\x1b[?64c", withoutRepeat(), {false, true, true, true}},
        {"xterm, another way to the alternate screen", "\x1bP>|XTerm(354)\x1b\\\x1b[?64c", otherAlternate(),
         {true, true, false, true}},
        {"tmux", "\x1bP>|tmux 3.3a\x1b\\\x1b[>84;0;0c\x1b[?1;2c", xtermEntry(), {false, false, false, true}},
        {"rxvt-unicode", "\x1b[>85;95;0c\x1b[?1;2c", xtermEntry(), {false, false, true, false}},
        {"VTE", "\x1b[>65;7600;1c\x1b[?65;1;9c", xtermEntry(), {false, false, true, true}},
        {"kitty", "\x1bP>|kitty(0.26.5)\x1b\\\x1b[>1;4000;26c\x1b[?62;c", xtermEntry(), {false, false, false, true}},
        {"an xterm look-alike by DA2 only", "\x1bP>|other(1)\x1b\\\x1b[>41;1;0c\x1b[?62c", xtermEntry(),
         {false, false, false, true}},
        {"libvterm (DA2 kind 0)", "\x1b[>0;100;0c\x1b[?1;2c", xtermEntry(), {false, false, false, true}},
        {"only DA1", "\x1b[?62;22c", xtermEntry(), {false, false, false, true}},
        {"no answer", "", xtermEntry(), {false, false, false, true}},
        // clang-format on
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        KeyDecoder decoder;
        decoder.feed(row.bytes);
        const TerminalQuirks quirks = quirksOf(decoder.answers(), row.entry);
        EXPECT_EQ(quirks.repeat, row.quirks.repeat) << "repeat";
        EXPECT_EQ(quirks.boldIsBright, row.quirks.boldIsBright) << "bold is bright";
        EXPECT_EQ(quirks.quietReturn, row.quirks.quietReturn) << "quiet return";
        EXPECT_EQ(quirks.xtermEscForms, row.quirks.xtermEscForms) << "xterm's ESC forms";
    }
}

}  // namespace
