/*
 * Checks the line editor by itself, without a screen: keys go in one at a time, and the tests look
 * at the outcome of each press, the text and the cursor. Small helpers build key scripts that are
 * joined with +, so a case reads in the order of its key presses. One table covers editing,
 * another the outcomes that end or refuse input, and the last test follows a single editor through
 * the limit of 255 characters.
 */
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Script = std::vector<KeyString>;

// One key per character of `text`.
Script type(std::string_view text)
{
    Script script;
    // Each byte becomes a key of its own, so a code page character such as \x82 is one press and
    // moves the cursor by one.
    for (char c : text)
        script.push_back(KeyString(1, c));
    return script;
}

Script operator+(Script a, const Script& b)
{
    // The left side is a copy, so joining scripts leaves both operands as they were and the result
    // can be joined again.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Script key(const KeyString& k) { return {k}; }

Script repeat(const KeyString& k, int times) { return Script(times, k); }

struct EditCase {
    const char* name;
    Script script;
    std::string text;
    // A count of the characters before the cursor, starting at 0: after typing "abc" it is 3, and
    // after Home it is 0.
    std::size_t cursor;
};

// In "overtype past the end", Left puts the cursor on "b", "X" replaces it, and "Y" and "Z" find
// nothing to replace and are appended: "aXYZ" with the cursor at 4. The last case also presses an
// empty key and a two-byte key starting with NUL, neither of which may add a character.
const EditCase editCases[] = {
    {"typing", type("abc"), "abc", 3},
    {"insert in the middle", type("abc") + repeat(keys::left, 2) + type("X"), "aXbc", 2},
    {"insert at the start", type("abc") + key(keys::home) + type("XY"), "XYabc", 2},
    {"overtype", type("abc") + key(keys::insert) + key(keys::home) + type("XY"), "XYc", 2},
    {"overtype appends at the end", type("ab") + key(keys::insert) + type("cd"), "abcd", 4},
    {"overtype past the end", type("ab") + key(keys::insert) + key(keys::left) + type("XYZ"), "aXYZ", 4},
    {"Ins twice is insert again", type("ab") + repeat(keys::insert, 2) + key(keys::home) + type("X"), "Xab", 1},
    {"Home then End", type("abc") + key(keys::home) + key(keys::end) + type("d"), "abcd", 4},
    {"Del at the end", type("abc") + key(keys::del), "abc", 3},
    {"Del at the cursor", type("abc") + key(keys::home) + key(keys::del), "bc", 0},
    {"Del in the middle", type("abcd") + repeat(keys::left, 2) + key(keys::del), "abd", 2},
    {"Backspace at the end", type("abc") + key(keys::backspace), "ab", 2},
    {"Backspace in the middle", type("abc") + key(keys::left) + key(keys::backspace), "ac", 1},
    {"Backspace at column 0", type("abc") + key(keys::home) + key(keys::backspace), "abc", 0},
    {"Backspace in overtype", type("abc") + key(keys::insert) + key(keys::backspace), "ab", 2},
    {"Backspace on an empty line", key(keys::backspace), "", 0},
    {"Esc erases the line", type("abc") + key(keys::left) + key(keys::esc), "", 0},
    {"typing after Esc", type("abc") + key(keys::esc) + type("d"), "d", 1},
    {"Left stops at 0", type("ab") + repeat(keys::left, 5) + type("X"), "Xab", 1},
    {"Right stops at the end", type("ab") + key(keys::home) + repeat(keys::right, 5) + type("X"), "abX", 3},
    {"Tab is kept", type("a") + key(keys::tab) + type("b"), "a\tb", 3},
    {"code page characters", type("caf\x82 \xB1\xFF"), "caf\x82 \xB1\xFF", 7},
    {"other keys are ignored",
     type("ab") + key(keys::f1) + key(keys::up) + key(keys::down) + key(keys::pageUp) + key("\x01")
         + key("\x7F") + key("\x1A") + key(KeyString{'\0', '\x1E'}) + key("") + type("c"),
     "abc", 3},
};

}  // namespace

TEST(LineEditor, KeyScripts)
{
    for (const EditCase& c : editCases) {
        SCOPED_TRACE(c.name);
        LineEditor editor;
        // Keys that change nothing must report `editing` too, such as Left at the start, Del at
        // the end or an arrow up.
        for (const KeyString& k : c.script)
            EXPECT_EQ(editor.press(k), LineEditor::Outcome::editing);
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
        // There must be text in the line beforehand, or the check below could not show that
        // finishing, breaking and refusing leave it alone.
        for (const KeyString& k : type("ab"))
            editor.press(k);
        EXPECT_EQ(editor.press(c.key), c.outcome);
        // Only a typed letter changes the line.
        EXPECT_EQ(editor.text(), c.key == "x" ? "abx" : "ab");
    }
}

TEST(LineEditor, TheLineHoldsAtMost255Characters)
{
    LineEditor editor;
    // The assertion stops the test at the first failure, since the steps after it mean nothing
    // unless the line is full.
    for (std::size_t i = 0; i < LineEditor::maxLength; ++i)
        ASSERT_EQ(editor.press("x"), LineEditor::Outcome::editing) << "character " << i + 1;
    EXPECT_EQ(editor.press("y"), LineEditor::Outcome::refused);
    EXPECT_EQ(editor.text(), std::string(255, 'x'));
    EXPECT_EQ(editor.cursor(), 255u);

    // Inserting in the middle of a full line is refused as well.
    editor.press(keys::home);
    // Insert mode would need a 256th character here. The key is refused rather than pushing the
    // last character off the end.
    EXPECT_EQ(editor.press("y"), LineEditor::Outcome::refused);
    EXPECT_EQ(editor.text(), std::string(255, 'x'));

    // Overtype still replaces, but cannot append.
    editor.press(keys::insert);
    // Replacing the first character keeps the length at 255, so a full line can still be changed
    // in this mode.
    EXPECT_EQ(editor.press("y"), LineEditor::Outcome::editing);
    editor.press(keys::end);
    // At the end there is nothing to replace, so overtype would have to append and meets the same
    // limit.
    EXPECT_EQ(editor.press("z"), LineEditor::Outcome::refused);
    EXPECT_EQ(editor.text(), "y" + std::string(254, 'x'));

    // Room made by deleting is room again.
    editor.press(keys::backspace);
    // A second Ins returns to insert mode. Backspace has left 254 characters, "y" and 253 of "x",
    // so exactly one more fits.
    editor.press(keys::insert);
    EXPECT_EQ(editor.press("z"), LineEditor::Outcome::editing);
    EXPECT_EQ(editor.text(), "y" + std::string(253, 'x') + "z");
}
