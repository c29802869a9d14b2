#include "console/model/cp437.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace cp437 {

namespace {

// What each byte looks like on the PC's screen. 0x00 and 0xFF are blanks the
// terminal shows as spaces.
// clang-format off
constexpr std::array<char32_t, 256> glyphs = {
    U' ',    U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',  // 00
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',  // 10
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~',
    U'\u2302',  // 7F house
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',  // 80
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',  // 90
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',  // A0
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',  // B0
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',  // C0
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',  // D0
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',  // E0
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',  // F0
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U' ',
};
// clang-format on

// One printable ASCII character per byte, for terminals that cannot show the
// glyphs: the shape where ASCII has one, the base letter of an accented one.
// clang-format off
constexpr std::string_view asciiGlyphs =
    " oo????*#o#????*"  // 00
    "><|!??#|^v><+-^v"  // 10
    " !\"#$%&'()*+,-./"
    "0123456789:;<=>?"
    "@ABCDEFGHIJKLMNO"
    "PQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmno"
    "pqrstuvwxyz{|}~?"  // 7F house
    "CueaaaaceeeiiiAA"  // 80
    "EaAooouuyOUcLYPf"  // 90
    "aiounNao?--\?\?!<>"  // A0
    "###|++++++|+++++"  // B0
    "++++-++++++++-++"  // C0
    "+++++++++++#####"  // D0
    "aBGpSsutFOOd8fen"  // E0
    "=+><||/~o..vn2# "; // F0

static_assert(asciiGlyphs.size() == 256);
// clang-format on

struct Reverse {
    char32_t ch;
    unsigned char glyph;
};

// Characters that mean a code page glyph without being the form it shows
// as: the two blanks, and Greek letters and symbols the code page's
// look-alikes stand for.
constexpr Reverse aliases[] = {
    {U'\0', 0x00},      // NUL
    {U'\u00A0', 0xFF},  // no-break space
    {U'\u03B2', 0xE1},  // beta, shown as sharp s
    {U'\u2211', 0xE4},  // n-ary sum
    {U'\u03BC', 0xE6},  // Greek mu
    {U'\u2126', 0xEA},  // ohm sign
    {U'\u2205', 0xED},  // empty set
    {U'\u03D5', 0xED},  // phi symbol
    {U'\u2208', 0xEE},  // element of
};

constexpr std::size_t aliasCount = std::size(aliases);

// Sorted by character so fromUnicode() is a binary search; the blanks 0x00
// and 0xFF come in only through their aliases, so a space stays 0x20.
constexpr auto reverseTable = [] {
    std::array<Reverse, 254 + aliasCount> table{};
    std::size_t n = 0;
    for (int glyph = 0x01; glyph <= 0xFE; ++glyph)
        table[n++] = {glyphs[glyph], static_cast<unsigned char>(glyph)};
    for (std::size_t i = 0; i < aliasCount; ++i)
        table[n++] = aliases[i];
    std::sort(table.begin(), table.end(), [](const Reverse& a, const Reverse& b) { return a.ch < b.ch; });
    return table;
}();

constexpr bool hasNoDuplicates()
{
    for (std::size_t i = 1; i < reverseTable.size(); ++i)
        if (reverseTable[i].ch == reverseTable[i - 1].ch)
            return false;
    return true;
}

static_assert(hasNoDuplicates(), "each character maps to one glyph");

}  // namespace

char32_t toUnicode(unsigned char glyph)
{
    return glyphs[glyph];
}

std::optional<unsigned char> fromUnicode(char32_t ch)
{
    const auto* found = std::lower_bound(reverseTable.begin(), reverseTable.end(), ch,
                                         [](const Reverse& entry, char32_t value) { return entry.ch < value; });
    if (found == reverseTable.end() || found->ch != ch)
        return std::nullopt;
    return found->glyph;
}

char toAscii(unsigned char glyph)
{
    return asciiGlyphs[glyph];
}

char toLineDrawing(unsigned char glyph)
{
    struct Stand {
        unsigned char glyph;
        char letter;
    };
    // Single and double lines alike; the VT100's set has only single ones.
    static constexpr Stand stands[] = {
        {0xC4, 'q'}, {0xCD, 'q'}, {0xB3, 'x'}, {0xBA, 'x'},  // lines
        {0xDA, 'l'}, {0xC9, 'l'}, {0xD5, 'l'}, {0xD6, 'l'},  // top left
        {0xBF, 'k'}, {0xBB, 'k'}, {0xB8, 'k'}, {0xB7, 'k'},  // top right
        {0xC0, 'm'}, {0xC8, 'm'}, {0xD4, 'm'}, {0xD3, 'm'},  // bottom left
        {0xD9, 'j'}, {0xBC, 'j'}, {0xBE, 'j'}, {0xBD, 'j'},  // bottom right
        {0xC3, 't'}, {0xCC, 't'}, {0xC6, 't'}, {0xC7, 't'},  // tee pointing right
        {0xB4, 'u'}, {0xB9, 'u'}, {0xB5, 'u'}, {0xB6, 'u'},  // tee pointing left
        {0xC2, 'w'}, {0xCB, 'w'}, {0xD1, 'w'}, {0xD2, 'w'},  // tee pointing down
        {0xC1, 'v'}, {0xCA, 'v'}, {0xCF, 'v'}, {0xD0, 'v'},  // tee pointing up
        {0xC5, 'n'}, {0xCE, 'n'}, {0xD7, 'n'}, {0xD8, 'n'},  // crossing
        {0xB1, 'a'}, {0xB0, 'h'}, {0xDB, '0'},               // checkerboard, board, block
        {0xF8, 'f'}, {0xF1, 'g'}, {0xF3, 'y'}, {0xF2, 'z'},  // degree, plus-minus, <=, >=
        {0xE3, '{'}, {0x9C, '}'}, {0xF9, '~'}, {0xFA, '~'},  // pi, pound, bullets
        {0x18, '-'}, {0x19, '.'}, {0x1A, '+'}, {0x1B, ','},  // arrows
        {0x04, '`'},                                         // diamond
    };
    for (const Stand& stand : stands)
        if (stand.glyph == glyph)
            return stand.letter;
    return 0;
}

void appendUtf8(std::string& out, char32_t ch)
{
    // Surrogates and values past Unicode's end have no UTF-8 form.
    if ((ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF)
        ch = U'\uFFFD';
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

char32_t textToUnicode(unsigned char byte)
{
    if (byte < 0x20 || byte == 0x7F)
        return byte;
    if (byte == 0xFF)
        return U'\u00A0';
    return glyphs[byte];
}

std::string toProgramText(std::string_view text, bool utf8)
{
    if (!utf8)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        appendUtf8(out, textToUnicode(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace cp437
