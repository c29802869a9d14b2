/*
 * Drives a line editor one key at a time and checks its text, its cursor and the outcome each
 * press returns. The outcome tells the caller whether editing goes on, the line is finished or
 * broken off, or the key was refused. Insert or overtype is state kept between presses, so the
 * order of keys in a script matters.
 */
#include "console/model/line_editor.h"
#include "support/key_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One script of keys, played from an empty line in insert mode, with the text and cursor it must
// leave.
struct EditCase {
    const char* name;
    KeyScript script;
    std::string text;
    // Counted from 0 as the number of characters left of the cursor, so it equals the text's
    // length at the end of the line.
    std::size_t cursor;
};

// Overtype replaces up to the end of the line and then appends: "ab", Ins, Left puts the cursor at
// 1, X replaces the b, and Y and Z are added, giving "aXYZ" with the cursor at 4.
const EditCase editCases[] = {
    {"typing", typed("abc"), "abc", 3},
    {"insert in the middle", typed("abc") + repeat(keys::left, 2) + typed("X"), "aXbc", 2},
    {"insert at the start", typed("abc") + keys::home + typed("XY"), "XYabc", 2},
    {"overtype", typed("abc") + keys::insert + keys::home + typed("XY"), "XYc", 2},
    {"overtype appends at the end", typed("ab") + keys::insert + typed("cd"), "abcd", 4},
    {"overtype past the end", typed("ab") + keys::insert + keys::left + typed("XYZ"), "aXYZ", 4},
    {"Ins twice is insert again", typed("ab") + repeat(keys::insert, 2) + keys::home + typed("X"), "Xab", 1},
    {"Home then End", typed("abc") + keys::home + keys::end + typed("d"), "abcd", 4},
    {"Del at the end", typed("abc") + keys::del, "abc", 3},
    {"Del at the cursor", typed("abc") + keys::home + keys::del, "bc", 0},
    {"Del in the middle", typed("abcd") + repeat(keys::left, 2) + keys::del, "abd", 2},
    {"Backspace at the end", typed("abc") + keys::backspace, "ab", 2},
    {"Backspace in the middle", typed("abc") + keys::left + keys::backspace, "ac", 1},
    {"Backspace at column 0", typed("abc") + keys::home + keys::backspace, "abc", 0},
    {"Backspace in overtype", typed("abc") + keys::insert + keys::backspace, "ab", 2},
    {"Backspace on an empty line", {keys::backspace}, "", 0},
    {"Esc erases the line", typed("abc") + keys::left + keys::esc, "", 0},
    {"typing after Esc", typed("abc") + keys::esc + typed("d"), "d", 1},
    {"Left stops at 0", typed("ab") + repeat(keys::left, 5) + typed("X"), "Xab", 1},
    {"Right stops at the end", typed("ab") + keys::home + repeat(keys::right, 5) + typed("X"), "abX", 3},
    {"Tab is kept", typed("a") + keys::tab + typed("b"), "a\tb", 3},
    {"code page characters", typed("caf\x82 \xB1\xFF"), "caf\x82 \xB1\xFF", 7},
    {"other keys are ignored",
     typed("ab") + keys::f1 + keys::up + keys::down + keys::pageUp + KeyString("\x01") + KeyString("\x7F") +
         KeyString("\x1A") + KeyString::extended('\x1E') + KeyString() + typed("c"),
     "abc", 3},
};

}  // namespace

TEST(LineEditor, KeyScripts)
{
    for (const EditCase& c : editCases) {
        SCOPED_TRACE(c.name);
        LineEditor editor;
        // Keys that do nothing, such as Backspace at column 0 or an unknown control character,
        // must answer editing too, not refused.
        for (const InputEvent& k : c.script)
            EXPECT_EQ(editor.press(k.key), LineEditor::Outcome::editing);
        EXPECT_EQ(editor.text(), c.text);
        EXPECT_EQ(editor.cursor(), c.cursor);
    }
}

TEST(LineEditor, Outcomes)
{
    struct Case {
        const char* name;
        KeyString key;
        LineEditor::Outcome outcome;
    };
    const Case cases[] = {
        {"Enter", keys::enter, LineEditor::Outcome::finished},
        {"Ctrl-C", keys::ctrlC, LineEditor::Outcome::broken},
        {"Ctrl-Break", keys::ctrlBreak, LineEditor::Outcome::broken},
        {"unrepresentable", keys::unrepresentable, LineEditor::Outcome::refused},
        {"a letter", "x", LineEditor::Outcome::editing},
        {"F1", keys::f1, LineEditor::Outcome::editing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineEditor editor;
        // The line starts with text in it, so a key that wrongly erased it would show.
        for (const InputEvent& k : typed("ab"))
            editor.press(k.key);
        // Enter and the break keys only report their outcome; the text stays in the editor for the
        // caller to read.
        EXPECT_EQ(editor.press(c.key), c.outcome);
        // Only a typed letter changes the line.
        EXPECT_EQ(editor.text(), c.key == "x" ? "abx" : "ab");
    }
}

// The limit is on length, not on keys pressed: a press is refused only when it would make the line
// longer than 255. Refused presses leave the text as it was.
TEST(LineEditor, TheLineHoldsAtMost255Characters)
{
    // One editor is used throughout, so each step below starts from the line, cursor and mode the
    // one before left.
    LineEditor editor;
    for (std::size_t i = 0; i < LineEditor::maxLength; ++i)
        ASSERT_EQ(editor.press("x"), LineEditor::Outcome::editing) << "character " << i + 1;
    EXPECT_EQ(editor.press("y"), LineEditor::Outcome::refused);
    EXPECT_EQ(editor.text(), std::string(255, 'x'));
    EXPECT_EQ(editor.cursor(), 255u);

    // Inserting in the middle of a full line is refused as well.
    editor.press(keys::home);
    EXPECT_EQ(editor.press("y"), LineEditor::Outcome::refused);
    EXPECT_EQ(editor.text(), std::string(255, 'x'));

    // Overtype still replaces, but cannot append.
    editor.press(keys::insert);
    // The first x becomes y and the length stays 255, so there is nothing to refuse.
    EXPECT_EQ(editor.press("y"), LineEditor::Outcome::editing);
    editor.press(keys::end);
    // At the end there is no character to replace, so overtype would have to append a 256th.
    EXPECT_EQ(editor.press("z"), LineEditor::Outcome::refused);
    EXPECT_EQ(editor.text(), "y" + std::string(254, 'x'));

    // Room made by deleting is room again.
    editor.press(keys::backspace);
    // The second Ins returns to insert mode. Backspace left 254 characters, so z fits as the
    // 255th.
    editor.press(keys::insert);
    EXPECT_EQ(editor.press("z"), LineEditor::Outcome::editing);
    EXPECT_EQ(editor.text(), "y" + std::string(253, 'x') + "z");
}
