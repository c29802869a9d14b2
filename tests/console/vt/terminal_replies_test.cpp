/*
 * Feeds terminal replies to noteReply() and checks what they leave in a TerminalReplies. The table
 * gives every row a fresh object, so a row shows both the field its reply sets and the fields that
 * stay at their defaults. The second test sends two replies into one object, where results add up.
 */
#include "console/vt/terminal_replies.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each reply alone, as the key decoder hands it over: what it says, and
// that the others leave what they do not answer as it was.
TEST(TerminalReplies, EachReplySaysOneThing)
{
    const struct {
        const char* name;
        std::string reply;
        bool primary;
        // -1 means that no number has been given: "\x1B[>41;354;0c" yields its first parameter,
        // 41, while "\x1B[>c" has none and leaves -1.
        int kind;
        std::string version;
        // True for the mode states 1 (set) and 2 (reset), false for 0 (unknown) and 4 (for ever
        // reset): what counts is whether the terminal can switch the mode, not whether it is on
        // now.
        bool synchronizedOutput;
        bool mouseReports;
    } rows[] = {
        {"DA1", "\x1B[?64;1;2;6;9;15;16;17;18;21;22;28c", true, -1, "", false, false},
        {"DA1 with no attributes", "\x1B[?c", true, -1, "", false, false},
        {"DA2", "\x1B[>41;354;0c", false, 41, "", false, false},
        {"DA2 with no numbers", "\x1B[>c", false, -1, "", false, false},
        {"XTVERSION", "\x1BP>|XTerm(354)\x1B\\", false, -1, "XTerm(354)", false, false},
        {"synchronized output set", "\x1B[?2026;1$y", false, -1, "", true, false},
        {"synchronized output reset", "\x1B[?2026;2$y", false, -1, "", true, false},
        {"synchronized output unknown", "\x1B[?2026;0$y", false, -1, "", false, false},
        {"synchronized output for ever reset", "\x1B[?2026;4$y", false, -1, "", false, false},
        {"mouse reports", "\x1B[?1000;2$y", false, -1, "", false, true},
        {"mouse reports unknown", "\x1B[?1000;0$y", false, -1, "", false, false},
        {"a mode not asked about", "\x1B[?1049;1$y", false, -1, "", false, false},
        {"a colour reply", "\x1B]11;rgb:0000/0000/0000\a", false, -1, "", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TerminalReplies replies;
        noteReply(row.reply, replies);
        EXPECT_EQ(replies.identity.primary, row.primary);
        EXPECT_EQ(replies.identity.secondaryKind, row.kind);
        EXPECT_EQ(replies.identity.version, row.version);
        EXPECT_EQ(replies.synchronizedOutput, row.synchronizedOutput);
        EXPECT_EQ(replies.mouseReports, row.mouseReports);
    }
}

// A later "unknown" does not take back what an earlier reply said.
TEST(TerminalReplies, AModeOnceHadStaysHad)
{
    TerminalReplies replies;
    noteReply("\x1B[?2026;1$y", replies);
    noteReply("\x1B[?2026;0$y", replies);
    EXPECT_TRUE(replies.synchronizedOutput);
}

}  // namespace
