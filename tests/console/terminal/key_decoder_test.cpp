/*
 * Feeds a KeyDecoder the bytes terminals send and compares the keys that come out. Bytes go in
 * through feed(), quiet time is reported through elapse(), and drain() collects the finished keys.
 * Two tables, one of single keys and one of other input, are decoded whole and cut into parts,
 * since the result must not depend on how the bytes arrive. A pause just short of escTimeout has
 * to leave a held sequence intact, while a full one settles it: a lone Esc becomes a key and an
 * unfinished sequence is dropped.
 */
#include "console/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

using Keys = std::vector<KeyString>;

// A key without a character is a zero byte followed by its scan code, so F2 is 0x00 0x3C. The two
// characters are given one by one because a plain string literal would seem to end at the zero.
KeyString extended(char scan) { return KeyString{'\0', scan}; }

// F2 to F9 have the consecutive scan codes 0x3C to 0x43, written as the ASCII characters '<' to
// 'C'.
const KeyString f2 = extended('<');
const KeyString f3 = extended('=');
const KeyString f4 = extended('>');
const KeyString f5 = extended('?');
const KeyString f6 = extended('@');
const KeyString f7 = extended('A');
const KeyString f8 = extended('B');
const KeyString f9 = extended('C');
const KeyString shiftTab = extended('\x0F');
const KeyString enter = keys::enter;
const KeyString esc = keys::esc;

// Control bytes spelled out, so a failing row reads as the bytes sent.
std::string shown(std::string_view bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        // Where char is signed, a byte such as 0xC3 would be negative and index outside `digits`;
        // as unsigned it prints as <C3>. A space falls below 0x21 and prints as <20>, so it can't
        // be mistaken for the gap after ESC.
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

// Leaves the decoder without finished keys, so a later drain of the same decoder shows just what
// came after this one.
Keys drain(KeyDecoder& decoder)
{
    Keys keys;
    while (decoder.hasKey())
        keys.push_back(decoder.takeKey());
    return keys;
}

// Feeds `bytes` in one go and then stays quiet long enough for a held Esc.
Keys decodeWhole(std::string_view bytes)
{
    KeyDecoder decoder;
    decoder.feed(bytes);
    decoder.elapse(KeyDecoder::escTimeout);
    return drain(decoder);
}

// Feeds `bytes` in pieces of `piece` bytes with short pauses, then stays
// quiet.
Keys decodeInPieces(std::string_view bytes, std::size_t piece)
{
    KeyDecoder decoder;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        decoder.feed(bytes.substr(at, piece));
        // Over several pieces these pauses add up to far more than escTimeout. Byte by byte,
        // "\x1B[?1;2cx" must still give just "x", so what counts is the quiet since the last
        // piece, not the sum.
        decoder.elapse(KeyDecoder::escTimeout - 1ms);
    }
    decoder.elapse(KeyDecoder::escTimeout);
    return drain(decoder);
}

// Some rows break the literal after the escape, as in "\x1B" "a": a hex escape takes in all hex
// digits that follow, so "\x1Ba" would be read as a single character.
struct KeyForm {
    std::string bytes;
    KeyString key;
};

// Each row is one key as some terminal sends it.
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
    {"\x1B[12~", f2},
    {"\x1B[13~", f3},
    {"\x1B[14~", f4},
    {"\x1B[a", keys::up},
    {"\x1B[d", keys::left},
    {"\x1BOb", keys::down},
    {"\x1BOc", keys::right},
    {"\x1B[2$", keys::insert},
    {"\x1B[3^", keys::del},
    {"\x1B[5@", keys::pageUp},
    {"\x1B[11^", keys::f1},
    // Linux console function keys
    {"\x1B[[A", keys::f1},
    {"\x1B[[B", f2},
    {"\x1B[[C", f3},
    {"\x1B[[D", f4},
    {"\x1B[[E", f5},
    // function keys
    {"\x1BOP", keys::f1},
    {"\x1BOQ", f2},
    {"\x1BOR", f3},
    {"\x1BOS", f4},
    {"\x1B[15~", f5},
    {"\x1B[17~", f6},
    {"\x1B[18~", f7},
    {"\x1B[19~", f8},
    {"\x1B[20~", f9},
    {"\x1B[21~", keys::f10},
    {"\x1B[23~", keys::f11},
    {"\x1B[24~", keys::f12},
    // modified keys are their plain key
    {"\x1B[1;5A", keys::up},
    {"\x1B[1;2B", keys::down},
    {"\x1B[1;3C", keys::right},
    {"\x1B[1;5D", keys::left},
    {"\x1B[1;5H", keys::home},
    {"\x1B[1;2F", keys::end},
    {"\x1B[2;5~", keys::insert},
    {"\x1B[3;5~", keys::del},
    {"\x1B[5;3~", keys::pageUp},
    {"\x1B[6;2~", keys::pageDown},
    {"\x1B[1;2P", keys::f1},
    {"\x1B[1;5Q", f2},
    {"\x1B[1;2S", f4},
    {"\x1B[13;2~", f3},
    {"\x1B[15;5~", f5},
    {"\x1B[24;2~", keys::f12},
    {"\x1BO5A", keys::up},
    {"\x1BO2P", keys::f1},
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
};

struct DecodeCase {
    // A std::string, because one row starts with a zero byte; its literal has the s suffix, which
    // keeps the length instead of stopping at the zero.
    std::string bytes;
    // Text is expected in code page 437, so the UTF-8 input "é" becomes 0x82. A character with no
    // place there gives keys::unrepresentable, and an empty list means the input yields no key.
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
    {"\0a\x1C\x1D\x1E\x1F" "b"s, {"a", "b"}},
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
    {"\x1B\x1B[A", {esc, keys::up}},
    {"\x1B\r", {esc, enter}},
    {"\x1B\x7F", {esc, keys::backspace}},
    {"\x1B" "é", {esc, "\x82"}},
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
    {"\x1B[?2004;1$yx", {"x"}},
    {"\x1B[2;1$yx", {"x"}},
    {"\x1B[97;5ux", {"x"}},
    {"\x1B[27;5;9~x", {"x"}},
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
        // Both parts hold at least one byte: "\x1B[A" is cut after one byte and after two.
        for (std::size_t split = 1; split < form.bytes.size(); ++split) {
            SCOPED_TRACE(shown(form.bytes) + " split at " + std::to_string(split));
            KeyDecoder decoder;
            decoder.feed(std::string_view(form.bytes).substr(0, split));
            EXPECT_FALSE(decoder.hasKey());
            // Even a lone Esc or "\x1BO" has to be held here, though either might be all that was
            // typed.
            EXPECT_TRUE(decoder.isAwaiting());
            decoder.elapse(KeyDecoder::escTimeout - 1ms);
            EXPECT_FALSE(decoder.hasKey());
            decoder.feed(std::string_view(form.bytes).substr(split));
            // No quiet time is reported after the second part: the last byte alone must complete
            // the key, without waiting for the timeout.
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
        // The "x" shows that a sequence ends at its own last byte and takes nothing from the text
        // behind it.
        burst += form.bytes + "x";
        expected.push_back(form.key);
        expected.push_back("x");
    }
    EXPECT_EQ(decodeWhole(burst), expected);
    // Pieces of five bytes cut the burst in changing places: the first is "\x1B[Ax\x1B", the
    // second "[Bx\x1B[".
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
            // Nothing is checked at this point, as the first part may already have given keys. For
            // "\r\n" cut in the middle, the pause is still short enough for the line feed to
            // belong to the same Enter.
            decoder.elapse(KeyDecoder::escTimeout - 1ms);
            decoder.feed(std::string_view(c.bytes).substr(split));
            decoder.elapse(KeyDecoder::escTimeout);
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
    // Seven is not a multiple of the arrow's three bytes, so the cuts fall after its first byte,
    // after its second and between two arrows in turn.
    EXPECT_EQ(decodeInPieces(arrows, 7), Keys(1000, keys::up));
}

TEST(KeyDecoder, LoneEscWaitsForQuiet)
{
    KeyDecoder decoder;
    decoder.feed("\x1B");
    EXPECT_FALSE(decoder.hasKey());
    EXPECT_TRUE(decoder.isAwaiting());
    decoder.elapse(KeyDecoder::escTimeout - 1ms);
    EXPECT_FALSE(decoder.hasKey());
    EXPECT_TRUE(decoder.isAwaiting());
    decoder.elapse(KeyDecoder::escTimeout);
    EXPECT_FALSE(decoder.isAwaiting());
    EXPECT_EQ(drain(decoder), Keys{esc});
    // A second quiet spell must not report the same Esc again.
    decoder.elapse(KeyDecoder::escTimeout);
    EXPECT_FALSE(decoder.hasKey());
}

TEST(KeyDecoder, EscFollowedQuicklyByBracketIsAnArrow)
{
    KeyDecoder decoder;
    decoder.feed("\x1B");
    decoder.elapse(10ms);
    decoder.feed("[");
    // Together with the 10 ms before it this is 9 ms more than escTimeout, yet the arrow must
    // survive, because the "[" came in between.
    decoder.elapse(KeyDecoder::escTimeout - 1ms);
    decoder.feed("A");
    EXPECT_EQ(drain(decoder), Keys{keys::up});
}

TEST(KeyDecoder, UnfinishedSequenceIsDroppedAfterQuiet)
{
    // The less obvious rows are a title whose last Esc may begin its terminator, a UTF-8 character
    // without its third byte, and a mouse report with one of its three data bytes.
    for (std::string held : {"\x1B[", "\x1BO", "\x1B[1;5", "\x1B]0;t", "\x1B]0;t\x1B", "\xE2\x95", "\x1B[M!"}) {
        SCOPED_TRACE(shown(held));
        KeyDecoder decoder;
        decoder.feed(held);
        EXPECT_TRUE(decoder.isAwaiting());
        decoder.elapse(KeyDecoder::escTimeout);
        EXPECT_FALSE(decoder.isAwaiting());
        EXPECT_FALSE(decoder.hasKey());
        // If "\x1B[" were still held, this "A" would complete an arrow key instead of being a
        // letter.
        decoder.feed("A");
        EXPECT_EQ(drain(decoder), Keys{"A"});
    }
}

TEST(KeyDecoder, LineFeedLongAfterReturnIsAnotherEnter)
{
    KeyDecoder decoder;
    decoder.feed("\r");
    decoder.elapse(KeyDecoder::escTimeout);
    // Straight after the "\r" this line feed would count as part of the same Enter; the full
    // timeout in between makes it a key press of its own.
    decoder.feed("\n");
    EXPECT_EQ(drain(decoder), (Keys{enter, enter}));
}

TEST(KeyDecoder, OverlongSequenceIsDroppedWhole)
{
    // The decoder can't hold these in full, but it still has to find where each one ends, or the
    // rest of the digits and text would come out as typed keys.
    const std::string overlong[] = {
        "\x1B[" + std::string(200, '1') + "A",
        "\x1B[1;" + std::string(200, '1') + "$y",
        "\x1BO" + std::string(100, '5') + "A",
        "\x1B]" + std::string(300, 'x') + "\x1B\\",
        "\x1B]" + std::string(300, 'x') + "\a",
    };
    for (const std::string& sequence : overlong) {
        const std::string bytes = sequence + "b\x1B[B";
        // The last size makes the first cut fall exactly after maxSequence bytes.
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
    decoder.elapse(KeyDecoder::escTimeout);
    EXPECT_FALSE(decoder.isAwaiting());
    // The quiet must also end the skipping of an overlong sequence; otherwise this "A" would be
    // swallowed as its final byte.
    decoder.feed("A");
    EXPECT_EQ(drain(decoder), Keys{"A"});
}

TEST(KeyDecoder, RandomBytesDecodeTheSameWholeOrInPieces)
{
    // The fixed seed gives the same bytes on each run with the same standard library, so a failure
    // can be repeated.
    std::mt19937 random(437);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(1 << 20, '\0');
    for (char& c : bytes)
        c = static_cast<char>(byte(random));

    KeyDecoder whole;
    whole.feed(bytes);
    whole.elapse(KeyDecoder::escTimeout);
    EXPECT_FALSE(whole.isAwaiting());
    const Keys wholeKeys = drain(whole);

    KeyDecoder pieces;
    std::uniform_int_distribution<std::size_t> pieceSize(1, 100);
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t size = pieceSize(random);
        // No quiet time is reported between pieces, since it could settle a held sequence that the
        // whole run completes. substr() shortens the last piece at the end of the data.
        pieces.feed(std::string_view(bytes).substr(at, size));
        at += size;
    }
    pieces.elapse(KeyDecoder::escTimeout);
    const Keys pieceKeys = drain(pieces);

    // Keeps the comparison from passing on two nearly empty lists: more than 262144 keys must come
    // out of the 1048576 bytes.
    EXPECT_GT(wholeKeys.size(), bytes.size() / 4);
    EXPECT_EQ(wholeKeys.size(), pieceKeys.size());
    EXPECT_TRUE(wholeKeys == pieceKeys);

    // After the random bytes and the timeout, plain text must decode at once, with nothing left
    // over from before.
    whole.feed("q");
    EXPECT_EQ(drain(whole), Keys{"q"});
}

// The terminal's answer to whether it draws frames atomically comes among
// the keys, whole or in pieces, and is never one.
TEST(KeyDecoder, SynchronizedOutputAnswerIsNoKey)
{
    // The answer has the form "ESC [ ? mode ; state $ y". States 1 and 2, set and reset, mean that
    // the terminal knows mode 2026; 0 stands for unknown and 4 for permanently reset. The last row
    // has a good state but for another mode, so it must not count.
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
        // Runs from 0 up to and including the size, so an empty first or second part is fed as
        // well.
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
