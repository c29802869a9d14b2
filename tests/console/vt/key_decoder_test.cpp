#include "console/vt/key_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <random>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

using Keys = std::vector<KeyString>;

KeyString extended(char scan)
{
    return KeyString::extended(scan);
}

const KeyString shiftTab = extended('\x0F');
const KeyString enter = keys::enter;
const KeyString esc = keys::esc;

// Control bytes spelled out, so a failing row reads as the bytes sent.
std::string shown(std::string_view bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == 0x1B)
            out += "ESC ";
        else if (b >= 0x21 && b <= 0x7E)
            out += c;
        else
            out += std::string("<") + digits[b >> 4] + digits[b & 15] + ">";
    }
    return out;
}

// The keys decoded, passing over any mouse event among them.
Keys drain(KeyDecoder& decoder)
{
    Keys keys;
    while (decoder.hasInput()) {
        const InputEvent input = decoder.takeInput();
        if (!input.mouse)
            keys.push_back(input.key);
    }
    return keys;
}

// Feeds `bytes` in one go and then stays quiet long enough for anything held.
Keys decodeWhole(std::string_view bytes)
{
    KeyDecoder decoder;
    decoder.feed(bytes);
    decoder.elapse(KeyDecoder::sequenceTimeout);
    EXPECT_FALSE(decoder.isAwaiting());
    return drain(decoder);
}

// Feeds `bytes` in pieces of `piece` bytes with short pauses, then stays
// quiet.
Keys decodeInPieces(std::string_view bytes, std::size_t piece)
{
    KeyDecoder decoder;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        decoder.feed(bytes.substr(at, piece));
        decoder.elapse(KeyDecoder::escTimeout - 1ms);
    }
    decoder.elapse(KeyDecoder::sequenceTimeout);
    EXPECT_FALSE(decoder.isAwaiting());
    return drain(decoder);
}

struct KeyForm {
    std::string bytes;
    KeyString key;
};

// Each row is one key as some terminal sends it.
// clang-format off
const KeyForm keyForms[] = {
    // xterm, VTE, kitty: normal cursor keys
    {"\x1B[A", keys::up},
    {"\x1B[B", keys::down},
    {"\x1B[C", keys::right},
    {"\x1B[D", keys::left},
    {"\x1B[H", keys::home},
    {"\x1B[F", keys::end},
    // application cursor keys
    {"\x1BOA", keys::up},
    {"\x1BOB", keys::down},
    {"\x1BOC", keys::right},
    {"\x1BOD", keys::left},
    {"\x1BOH", keys::home},
    {"\x1BOF", keys::end},
    // editing keypad; Home and End as the Linux console, tmux and screen send them
    {"\x1B[1~", keys::home},
    {"\x1B[4~", keys::end},
    {"\x1B[2~", keys::insert},
    {"\x1B[3~", keys::del},
    {"\x1B[5~", keys::pageUp},
    {"\x1B[6~", keys::pageDown},
    // rxvt
    {"\x1B[7~", keys::home},
    {"\x1B[8~", keys::end},
    {"\x1B[11~", keys::f1},
    {"\x1B[12~", keys::f2},
    {"\x1B[13~", keys::f3},
    {"\x1B[14~", keys::f4},
    {"\x1B[a", keys::up},  // Shift-Up
    {"\x1B[d", keys::left},
    {"\x1BOb", extended('\x91')},  // Ctrl-Down
    {"\x1BOc", extended('\x74')},  // Ctrl-Right
    {"\x1B[2$", keys::insert},  // Shift-Insert
    {"\x1B[3^", extended('\x93')},  // Ctrl-Delete
    {"\x1B[5@", extended('\x84')},  // Ctrl-Shift-PageUp
    {"\x1B[11^", extended('\x5E')},  // Ctrl-F1
    // Linux console function keys
    {"\x1B[[A", keys::f1},
    {"\x1B[[B", keys::f2},
    {"\x1B[[C", keys::f3},
    {"\x1B[[D", keys::f4},
    {"\x1B[[E", keys::f5},
    // function keys
    {"\x1BOP", keys::f1},
    {"\x1BOQ", keys::f2},
    {"\x1BOR", keys::f3},
    {"\x1BOS", keys::f4},
    {"\x1B[15~", keys::f5},
    {"\x1B[17~", keys::f6},
    {"\x1B[18~", keys::f7},
    {"\x1B[19~", keys::f8},
    {"\x1B[20~", keys::f9},
    {"\x1B[21~", keys::f10},
    {"\x1B[23~", keys::f11},
    {"\x1B[24~", keys::f12},
    // Shift leaves the cursor and editing keys as they are
    {"\x1B[1;2A", keys::up},
    {"\x1B[1;2B", keys::down},
    {"\x1B[1;2F", keys::end},
    {"\x1B[2;2~", keys::insert},
    {"\x1B[6;2~", keys::pageDown},
    // Ctrl and Alt make the PC's other extended keys
    {"\x1B[1;5A", extended('\x8D')},  // Ctrl-Up
    {"\x1B[1;5B", extended('\x91')},  // Ctrl-Down
    {"\x1B[1;5D", extended('\x73')},  // Ctrl-Left
    {"\x1B[1;5C", extended('\x74')},  // Ctrl-Right
    {"\x1B[1;5H", extended('\x77')},  // Ctrl-Home
    {"\x1B[1;5F", extended('\x75')},  // Ctrl-End
    {"\x1B[5;5~", extended('\x84')},  // Ctrl-PageUp
    {"\x1B[6;5~", extended('\x76')},  // Ctrl-PageDown
    {"\x1B[2;5~", extended('\x92')},  // Ctrl-Insert
    {"\x1B[3;5~", extended('\x93')},  // Ctrl-Delete
    {"\x1B[1;3A", extended('\x98')},  // Alt-Up
    {"\x1B[1;3B", extended('\xA0')},  // Alt-Down
    {"\x1B[1;3D", extended('\x9B')},  // Alt-Left
    {"\x1B[1;3C", extended('\x9D')},  // Alt-Right
    {"\x1B[1;3H", extended('\x97')},  // Alt-Home
    {"\x1B[1;3F", extended('\x9F')},  // Alt-End
    {"\x1B[5;3~", extended('\x99')},  // Alt-PageUp
    {"\x1B[6;3~", extended('\xA1')},  // Alt-PageDown
    {"\x1B[2;3~", extended('\xA2')},  // Alt-Insert
    {"\x1B[3;3~", extended('\xA3')},  // Alt-Delete
    {"\x1BO5A", extended('\x8D')},  // old xterm's Ctrl-Up
    // several at once: Alt counts first, then Ctrl; Super, Meta and the
    // locks have no PC key and are not counted
    {"\x1B[1;6B", extended('\x91')},   // Ctrl-Shift-Down
    {"\x1B[1;7B", extended('\xA0')},   // Ctrl-Alt-Down
    {"\x1B[1;4B", extended('\xA0')},   // Alt-Shift-Down
    {"\x1B[1;9B", keys::down},         // Super-Down
    {"\x1B[1;69B", extended('\x91')},  // Ctrl-Down with Caps Lock on
    // function keys with Shift, Ctrl and Alt
    {"\x1B[1;2P", extended('\x54')},   // Shift-F1
    {"\x1BO2P", extended('\x54')},     // Shift-F1, old xterm
    {"\x1B[1;5Q", extended('\x5F')},   // Ctrl-F2
    {"\x1B[13;2~", extended('\x56')},  // Shift-F3
    {"\x1B[1;3S", extended('\x6B')},   // Alt-F4
    {"\x1B[15;5~", extended('\x62')},  // Ctrl-F5
    {"\x1B[21;3~", extended('\x71')},  // Alt-F10
    {"\x1B[23;2~", extended('\x87')},  // Shift-F11
    {"\x1B[24;2~", extended('\x88')},  // Shift-F12
    {"\x1B[24;5~", extended('\x8A')},  // Ctrl-F12
    {"\x1B[24;3~", extended('\x8C')},  // Alt-F12
    // the kitty protocol: keys by number, with modifiers and events
    {"\x1B[27u", keys::esc},
    {"\x1B[27;1:1u", keys::esc},         // a press
    {"\x1B[27;1:2u", keys::esc},         // a repeat
    {"\x1B[27;129u", keys::esc},         // with Num Lock on
    {"\x1B[27;3u", extended('\x01')},    // Alt-Esc
    {"\x1B[13u", enter},
    {"\x1B[13;2u", enter},
    {"\x1B[13;5u", "\n"},                // Ctrl-Enter
    {"\x1B[13;3u", extended('\x1C')},    // Alt-Enter
    {"\x1B[9u", keys::tab},
    {"\x1B[9;2u", shiftTab},
    {"\x1B[9;5u", extended('\x94')},     // Ctrl-Tab
    {"\x1B[9;3u", extended('\xA5')},     // Alt-Tab
    {"\x1B[127u", keys::backspace},
    {"\x1B[127;5u", "\x7F"},             // Ctrl-Backspace
    {"\x1B[127;3u", extended('\x0E')},   // Alt-Backspace
    {"\x1B[99;5u", keys::ctrlC},
    {"\x1B[99;6u", keys::ctrlC},         // Ctrl-Shift-C
    {"\x1B[97;5u", "\x01"},              // Ctrl-A
    {"\x1B[91;5u", esc},                 // Ctrl-[
    {"\x1B[97;3u", extended('\x1E')},    // Alt-A
    {"\x1B[97;7u", extended('\x1E')},    // Ctrl-Alt-A
    {"\x1B[97u", "a"},
    {"\x1B[32u", " "},
    {"\x1B[97;2u", "A"},
    {"\x1B[49;2u", "!"},
    {"\x1B[97:65;2u", "A"},              // with the shifted key
    {"\x1B[39:34;2u", "\""},
    {"\x1B[97;;97u", "a"},               // with the text typed
    {"\x1B[97;2;65u", "A"},
    {"\x1B[0;;233u", "\x82"},            // text with no key: é
    {"\x1B[233u", "\x82"},
    {"\x1B[8364u", keys::unrepresentable},  // €
    {"\x1B[3;1:1~", keys::del},
    {"\x1B[1;5:2A", extended('\x8D')},
    {"\x1B[P", keys::f1},
    {"\x1B[Q", keys::f2},
    {"\x1B[R", keys::f3},
    {"\x1B[S", keys::f4},
    // the kitty protocol's keypad
    {"\x1B[57399u", "0"},
    {"\x1B[57408u", "9"},
    {"\x1B[57409u", "."},
    {"\x1B[57410u", "/"},
    {"\x1B[57411u", "*"},
    {"\x1B[57412u", "-"},
    {"\x1B[57413u", "+"},
    {"\x1B[57414u", enter},
    {"\x1B[57415u", "="},
    {"\x1B[57416u", ","},
    {"\x1B[57417u", keys::left},
    {"\x1B[57418u", keys::right},
    {"\x1B[57419u", keys::up},
    {"\x1B[57420u", keys::down},
    {"\x1B[57421u", keys::pageUp},
    {"\x1B[57422u", keys::pageDown},
    {"\x1B[57423u", keys::home},
    {"\x1B[57424u", keys::end},
    {"\x1B[57425u", keys::insert},
    {"\x1B[57426u", keys::del},
    {"\x1B[57420;5u", extended('\x91')},  // Ctrl-Down
    // xterm's modifyOtherKeys
    {"\x1B[27;2;27~", esc},
    {"\x1B[27;5;99~", keys::ctrlC},
    {"\x1B[27;5;9~", extended('\x94')},  // Ctrl-Tab
    {"\x1B[27;2;13~", enter},
    {"\x1B[27;5;13~", "\n"},             // Ctrl-Enter
    {"\x1B[27;3;97~", extended('\x1E')},  // Alt-A
    {"\x1B[27;2;33~", "!"},
    // keypad in application mode
    {"\x1BOM", enter},
    {"\x1BOq", "1"},
    {"\x1BOk", "+"},
    {"\x1B[Z", shiftTab},
    // Alt and a letter or digit: the PC's Alt keys
    {"\x1B" "a", extended('\x1E')},
    {"\x1B" "A", extended('\x1E')},
    {"\x1BQ", extended('\x10')},
    {"\x1Bm", extended('\x32')},
    {"\x1B" "0", extended('\x81')},
    {"\x1B=", extended('\x83')},
    // ESC and then a key's sequence, as rxvt and xterm's metaSendsEscape
    // send Alt with it: the PC's Alt key, in every form
    {"\x1B\x1B[B", extended('\xA0')},        // Alt-Down
    {"\x1B\x1B[A", extended('\x98')},        // Alt-Up
    {"\x1B\x1B[D", extended('\x9B')},        // Alt-Left
    {"\x1B\x1BOC", extended('\x9D')},        // Alt-Right, application cursor keys
    {"\x1B\x1B[c", extended('\x9D')},        // Alt-Shift-Right, rxvt
    {"\x1B\x1BOb", extended('\xA0')},        // Ctrl-Alt-Down, rxvt
    {"\x1B\x1B[1;5A", extended('\x98')},     // Ctrl-Alt-Up
    {"\x1B\x1B[3~", extended('\xA3')},       // Alt-Delete
    {"\x1B\x1B[2$", extended('\xA2')},       // Alt-Shift-Insert, rxvt
    {"\x1B\x1B[5^", extended('\x99')},       // Ctrl-Alt-PageUp, rxvt
    {"\x1B\x1BOP", extended('\x68')},        // Alt-F1
    {"\x1B\x1B[[A", extended('\x68')},       // Alt-F1, Linux console
    {"\x1B\x1B[24~", extended('\x8C')},      // Alt-F12
    {"\x1B\x1B[Z", extended('\xA5')},        // Alt-Shift-Tab
    {"\x1B\x1BOM", extended('\x1C')},        // Alt with keypad Enter
    {"\x1B\x1BOq", extended('\x78')},        // Alt with keypad 1
    {"\x1B\x1B[27u", extended('\x01')},      // Alt-Esc, kitty
    {"\x1B\x1B[13u", extended('\x1C')},      // Alt-Enter, kitty
    {"\x1B\x1B[97u", extended('\x1E')},      // Alt-A, kitty
    {"\x1B\x1B[57420u", extended('\xA0')},   // Alt with keypad Down, kitty
    {"\x1B\x1B[27;5;99~", extended('\x2E')}, // Ctrl-Alt-C, modifyOtherKeys
    {"\x1B\x1B[27;2;13~", extended('\x1C')}, // Alt-Shift-Enter, modifyOtherKeys
};
// clang-format on

struct DecodeCase {
    std::string bytes;
    Keys keys;
};

// Input that is not one escape sequence: control bytes, text, replies and
// broken sequences, with a key after them to show nothing was lost.
const DecodeCase decodeCases[] = {
    {"\r", {enter}},
    {"\n", {enter}},
    {"\r\n", {enter}},
    {"\r\r", {enter, enter}},
    {"\n\n", {enter, enter}},
    {"\n\r", {enter, enter}},
    {"\r\n\n", {enter, enter}},
    {"a\r\nb", {"a", enter, "b"}},
    {"\x7F\b", {keys::backspace, keys::backspace}},
    {"\t", {keys::tab}},
    {"\x01\x03\x0B\x1A", {"\x01", keys::ctrlC, "\x0B", "\x1A"}},
    {"\0a\x1C\x1D\x1E\x1F"
     "b"s,
     {"a", "b"}},
    {" ~Az09", {" ", "~", "A", "z", "0", "9"}},
    // typed and pasted text
    {"é", {"\x82"}},
    {"ü", {"\x81"}},
    {"▒", {"\xB1"}},
    {"╔═╗", {"\xC9", "\xCD", "\xBB"}},
    {"\u00A0", {"\xFF"}},
    {"€", {keys::unrepresentable}},
    {"日本", {keys::unrepresentable, keys::unrepresentable}},
    {"😀x", {keys::unrepresentable, "x"}},
    {"☺◘x", {keys::unrepresentable, keys::unrepresentable, "x"}},  // not Ctrl-A and Backspace
    // broken UTF-8
    {"\x80x", {"x"}},
    {"\xC3x", {"x"}},
    {"\xC0\xAFx", {"x"}},
    {"\xED\xA0\x80x", {"x"}},
    {"\xF5\xFFx", {"x"}},
    {"\xE2\x95x", {"x"}},
    {"\xC3\xC3\xA9", {"\x82"}},
    // Esc
    {"\x1B", {esc}},
    {"\x1B\x1B", {esc, esc}},
    {"\x1B\x1B\x1B[B", {esc, extended('\xA0')}},
    {"\x1B\x1B[", {esc}},
    {"\x1B\x1BO", {esc}},
    {"\x1B\x1B\r", {esc, esc, enter}},
    {"\x1B\x1B"
     "ax",
     {esc, extended('\x1E'), "x"}},
    {"\x1B\x1B]0;t\ax", {esc, "x"}},
    // Esc just before a sequence that is no key stays Esc
    {"\x1B\x1B[12;40Rx", {esc, "x"}},
    {"\x1B\x1B[?2026;2$yx", {esc, "x"}},
    {"\x1B\x1B[M !!x", {esc, "x"}},
    {"\x1B\x1B[1;5:3Ax", {esc, "x"}},
    {"\x1B\x1B[99zx", {esc, "x"}},
    {"\x1B\x1B[" + std::string(200, '1') + "Ax", {esc, "x"}},
    {"\x1B\r", {esc, enter}},
    {"\x1B\x7F", {esc, keys::backspace}},
    {"\x1B"
     "é",
     {esc, "\x82"}},
    {"\x1B[Ax\x1B", {keys::up, "x", esc}},
    {"\x1B,x", {"x"}},
    // sequences that never finish
    {"\x1B[", {}},
    {"\x1BO", {}},
    {"\x1B[1;", {}},
    {"\x1B]0;title", {}},
    // sequences that are not keys
    {"\x1B[99zA", {"A"}},
    {"\x1B[2Ax", {"x"}},
    {"\x1B[2 qx", {"x"}},
    {"\x1B[?1;2cx", {"x"}},
    {"\x1B[>0;276;0cx", {"x"}},
    {"\x1B[12;40Rx", {"x"}},
    {"\x1B[1;5Rx", {"x"}},
    {"\x1B[Ix\x1B[O", {"x"}},
    {"\x1B[<0;10;5M\x1B[<0;10;5mx", {"x"}},
    {"\x1B[M !!x", {"x"}},
    {"\x1B[M\xFF\xC3\xA9x", {"x"}},
    {"\x1B[M[AAx", {"x"}},
    {"\x1B[32;10;5Mx", {"x"}},
    {"\x1BOzx", {"x"}},
    {"\x1B]11;rgb:0000/0000/0000\x1B\\x", {"x"}},
    {"\x1B]0;title\ax", {"x"}},
    {"\x1BP1$r0m\x1B\\x", {"x"}},
    {"\x1B_Gi=1;OK\x1B\\x", {"x"}},
    {"\x1BXhello\x1B\\x", {"x"}},  // SOS
    {"\x1B^hello\x1B\\x", {"x"}},  // PM
    {"\x1B^hello\ax", {"x"}},
    {"\x1BXa\x1B[A", {keys::up}},
    {"\x1B[?2004;1$yx", {"x"}},
    {"\x1B[2;1$yx", {"x"}},
    // key releases, and keys with no PC counterpart
    {"\x1B[27;1:3ux", {"x"}},
    {"\x1B[1;5:3Ax", {"x"}},
    {"\x1B[57441;2ux", {"x"}},  // Left Shift
    {"\x1B[57428ux", {"x"}},    // Play
    {"\x1B[57376ux", {"x"}},    // F13
    {"\x1B[0ux", {"x"}},
    {"\x1B[99999999999ux", {"x"}},
    {"\x1B[97;1;2;3;4ux", {"x"}},
    {"\x1B[?1ux", {"x"}},  // the kitty protocol's flags
    {"\x1B[27;5~x", {"x"}},
    {"\x1B[200~ab\x1B[201~", {"a", "b"}},
    // broken off by the next key
    {"\x1B[1\x1B[A", {keys::up}},
    {"\x1B[1\rx", {enter, "x"}},
    {"\x1B[[\x1B[A", {keys::up}},
    {"\x1BO\x1B[B", {keys::down}},
    {"\x1B]abc\x1B[A", {keys::up}},
    {"\x1B[3~\x1B[3~", {keys::del, keys::del}},
};

}  // namespace

TEST(KeyDecoder, EveryKeyForm)
{
    for (const KeyForm& form : keyForms) {
        SCOPED_TRACE(shown(form.bytes));
        EXPECT_EQ(decodeWhole(form.bytes), Keys{form.key});
    }
}

TEST(KeyDecoder, KeyFormSplitAnywhereIsHeldUntilComplete)
{
    for (const KeyForm& form : keyForms) {
        for (std::size_t split = 1; split < form.bytes.size(); ++split) {
            SCOPED_TRACE(shown(form.bytes) + " split at " + std::to_string(split));
            KeyDecoder decoder;
            decoder.feed(std::string_view(form.bytes).substr(0, split));
            EXPECT_FALSE(decoder.hasInput());
            EXPECT_TRUE(decoder.isAwaiting());
            decoder.elapse(KeyDecoder::escTimeout - 1ms);
            EXPECT_FALSE(decoder.hasInput());
            decoder.feed(std::string_view(form.bytes).substr(split));
            EXPECT_FALSE(decoder.isAwaiting());
            EXPECT_EQ(drain(decoder), Keys{form.key});
        }
    }
}

TEST(KeyDecoder, EveryKeyFormInOneBurst)
{
    std::string burst;
    Keys expected;
    for (const KeyForm& form : keyForms) {
        burst += form.bytes + "x";
        expected.push_back(form.key);
        expected.push_back("x");
    }
    EXPECT_EQ(decodeWhole(burst), expected);
    EXPECT_EQ(decodeInPieces(burst, 5), expected);
}

TEST(KeyDecoder, OtherInput)
{
    for (const DecodeCase& c : decodeCases) {
        SCOPED_TRACE(shown(c.bytes));
        EXPECT_EQ(decodeWhole(c.bytes), c.keys);
    }
}

TEST(KeyDecoder, OtherInputSplitAnywhereDecodesTheSame)
{
    for (const DecodeCase& c : decodeCases) {
        for (std::size_t split = 1; split < c.bytes.size(); ++split) {
            SCOPED_TRACE(shown(c.bytes) + " split at " + std::to_string(split));
            KeyDecoder decoder;
            decoder.feed(std::string_view(c.bytes).substr(0, split));
            decoder.elapse(KeyDecoder::escTimeout - 1ms);
            decoder.feed(std::string_view(c.bytes).substr(split));
            decoder.elapse(KeyDecoder::sequenceTimeout);
            EXPECT_FALSE(decoder.isAwaiting());
            EXPECT_EQ(drain(decoder), c.keys);
        }
        SCOPED_TRACE(shown(c.bytes) + " byte by byte");
        EXPECT_EQ(decodeInPieces(c.bytes, 1), c.keys);
    }
}

TEST(KeyDecoder, BurstsLoseNoKeys)
{
    std::string arrows;
    std::string text;
    for (int i = 0; i < 1000; ++i) {
        arrows += "\x1B[A";
        text += "é";
    }
    EXPECT_EQ(decodeWhole(arrows), Keys(1000, keys::up));
    EXPECT_EQ(decodeWhole(text), Keys(1000, "\x82"));
    EXPECT_EQ(decodeInPieces(arrows, 7), Keys(1000, keys::up));
}

TEST(KeyDecoder, LoneEscWaitsForQuiet)
{
    KeyDecoder decoder;
    decoder.feed("\x1B");
    EXPECT_FALSE(decoder.hasInput());
    EXPECT_TRUE(decoder.isAwaiting());
    decoder.elapse(KeyDecoder::escTimeout - 1ms);
    EXPECT_FALSE(decoder.hasInput());
    EXPECT_TRUE(decoder.isAwaiting());
    decoder.elapse(KeyDecoder::escTimeout);
    EXPECT_FALSE(decoder.isAwaiting());
    EXPECT_EQ(drain(decoder), Keys{esc});
    decoder.elapse(KeyDecoder::escTimeout);
    EXPECT_FALSE(decoder.hasInput());
}

TEST(KeyDecoder, EscFollowedQuicklyByBracketIsAnArrow)
{
    KeyDecoder decoder;
    decoder.feed("\x1B");
    decoder.elapse(10ms);
    decoder.feed("[");
    decoder.elapse(KeyDecoder::escTimeout - 1ms);
    decoder.feed("A");
    EXPECT_EQ(drain(decoder), Keys{keys::up});
}

// A lone Esc, and an introducer alone (what Alt with [ or O sends), wait only
// escTimeout; a sequence under way waits sequenceTimeout before it is dropped.
TEST(KeyDecoder, UnfinishedSequenceIsDroppedAfterQuiet)
{
    using std::chrono::milliseconds;
    const milliseconds shortWait = KeyDecoder::escTimeout;
    const milliseconds longWait = KeyDecoder::sequenceTimeout;
    const struct {
        std::string held;
        milliseconds limit;
        Keys keys;
    } cases[] = {
        {"\x1B", shortWait, {esc}},
        {"\x1B\x1B", shortWait, {esc, esc}},
        {"\x1B[", shortWait, {}},
        {"\x1BO", shortWait, {}},
        {"\x1B]", shortWait, {}},
        {"\x1BX", shortWait, {}},
        {"\x1B^", shortWait, {}},
        {"\x1B\x1B[", shortWait, {esc}},
        {"\x1B\x1BO", shortWait, {esc}},
        {"\x1B[?", longWait, {}},
        {"\x1B[1;5", longWait, {}},
        {"\x1BO5", longWait, {}},
        {"\x1B[[", longWait, {}},
        {"\x1B]0;t", longWait, {}},
        {"\x1B]0;t\x1B", longWait, {}},
        {"\x1BXsos", longWait, {}},
        {"\x1B^pm", longWait, {}},
        {"\xE2\x95", longWait, {}},
        {"\x1B[M!", longWait, {}},
        {"\x1B\x1B[1;", longWait, {esc}},
        {"\x1B[" + std::string(100, '1'), longWait, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(shown(c.held));
        KeyDecoder decoder;
        decoder.feed(c.held);
        EXPECT_TRUE(decoder.isAwaiting());
        EXPECT_EQ(decoder.awaitLimit(), c.limit);
        decoder.elapse(c.limit - 1ms);
        EXPECT_TRUE(decoder.isAwaiting());
        EXPECT_FALSE(decoder.hasInput());
        decoder.elapse(c.limit);
        EXPECT_FALSE(decoder.isAwaiting());
        EXPECT_EQ(drain(decoder), c.keys);
        decoder.feed("A");
        EXPECT_EQ(drain(decoder), Keys{"A"});
    }
}

// A terminal's answer, or a key, that reaches the decoder in reads further
// apart than escTimeout is still one sequence once it has begun: none of it
// is typed.
TEST(KeyDecoder, SequenceSplitByALongGapIsStillOne)
{
    const struct {
        std::string bytes;
        std::size_t introducer;
        Keys keys;
    } cases[] = {
        {"\x1B[?2026;2$y", 2, {}},
        {"\x1B[12;40R", 2, {}},
        {"\x1B[?62;c", 2, {}},
        {"\x1B]11;rgb:0000/0000/0000\x1B\\", 2, {}},
        {"\x1BP1$r0m\x1B\\", 2, {}},
        {"\x1B[<0;10;5M", 2, {}},
        {"\x1B[M !!", 2, {}},
        {"\x1B[1;5B", 2, {extended('\x91')}},
        {"\x1BO5A", 2, {extended('\x8D')}},
        {"\x1B[57399u", 2, {"0"}},
        {"\x1B\x1B[1;5A", 3, {extended('\x98')}},
        {"\xE2\x95\x94", 0, {"\xC9"}},
    };
    for (const auto& c : cases) {
        for (std::size_t split = c.introducer + 1; split < c.bytes.size(); ++split) {
            SCOPED_TRACE(shown(c.bytes) + " split at " + std::to_string(split));
            KeyDecoder decoder;
            decoder.feed(std::string_view(c.bytes).substr(0, split));
            decoder.elapse(KeyDecoder::sequenceTimeout - 1ms);
            EXPECT_TRUE(decoder.isAwaiting());
            decoder.feed(std::string_view(c.bytes).substr(split));
            EXPECT_FALSE(decoder.isAwaiting());
            decoder.feed("x");
            Keys expected = c.keys;
            expected.push_back("x");
            EXPECT_EQ(drain(decoder), expected);
        }
    }
}

TEST(KeyDecoder, LineFeedLongAfterReturnIsAnotherEnter)
{
    KeyDecoder decoder;
    decoder.feed("\r");
    decoder.elapse(KeyDecoder::escTimeout);
    decoder.feed("\n");
    EXPECT_EQ(drain(decoder), (Keys{enter, enter}));
}

TEST(KeyDecoder, OverlongSequenceIsDroppedWhole)
{
    // clang-format off
    const std::string overlong[] = {
        "\x1B[" + std::string(200, '1') + "A",
        "\x1B[1;" + std::string(200, '1') + "$y",
        "\x1BO" + std::string(100, '5') + "A",
        "\x1B]" + std::string(300, 'x') + "\x1B\\",
        "\x1B]" + std::string(300, 'x') + "\a",
        "\x1BX" + std::string(300, 'x') + "\x1B\\",
    };
    // clang-format on
    for (const std::string& sequence : overlong) {
        const std::string bytes = sequence + "b\x1B[B";
        for (std::size_t piece : {bytes.size(), std::size_t{1}, std::size_t{7}, KeyDecoder::maxSequence}) {
            SCOPED_TRACE(shown(bytes.substr(0, 8)) + "... in pieces of " + std::to_string(piece));
            EXPECT_EQ(decodeInPieces(bytes, piece), (Keys{"b", keys::down}));
        }
    }
}

TEST(KeyDecoder, OverlongSequenceCutShortByQuietIsDropped)
{
    KeyDecoder decoder;
    decoder.feed("\x1B[" + std::string(100, '1'));
    EXPECT_TRUE(decoder.isAwaiting());
    decoder.elapse(KeyDecoder::sequenceTimeout);
    EXPECT_FALSE(decoder.isAwaiting());
    decoder.feed("A");
    EXPECT_EQ(drain(decoder), Keys{"A"});
}

TEST(KeyDecoder, RandomBytesDecodeTheSameWholeOrInPieces)
{
    std::mt19937 random(437);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(1 << 20, '\0');
    for (char& c : bytes)
        c = static_cast<char>(byte(random));

    KeyDecoder whole;
    whole.feed(bytes);
    whole.elapse(KeyDecoder::sequenceTimeout);
    EXPECT_FALSE(whole.isAwaiting());
    const Keys wholeKeys = drain(whole);

    KeyDecoder pieces;
    std::uniform_int_distribution<std::size_t> pieceSize(1, 100);
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t size = pieceSize(random);
        pieces.feed(std::string_view(bytes).substr(at, size));
        at += size;
    }
    pieces.elapse(KeyDecoder::sequenceTimeout);
    const Keys pieceKeys = drain(pieces);

    EXPECT_GT(wholeKeys.size(), bytes.size() / 4);
    EXPECT_EQ(wholeKeys.size(), pieceKeys.size());
    EXPECT_TRUE(wholeKeys == pieceKeys);

    whole.feed("q");
    EXPECT_EQ(drain(whole), Keys{"q"});
}

// The terminal's answer to whether it draws frames atomically comes among
// the keys, whole or in pieces, and is never one.
TEST(KeyDecoder, SynchronizedOutputAnswerIsNoKey)
{
    const struct {
        std::string bytes;
        bool synchronized;
        Keys keys;
    } cases[] = {
        {"\x1b[?2026;1$y", true, {}},
        {"\x1b[?2026;2$y", true, {}},
        {"\x1b[?2026;0$y", false, {}},
        {"\x1b[?2026;4$y", false, {}},
        {"a\x1b[?2026;2$y\r", true, {"a", "\r"}},
        {"\x1b[?1049;2$y", false, {}},
    };
    for (const auto& row : cases) {
        for (std::size_t split = 0; split <= row.bytes.size(); ++split) {
            SCOPED_TRACE(testing::PrintToString(row.bytes) + " split at " + std::to_string(split));
            KeyDecoder decoder;
            decoder.feed(row.bytes.substr(0, split));
            decoder.elapse(1ms);
            decoder.feed(row.bytes.substr(split));
            decoder.elapse(KeyDecoder::escTimeout);
            EXPECT_EQ(decoder.hasSynchronizedOutput(), row.synchronized);
            EXPECT_EQ(drain(decoder), row.keys);
        }
    }
}

namespace {

using Inputs = std::vector<InputEvent>;

Inputs drainInput(KeyDecoder& decoder)
{
    Inputs inputs;
    while (decoder.hasInput())
        inputs.push_back(decoder.takeInput());
    return inputs;
}

struct MouseForm {
    std::string bytes;
    Inputs inputs;
};

// X10 reports send each number plus 32 as one byte: "!" is 1, "\x70" 80.
const MouseForm mouseForms[] = {
    // xterm's SGR form: M presses, m releases
    {"\x1B[<0;15;9M", {mouse::press(9, 15)}},
    {"\x1B[<0;15;9m", {}},
    {"\x1B[<0;80;25M", {mouse::press(25, 80)}},
    {"\x1B[<0;300;120M", {mouse::press(120, 300)}},  // a big terminal: kept, as the screens judge
    {"\x1B[<64;3;4M", {mouse::wheelUp(4, 3)}},
    {"\x1B[<65;3;4M", {mouse::wheelDown(4, 3)}},
    {"\x1B[<4;15;9M", {mouse::press(9, 15)}},     // with Shift
    {"\x1B[<16;15;9M", {mouse::press(9, 15)}},    // with Ctrl
    {"\x1B[<81;3;4M", {mouse::wheelDown(4, 3)}},  // Ctrl and the wheel
    // buttons and moves with no use here
    {"\x1B[<1;15;9M", {}},   // middle
    {"\x1B[<2;15;9M", {}},   // right
    {"\x1B[<32;15;9M", {}},  // a drag
    {"\x1B[<35;15;9M", {}},  // a move with no button
    {"\x1B[<66;3;4M", {}},   // the wheel sideways
    {"\x1B[<128;15;9M", {}},
    // out of range or malformed
    {"\x1B[<0;0;9M", {}},
    {"\x1B[<0;15;0M", {}},
    {"\x1B[<0;99999999999;9M", {mouse::press(9, 0x110000)}},
    {"\x1B[<0;15M", {}},
    {"\x1B[<0;15;9;1M", {}},
    {"\x1B[<0;15;9x", {}},
    // the legacy X10 form, for terminals that ignore the SGR request
    {"\x1B[M /)", {mouse::press(9, 15)}},
    {"\x1B[M#/)", {}},  // release
    {"\x1B[M`#$", {mouse::wheelUp(4, 3)}},
    {"\x1B[Ma#$", {mouse::wheelDown(4, 3)}},
    {"\x1B[M!/)", {}},     // middle
    {"\x1B[M\x40/)", {}},  // a drag
    {"\x1B[M \xFF\xFF", {mouse::press(223, 223)}},
    {"\x1B[M \x00)"s, {}},  // past column 223, where a byte cannot say it
    {"\x1B[M /\x00"s, {}},
    {"\x1B[M\x10/)", {}},
    // among keys, in order
    {"\x1B[A\x1B[<0;15;9M\x1B[<0;15;9m\r", {keys::up, mouse::press(9, 15), enter}},
    {"x\x1B[M /)\x1B[M#/)y", {"x", mouse::press(9, 15), "y"}},
};

// xterm with 8-bit controls turned on (ESC SP G) sends CSI and SS3 as one
// byte each. Outside UTF-8 they are those controls; in UTF-8 such a byte is
// no key's start.
TEST(KeyDecoder, EightBitIntroducersOutsideUtf8)
{
    // clang-format off
    const struct {
        const char* bytes;
        Keys eightBit;
    } cases[] = {
        {"\x9B" "B", {keys::down}},
        {"\x8F" "A", {keys::up}},
        {"\x9B" "B\x9B" "B\r", {keys::down, keys::down, keys::enter}},
        {"\x9B" "1;2B", {keys::down}},
    };
    // clang-format on
    for (const auto& row : cases) {
        SCOPED_TRACE(row.bytes);
        KeyDecoder eightBit(true);
        eightBit.feed(row.bytes);
        eightBit.elapse(KeyDecoder::escTimeout);
        EXPECT_EQ(drain(eightBit), row.eightBit);
        const Keys utf8 = decodeWhole(row.bytes);
        EXPECT_EQ(std::find(utf8.begin(), utf8.end(), row.eightBit[0]), utf8.end());
    }
}

}  // namespace

TEST(KeyDecoder, MouseReports)
{
    for (const MouseForm& form : mouseForms) {
        SCOPED_TRACE(shown(form.bytes));
        KeyDecoder decoder;
        decoder.feed(form.bytes);
        decoder.elapse(KeyDecoder::escTimeout);
        EXPECT_FALSE(decoder.isAwaiting());
        EXPECT_EQ(drainInput(decoder), form.inputs);
    }
}

TEST(KeyDecoder, MouseReportSplitAnywhereIsHeldUntilComplete)
{
    for (const MouseForm& form : mouseForms) {
        for (std::size_t split = 1; split < form.bytes.size(); ++split) {
            SCOPED_TRACE(shown(form.bytes) + " split at " + std::to_string(split));
            KeyDecoder decoder;
            decoder.feed(std::string_view(form.bytes).substr(0, split));
            decoder.elapse(KeyDecoder::escTimeout - 1ms);
            decoder.feed(std::string_view(form.bytes).substr(split));
            decoder.elapse(KeyDecoder::escTimeout);
            EXPECT_EQ(drainInput(decoder), form.inputs);
        }
    }
}

TEST(KeyDecoder, MouseReportsInOneBurstKeepTheirOrder)
{
    std::string burst;
    Inputs expected;
    for (const MouseForm& form : mouseForms) {
        burst += form.bytes + "x";
        expected.insert(expected.end(), form.inputs.begin(), form.inputs.end());
        expected.push_back("x");
    }
    KeyDecoder decoder;
    decoder.feed(burst);
    decoder.elapse(KeyDecoder::escTimeout);
    EXPECT_EQ(drainInput(decoder), expected);
}

// Where the entry does not say, the shell asks whether the terminal has
// mouse reports; the answer is no key.
TEST(KeyDecoder, MouseReportsAnswerIsNoKey)
{
    // clang-format off
    const struct {
        const char* bytes;
        bool has;
    } answers[] = {
        {"\x1B[?1000;1$yx", true},
        {"\x1B[?1000;2$yx", true},
        {"\x1B[?1000;0$yx", false},
        {"\x1B[?1000;4$yx", false},
        {"\x1B[?1006;1$yx", false},
    };
    // clang-format on
    for (const auto& answer : answers) {
        SCOPED_TRACE(shown(answer.bytes));
        KeyDecoder decoder;
        decoder.feed(answer.bytes);
        EXPECT_EQ(decoder.hasMouseReports(), answer.has);
        EXPECT_EQ(drainInput(decoder), Inputs{"x"});
    }
}

// Which terminal this is comes back as answers among the keys, whole or in
// pieces, and is never a key: XTVERSION's text, DA2's kind and that DA1
// came. What they mean is quirksOf()'s (terminal_answers_test.cpp).
TEST(KeyDecoder, IdentityAnswersAreNoKeys)
{
    const struct {
        const char* name;
        std::string bytes;
        bool primary;
        int kind;
        const char* version;
        Keys keys;
    } cases[] = {
        // clang-format off
        {"xterm", "\x1bP>|XTerm(354)\x1b\\\x1b[>41;354;0c\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", true, 41, "XTerm(354)", {}},
        {"xterm before XTVERSION", "\x1b[>41;330;0c\x1b[?63;1;2;6;9;15;22c", true, 41, "", {}},
        {"tmux", "\x1bP>|tmux 3.3a\x1b\\\x1b[>84;0;0c\x1b[?1;2c", true, 84, "tmux 3.3a", {}},
        {"rxvt-unicode", "\x1b[>85;95;0c\x1b[?1;2c", true, 85, "", {}},
        {"only DA1", "\x1b[?62;22c", true, -1, "", {}},
        {"keys around the answers", "a\x1b[>41;354;0c\r\x1b[?62;22cb", true, 41, "", {"a", "\r", "b"}},
        {"no answer yet", "\x1b[>41;354;0c", false, 41, "", {}},
        // clang-format on
    };
    for (const auto& row : cases) {
        for (std::size_t split = 0; split <= row.bytes.size(); ++split) {
            SCOPED_TRACE(std::string(row.name) + " split at " + std::to_string(split));
            KeyDecoder decoder;
            decoder.feed(row.bytes.substr(0, split));
            decoder.elapse(1ms);
            decoder.feed(row.bytes.substr(split));
            decoder.elapse(KeyDecoder::escTimeout);
            EXPECT_EQ(decoder.answers().primary, row.primary);
            EXPECT_EQ(decoder.answers().secondaryKind, row.kind);
            EXPECT_EQ(decoder.answers().version, row.version);
            EXPECT_EQ(drain(decoder), row.keys);
        }
    }
}
