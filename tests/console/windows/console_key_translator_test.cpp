/*
 * Feeds Windows console key events to a ConsoleKeyTranslator and compares the keys it appends with
 * those expected. An event may give no key, one or several, so the keys of a whole row are
 * gathered in one vector. The translator remembers what came before, such as the first half of a
 * character sent in two, so a row's events go through one translator in order.
 */
#include "console/windows/console_key_translator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A character of 0 is a key that types none, such as an arrow; a virtual key of 0 is a character
// that came without a key, as in pasted text.
ConsoleKeyEvent press(std::uint16_t virtualKey, char16_t character = 0, int repeat = 1)
{
    return {true, repeat, virtualKey, character};
}

// A release can carry a character too, which matters for Alt: the character composed on the keypad
// arrives with it.
ConsoleKeyEvent release(std::uint16_t virtualKey, char16_t character = 0)
{
    return {false, 1, virtualKey, character};
}

}  // namespace

TEST(ConsoleKeyTranslator, GivesTheKeysTheKeyDecoderGivesForATerminal)
{
    // Enter and Backspace go by their virtual key, as with Ctrl their characters change to a line
    // feed and DEL. Other characters become one byte of the code page, so U+00E9 is expected as
    // 0x82 and U+2554 as 0xC9. One it lacks gives a single unrepresentable key, and so do the two
    // halves of a character outside the BMP together.
    const struct {
        const char* name;
        std::vector<ConsoleKeyEvent> events;
        std::vector<KeyString> keys;
    } cases[] = {
        {"Up", {press(0x26)}, {keys::up}},
        {"Down", {press(0x28)}, {keys::down}},
        {"Left and Right", {press(0x25), press(0x27)}, {keys::left, keys::right}},
        {"Home, End, Ins, Del", {press(0x24), press(0x23), press(0x2D), press(0x2E)},
         {keys::home, keys::end, keys::insert, keys::del}},
        {"Page Up and Down", {press(0x21), press(0x22)}, {keys::pageUp, keys::pageDown}},
        {"Enter", {press(0x0D, u'\r')}, {keys::enter}},
        {"Ctrl-Enter types a line feed but is Enter", {press(0x0D, u'\n')}, {keys::enter}},
        {"Esc", {press(0x1B, u'\x1b')}, {keys::esc}},
        {"Backspace", {press(0x08, u'\b')}, {keys::backspace}},
        {"Ctrl-Backspace types DEL but is Backspace", {press(0x08, u'\x7f')}, {keys::backspace}},
        {"Tab", {press(0x09, u'\t')}, {keys::tab}},
        {"F1, F5, F10", {press(0x70), press(0x74), press(0x79)}, {keys::f1, keys::f5, keys::f10}},
        {"F11, F12", {press(0x7A), press(0x7B)}, {keys::f11, keys::f12}},
        {"Ctrl-C, with processed input off", {press(0x43, u'\x03')}, {keys::ctrlC}},
        {"a letter and a digit", {press(0x41, u'a'), press(0x37, u'7')}, {"a", "7"}},
        {"quotes and the characters cmd.exe reads", {press(0xDE, u'"'), press(0x37, u'&'), press(0x35, u'%'),
                                                      press(0x36, u'^'), press(0xDC, u'|')},
         {"\"", "&", "%", "^", "|"}},
        {"a space", {press(0x20, u' ')}, {" "}},
        {"a letter of the code page", {press(0xBA, u'\u00e9')}, {"\x82"}},
        {"a box glyph, pasted", {press(0, u'\u2554')}, {"\xC9"}},
        {"a character the code page lacks", {press(0, u'\u20ac')}, {keys::unrepresentable}},
        {"one outside the BMP comes in two halves", {press(0, u'\xD83D'), press(0, u'\xDE00')},
         {keys::unrepresentable}},
        {"a lone low half", {press(0, u'\xDE00')}, {keys::unrepresentable}},
        {"a held key repeats", {press(0x28, 0, 3)}, {keys::down, keys::down, keys::down}},
        {"Shift and Ctrl alone type nothing", {press(0x10), press(0x11)}, {}},
        {"releases type nothing", {release(0x41, u'a'), release(0x26)}, {}},
        {"Alt with the keypad types at Alt's release", {press(0x12), press(0x62), press(0x68), release(0x12, u'\u00e9')},
         {"\x82"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // A new translator for each row, so that half a character or a held Alt cannot carry over
        // into the next.
        ConsoleKeyTranslator translator;
        std::vector<KeyString> keys;
        for (const ConsoleKeyEvent& event : row.events)
            translator.translate(event, keys);
        EXPECT_EQ(keys, row.keys);
    }
}
