#include "console/model/cp437.h"
#include "console/model/text_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Names the byte in a failure message. The value must lie in 0 to 255, as each half indexes 16
// digits: 0xC9 gives digits 12 and 9.
std::string hex(int glyph)
{
    static const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[glyph >> 4] + digits[glyph & 15];
}

bool isBoxDrawing(char32_t ch)
{
    return ch >= U'\u2500' && ch <= U'\u257F';
}
bool isBlockOrShade(char32_t ch)
{
    // The range takes in the block elements and the three shades that follow them; the small
    // square, glyph 0xFE, lies outside it and is tested separately.
    return (ch >= U'\u2580' && ch <= U'\u2593') || ch == U'\u25A0';
}

}  // namespace

TEST(Cp437, EveryShownGlyphComesBackFromItsUnicodeForm)
{
    // 0x00 and 0xFF show as blanks and are not expected back.
    for (int glyph = 0x01; glyph <= 0xFE; ++glyph) {
        SCOPED_TRACE(hex(glyph));
        const std::optional<unsigned char> back = cp437::fromUnicode(cp437::toUnicode(glyph));
        // The assertion also guards the next line, which reads the optional's value.
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, glyph);
    }
}

TEST(Cp437, BlanksShowAsSpacesAndASpaceIsTheSpace)
{
    EXPECT_EQ(cp437::toUnicode(0x00), U' ');
    EXPECT_EQ(cp437::toUnicode(0xFF), U' ');
    // Three bytes show as a space, but typing a space must give 0x20 only. 0xFF has the no-break
    // space as its own way back, and 0x00 has none here.
    EXPECT_EQ(cp437::fromUnicode(U' '), 0x20);
    EXPECT_EQ(cp437::fromUnicode(U'\u00A0'), 0xFF);
}

TEST(Cp437, AnchorGlyphs)
{
    // Fixed pairs are needed besides the round trip, which would still succeed if two glyphs were
    // swapped in both directions.
    struct Case {
        unsigned char glyph;
        char32_t ch;
    };
    // clang-format off
    const Case cases[] = {
        {0x01, U'\u263A'},  // smiley
        {0x0F, U'\u263C'},  // sun
        {0x18, U'\u2191'},  // up arrow
        {0x1F, U'\u25BC'},  // down triangle
        {0x41, U'A'},
        {0x7F, U'\u2302'},  // house
        {0x82, U'\u00E9'},  // e acute
        {0x9E, U'\u20A7'},  // peseta
        {0xB1, U'\u2592'},  // medium shade
        {0xC9, U'\u2554'},  // double top-left corner
        {0xCD, U'\u2550'},  // double horizontal
        {0xDB, U'\u2588'},  // full block
        {0xE1, U'\u00DF'},  // sharp s
        {0xFE, U'\u25A0'},  // small square
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.glyph));
        EXPECT_EQ(cp437::toUnicode(c.glyph), c.ch);
    }
}

TEST(Cp437, CharactersOutsideTheCodePageHaveNoGlyph)
{
    for (char32_t ch : {U'\u20AC', U'\u00E3', U'\u4E00', U'\U0001F600', U'\uFFFD'}) {
        // The cast makes the trace print the character's number, which can be read even where the
        // character itself cannot be shown.
        SCOPED_TRACE(static_cast<unsigned>(ch));
        EXPECT_FALSE(cp437::fromUnicode(ch).has_value());
    }
}

TEST(Cp437, LookAlikeLettersTypeTheGlyphTheyResemble)
{
    // This goes one way only: beta types 0xE1, but 0xE1 is shown as sharp s, U+00DF.
    EXPECT_EQ(cp437::fromUnicode(U'\u03B2'), 0xE1);  // beta
    EXPECT_EQ(cp437::fromUnicode(U'\u03BC'), 0xE6);  // Greek mu
    EXPECT_EQ(cp437::fromUnicode(U'\u2126'), 0xEA);  // ohm sign
}

TEST(Cp437, AsciiStandInsArePrintableAndBlankOnlyForBlanks)
{
    for (int glyph = 0; glyph <= 0xFF; ++glyph) {
        SCOPED_TRACE(hex(glyph));
        const char ascii = cp437::toAscii(glyph);
        EXPECT_GE(ascii, 0x20);
        EXPECT_LE(ascii, 0x7E);
        const bool blank = isBlankGlyph(static_cast<unsigned char>(glyph));
        // The test works in both directions: a blank glyph must become a space, and a visible one
        // must not vanish into one.
        EXPECT_EQ(ascii == ' ', blank);
        if (glyph >= 0x20 && glyph <= 0x7E) {
            EXPECT_EQ(ascii, glyph);
        }
    }
}

TEST(Cp437, AsciiStandInsFollowTheShape)
{
    // The box and block glyphs lie in this upper half; the arrows and triangles below 0x20 are
    // covered by the table further down.
    for (int glyph = 0x80; glyph <= 0xFF; ++glyph) {
        SCOPED_TRACE(hex(glyph));
        const char32_t ch = cp437::toUnicode(glyph);
        const char ascii = cp437::toAscii(glyph);
        if (isBoxDrawing(ch)) {
            EXPECT_NE(std::string("+-|").find(ascii), std::string::npos);
        }
        if (isBlockOrShade(ch)) {
            EXPECT_EQ(ascii, '#');
        }
    }
    struct Case {
        unsigned char glyph;
        char ascii;
    };
    // The loop accepts any of "+-|" for a line glyph; these pairs fix which one, such as '+' for a
    // corner, '-' for a horizontal and '|' for a vertical.
    const Case cases[] = {
        {0xC9, '+'}, {0xC5, '+'}, {0xB4, '+'}, {0xCD, '-'}, {0xC4, '-'}, {0xBA, '|'}, {0xB3, '|'},
        {0x18, '^'}, {0x19, 'v'}, {0x1A, '>'}, {0x1B, '<'}, {0x1E, '^'}, {0x1F, 'v'}, {0x80, 'C'},
        {0x82, 'e'}, {0x8E, 'A'}, {0x99, 'O'}, {0xA4, 'n'}, {0xA5, 'N'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.glyph));
        EXPECT_EQ(cp437::toAscii(c.glyph), c.ascii);
    }
}

TEST(Cp437, Utf8Encoding)
{
    struct Case {
        char32_t ch;
        std::string utf8;
    };
    const Case cases[] = {
        {U'A', "A"},
        {U'\u00E9', "\xC3\xA9"},
        {U'\u2554', "\xE2\x95\x94"},
        {U'\U0001F600', "\xF0\x9F\x98\x80"},
        {char32_t{0xD800}, "\xEF\xBF\xBD"},    // a lone surrogate has no UTF-8 form
        {char32_t{0x110000}, "\xEF\xBF\xBD"},  // past the end of Unicode
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.ch));
        // The starting "x" shows that the bytes are appended and that what the string already held
        // is kept.
        std::string out = "x";
        cp437::appendUtf8(out, c.ch);
        EXPECT_EQ(out, "x" + c.utf8);
    }
}

TEST(Cp437, TypedTextReachesAProgramAsTheCharactersTyped)
{
    // The 0xFF text is split into two literals because a hex escape takes in as many hex digits as
    // follow: "\xFF2" would be read as one oversized escape.
    const struct {
        const char* name;
        std::string text;
        bool utf8;
        std::string handed;
    } cases[] = {
        {"box drawing", "\xC9\xCD\xBB", true, "╔═╗"},
        {"accents and shades", "caf\x82 \xB1", true, "café ▒"},
        {"Tab is Tab, not its glyph", "1\t2", true, "1\t2"},
        {"other control characters", "\x01\x18\x19\x1F\x7F", true, "\x01\x18\x19\x1F\x7F"},
        {"0xFF is the no-break space",
         "1\xFF"
         "2",
         true,
         "1\u00A0"
         "2"},
        {"nothing", "", true, ""},
        {"the code page's bytes without UTF-8", "1\t\x82\xFF", false, "1\t\x82\xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cp437::toProgramText(c.text, c.utf8), c.handed);
    }
}

TEST(Cp437, EveryTypableCharacterComesBackFromWhatAProgramIsHanded)
{
    // What the key decoder makes of a typed character is handed on as that
    // character again: printable ASCII, Tab and the upper half.
    for (int byte = 0x09; byte <= 0xFF; ++byte) {
        // The other control characters and 0x7F are left out, as a program is handed them as
        // control codes and not as glyphs that could be looked up again.
        if ((byte > 0x09 && byte < 0x20) || byte == 0x7F)
            continue;
        SCOPED_TRACE(hex(byte));
        // 0xFF has to come out as the no-break space here. As the plain space it is shown as, it
        // would come back as 0x20.
        const char32_t handed = cp437::textToUnicode(static_cast<unsigned char>(byte));
        // Of the bytes below 0x20 only Tab gets this far. It stays U+0009 instead of becoming its
        // glyph, so it is compared directly and not looked up.
        if (byte < 0x20) {
            EXPECT_EQ(handed, static_cast<char32_t>(byte));
            continue;
        }
        const std::optional<unsigned char> back = cp437::fromUnicode(handed);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, byte);
    }
}
