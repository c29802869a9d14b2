#include "console/vt/key_decoder.h"

#include "console/model/cp437.h"
#include "console/vt/csi_parameters.h"
#include "console/vt/mouse_reports.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace {

constexpr char escByte = '\x1B';

// The modifiers as terminals number them, less one. Super, Hyper, Meta and
// the lock keys have no PC counterpart and are left out.
enum Modifier : unsigned {
    shift = 1,
    alt = 2,
    ctrl = 4,
};
constexpr unsigned pcModifiers = shift | alt | ctrl;

struct Sequence {
    std::string_view bytes;
    KeyString key;
    unsigned modifiers = 0;  // held in this form, as rxvt's Ctrl-arrows
};

// Every form of a key the supported terminals send without a modifier
// parameter. A form with one (ESC [ 1 ; 5 A, ESC [ 3 ; 2 ~, rxvt's ESC [ 3 ^)
// is looked up here by its plain form, and its modifiers applied after.
// clang-format off
constexpr Sequence sequences[] = {
    {"\x1B[A", keys::up},  // normal cursor keys
    {"\x1B[B", keys::down},
    {"\x1B[C", keys::right},
    {"\x1B[D", keys::left},
    {"\x1B[H", keys::home},
    {"\x1B[F", keys::end},
    {"\x1BOA", keys::up},  // application cursor keys
    {"\x1BOB", keys::down},
    {"\x1BOC", keys::right},
    {"\x1BOD", keys::left},
    {"\x1BOH", keys::home},
    {"\x1BOF", keys::end},
    {"\x1B[1~", keys::home},  // Linux console, tmux, screen
    {"\x1B[4~", keys::end},
    {"\x1B[7~", keys::home},  // rxvt
    {"\x1B[8~", keys::end},
    {"\x1B[2~", keys::insert},
    {"\x1B[3~", keys::del},
    {"\x1B[5~", keys::pageUp},
    {"\x1B[6~", keys::pageDown},
    {"\x1B[a", keys::up, shift},  // rxvt Shift-arrows
    {"\x1B[b", keys::down, shift},
    {"\x1B[c", keys::right, shift},
    {"\x1B[d", keys::left, shift},
    {"\x1BOa", keys::up, ctrl},  // rxvt Ctrl-arrows
    {"\x1BOb", keys::down, ctrl},
    {"\x1BOc", keys::right, ctrl},
    {"\x1BOd", keys::left, ctrl},
    {"\x1BOP", keys::f1},
    {"\x1BOQ", keys::f2},
    {"\x1BOR", keys::f3},
    {"\x1BOS", keys::f4},
    {"\x1B[11~", keys::f1},  // rxvt, old xterm
    {"\x1B[12~", keys::f2},
    {"\x1B[13~", keys::f3},
    {"\x1B[14~", keys::f4},
    {"\x1B[[A", keys::f1},  // Linux console
    {"\x1B[[B", keys::f2},
    {"\x1B[[C", keys::f3},
    {"\x1B[[D", keys::f4},
    {"\x1B[[E", keys::f5},
    {"\x1B[15~", keys::f5},
    {"\x1B[17~", keys::f6},
    {"\x1B[18~", keys::f7},
    {"\x1B[19~", keys::f8},
    {"\x1B[20~", keys::f9},
    {"\x1B[21~", keys::f10},
    {"\x1B[23~", keys::f11},
    {"\x1B[24~", keys::f12},
    {"\x1B[Z", keys::tab, shift},
    {"\x1BOM", keys::enter},  // keypad Enter in application mode
};
// clang-format on

struct Variants {
    KeyString key;
    KeyString withShift;  // empty: Shift leaves the key as it is
    KeyString withCtrl;
    KeyString withAlt;
};

// What the PC's keyboard reports for a key held with Shift, Ctrl or Alt.
// When several are held Alt counts first, then Ctrl, as the BIOS tests them.
// clang-format off
constexpr Variants variants[] = {
    // key             Shift      Ctrl       Alt
    {keys::up,         {},        "\0\x8D",  "\0\x98"},
    {keys::down,       {},        "\0\x91",  "\0\xA0"},
    {keys::left,       {},        "\0\x73",  "\0\x9B"},
    {keys::right,      {},        "\0\x74",  "\0\x9D"},
    {keys::home,       {},        "\0\x77",  "\0\x97"},
    {keys::end,        {},        "\0\x75",  "\0\x9F"},
    {keys::pageUp,     {},        "\0\x84",  "\0\x99"},
    {keys::pageDown,   {},        "\0\x76",  "\0\xA1"},
    {keys::insert,     {},        "\0\x92",  "\0\xA2"},
    {keys::del,        {},        "\0\x93",  "\0\xA3"},
    {keys::f1,         "\0\x54",  "\0\x5E",  "\0\x68"},
    {keys::f2,         "\0\x55",  "\0\x5F",  "\0\x69"},
    {keys::f3,         "\0\x56",  "\0\x60",  "\0\x6A"},
    {keys::f4,         "\0\x57",  "\0\x61",  "\0\x6B"},
    {keys::f5,         "\0\x58",  "\0\x62",  "\0\x6C"},
    {keys::f6,         "\0\x59",  "\0\x63",  "\0\x6D"},
    {keys::f7,         "\0\x5A",  "\0\x64",  "\0\x6E"},
    {keys::f8,         "\0\x5B",  "\0\x65",  "\0\x6F"},
    {keys::f9,         "\0\x5C",  "\0\x66",  "\0\x70"},
    {keys::f10,        "\0\x5D",  "\0\x67",  "\0\x71"},
    {keys::f11,        "\0\x87",  "\0\x89",  "\0\x8B"},
    {keys::f12,        "\0\x88",  "\0\x8A",  "\0\x8C"},
    {keys::tab,        "\0\x0F",  "\0\x94",  "\0\xA5"},
    {keys::enter,      {},        "\n",      "\0\x1C"},
    {keys::backspace,  {},        "\x7F",    "\0\x0E"},
    {keys::esc,        {},        {},        "\0\x01"},
};
// clang-format on

struct NumberedKey {
    char32_t number;
    KeyString key;
};

// The keys the kitty protocol and xterm's modifyOtherKeys report by a number
// that is not a character: C0 codes, and kitty's keypad keys.
// clang-format off
constexpr NumberedKey numberedKeys[] = {
    {27, keys::esc},
    {13, keys::enter},
    {9, keys::tab},
    {127, keys::backspace},
    {8, keys::backspace},
    {57414, keys::enter},  // keypad
    {57417, keys::left},
    {57418, keys::right},
    {57419, keys::up},
    {57420, keys::down},
    {57421, keys::pageUp},
    {57422, keys::pageDown},
    {57423, keys::home},
    {57424, keys::end},
    {57425, keys::insert},
    {57426, keys::del},
};
// clang-format on

// kitty's keypad characters by number from 57399 (0) on. The \r stands in
// for 57414, keypad Enter, which the table above finds first.
constexpr char32_t firstKeypadNumber = 57399;
constexpr std::string_view keypadNumbered = "0123456789./*-+\r=,";
// Numbers kitty gives keys that are no character (F13, media keys, the
// modifiers themselves).
constexpr char32_t firstPrivateNumber = 57344;
constexpr char32_t lastPrivateNumber = 63743;

struct KeypadKey {
    std::string_view bytes;
    char typed;
};

// The keypad's characters in application mode.
// clang-format off
constexpr KeypadKey keypadKeys[] = {
    {"\x1BOj", '*'},
    {"\x1BOk", '+'},
    {"\x1BOl", ','},
    {"\x1BOm", '-'},
    {"\x1BOn", '.'},
    {"\x1BOo", '/'},
    {"\x1BOp", '0'},
    {"\x1BOq", '1'},
    {"\x1BOr", '2'},
    {"\x1BOs", '3'},
    {"\x1BOt", '4'},
    {"\x1BOu", '5'},
    {"\x1BOv", '6'},
    {"\x1BOw", '7'},
    {"\x1BOx", '8'},
    {"\x1BOy", '9'},
    {"\x1BOX", '='},
};
// clang-format on

// What Shift makes of the keys of the PC's US keyboard that are not letters.
constexpr std::string_view unshifted = "`1234567890-=[]\\;',./";
constexpr std::string_view shifted = "~!@#$%^&*()_+{}|:\"<>?";

// The keys Ctrl turns into a control character besides the letters.
constexpr std::string_view ctrlPunctuation = "[\\]6-";
constexpr std::string_view ctrlPunctuationCodes = "\x1B\x1C\x1D\x1E\x1F";

struct AltRow {
    std::string_view chars;
    unsigned char firstScan;
};

// The PC reports Alt with a letter or digit as an extended key whose scan
// code follows the keyboard rows.
constexpr AltRow altRows[] = {
    {"qwertyuiop", 0x10},
    {"asdfghjkl", 0x1E},
    {"zxcvbnm", 0x2C},
    {"1234567890-=", 0x78},
};

enum class Status {
    complete,  // `length` bytes make `key` (empty: consumed, no key)
    needMore,  // a key may still follow: hold the bytes
};

struct Step {
    Status status;
    std::size_t length = 0;
    KeyString key;
    std::optional<MouseEvent> mouse;  // a mouse report instead of a key
};

Step needMore()
{
    return {Status::needMore, 0, {}, {}};
}
Step noKey(std::size_t length)
{
    return {Status::complete, length, {}, {}};
}
Step keyOf(std::size_t length, KeyString key)
{
    return {Status::complete, length, std::move(key), {}};
}
Step mouseOf(std::size_t length, std::optional<MouseEvent> mouse)
{
    return {Status::complete, length, {}, mouse};
}

unsigned char byteAt(std::string_view s, std::size_t i)
{
    return static_cast<unsigned char>(s[i]);
}
bool isParameter(unsigned char b)
{
    return b >= 0x30 && b <= 0x3F;
}
bool isIntermediate(unsigned char b)
{
    return b >= 0x20 && b <= 0x2F;
}
bool isFinal(unsigned char b)
{
    return b >= 0x40 && b <= 0x7E;
}

const Sequence* knownSequence(std::string_view bytes)
{
    for (const Sequence& sequence : sequences)
        if (sequence.bytes == bytes)
            return &sequence;
    return nullptr;
}

// `key` held with `modifiers`, as the PC reports it.
KeyString withModifiers(const KeyString& key, unsigned modifiers)
{
    for (const Variants& row : variants) {
        if (row.key != key)
            continue;
        KeyString variant;
        if (modifiers & alt)
            variant = row.withAlt;
        else if (modifiers & ctrl)
            variant = row.withCtrl;
        else if (modifiers & shift)
            variant = row.withShift;
        return variant.empty() ? key : variant;
    }
    return key;
}

KeyString sequenceKey(const Sequence* sequence, unsigned modifiers)
{
    return sequence ? withModifiers(sequence->key, sequence->modifiers | modifiers) : KeyString{};
}

// Where `c` stands in the ASCII `chars`; npos if it is not there.
std::size_t indexIn(std::string_view chars, char32_t c)
{
    return c < 0x80 ? chars.find(static_cast<char>(c)) : std::string_view::npos;
}

KeyString altKey(char32_t c)
{
    if (c >= 'A' && c <= 'Z')
        c = c - 'A' + 'a';
    for (const AltRow& row : altRows) {
        const std::size_t at = indexIn(row.chars, c);
        if (at != std::string_view::npos)
            return KeyString::extended(static_cast<char>(row.firstScan + at));
    }
    return {};
}

KeyString ctrlKey(char32_t c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return KeyString(static_cast<char>(c & 0x1F));
    const std::size_t at = indexIn(ctrlPunctuation, c);
    return at == std::string_view::npos ? KeyString{} : KeyString(ctrlPunctuationCodes[at]);
}

char32_t shiftedCharacter(char32_t c)
{
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 'A';
    const std::size_t at = indexIn(unshifted, c);
    return at == std::string_view::npos ? c : static_cast<char32_t>(shifted[at]);
}

// A character typed as a key: printable ASCII as itself, the rest as its
// code page glyph. Glyphs below 0x80 would read as control keys (a pasted ◘
// as Backspace), so only the upper half of the code page is typed this way.
KeyString typedCharacter(char32_t ch)
{
    if (ch > 0x10FFFF)
        return {};
    if (ch < 0x80)
        return ch >= 0x20 && ch < 0x7F ? KeyString(static_cast<char>(ch)) : KeyString{};
    const std::optional<unsigned char> glyph = cp437::fromUnicode(ch);
    if (!glyph || *glyph < 0x80)
        return keys::unrepresentable;
    return KeyString(static_cast<char>(*glyph));
}

// A key reported by number, as kitty's ESC [ number u and xterm's
// ESC [ 27 ; modifiers ; number ~ do. `shiftedNumber` is the character Shift
// made of it and `text` what it typed, where the terminal says (0 if not).
KeyString numberedKey(char32_t number, char32_t shiftedNumber, char32_t text, unsigned modifiers)
{
    for (const NumberedKey& row : numberedKeys)
        if (row.number == number)
            return withModifiers(row.key, modifiers);
    if (number >= firstKeypadNumber && number - firstKeypadNumber < keypadNumbered.size())
        number = static_cast<unsigned char>(keypadNumbered[number - firstKeypadNumber]);
    else if (number >= firstPrivateNumber && number <= lastPrivateNumber)
        return {};
    if (modifiers & alt)
        return altKey(number);
    if (modifiers & ctrl)
        return ctrlKey(number);
    if (text != 0)
        return typedCharacter(text);
    if (modifiers & shift)
        return typedCharacter(shiftedNumber != 0 ? shiftedNumber : shiftedCharacter(number));
    return typedCharacter(number);
}

// The PC modifiers of a modifier field, which counts from 1.
unsigned modifiersOf(const CsiParameters& numbers, std::size_t field)
{
    const char32_t value = numbers.at(field);
    return value == 0 ? 0 : static_cast<unsigned>(value - 1) & pcModifiers;
}

// kitty reports a key's release as event 3; only presses and repeats are
// keys.
bool isRelease(const CsiParameters& numbers)
{
    return numbers.at(1, 1) == 3;
}

// The key a finished CSI sequence stands for, held with `added` besides the
// modifiers it carries; `params` and `intermediates` are the bytes between
// ESC [ and `final`.
KeyString csiKey(std::string_view params, std::string_view intermediates, char final, unsigned added)
{
    CsiParameters numbers;
    // Replies and mouse reports carry a private marker (ESC [ ? ... c),
    // which parse() refuses, or intermediates. A released key is no key.
    if (!intermediates.empty() || !numbers.parse(params) || isRelease(numbers))
        return {};
    if (final == 'u')
        return numberedKey(numbers.at(0), numbers.at(0, 1), numbers.at(2), modifiersOf(numbers, 1) | added);
    const std::string_view first = params.substr(0, params.find_first_of(";:"));
    if (final == '~' && first == "27" && numbers.fields() == 3)
        return numberedKey(numbers.at(2), 0, 0, modifiersOf(numbers, 1) | added);
    // rxvt marks Shift, Ctrl and both by ending the editing keys with $, ^, @.
    const unsigned rxvtModifiers = final == '$' ? shift : final == '^' ? ctrl : final == '@' ? ctrl | shift : 0;
    if (final == '~' || rxvtModifiers != 0) {
        std::string form = "\x1B[";
        form += first;
        form += '~';
        return sequenceKey(knownSequence(form), rxvtModifiers | modifiersOf(numbers, 1) | added);
    }
    if (!(first.empty() || first == "1"))
        return {};
    const char plain[] = {escByte, '[', final};
    const Sequence* sequence = knownSequence({plain, 3});
    // F1-F4 come as ESC [ P ... S, or modified as ESC [ 1 ; m P. A cursor
    // position report on row 1 (ESC [ 1 ; col R) looks like a modified F3,
    // and is taken for a report.
    if (!sequence && !(final == 'R' && !params.empty())) {
        const char ss3[] = {escByte, 'O', final};
        sequence = knownSequence({ss3, 3});
    }
    return sequenceKey(sequence, modifiersOf(numbers, 1) | added);
}

// ESC [ is at the start of `s`; the key it makes is held with `added`.
Step scanCsi(std::string_view s, unsigned added)
{
    if (s.size() < 3)
        return needMore();
    // The Linux console sends F1-F5 as ESC [ [ A ... E.
    if (s[2] == '[') {
        if (s.size() < 4)
            return needMore();
        if (!isFinal(byteAt(s, 3)))
            return noKey(3);
        return keyOf(4, sequenceKey(knownSequence(s.substr(0, 4)), added));
    }
    std::size_t i = 2;
    while (i < s.size() && isParameter(byteAt(s, i)))
        ++i;
    const std::size_t paramEnd = i;
    const std::string_view params = s.substr(2, paramEnd - 2);
    // rxvt's Shift-Insert and friends end in $ right after the number; a
    // report with $ always has two parameters.
    if (i < s.size() && s[i] == '$' && !params.empty() &&
        params.find_first_not_of("0123456789") == std::string_view::npos) {
        const std::size_t length = i + 1;
        return keyOf(length, length > KeyDecoder::maxSequence ? KeyString{} : csiKey(params, {}, '$', added));
    }
    while (i < s.size() && isIntermediate(byteAt(s, i)))
        ++i;
    if (i == s.size())
        return needMore();
    if (!isFinal(byteAt(s, i)))
        return noKey(i);  // broken off: the stray byte starts afresh
    const char final = s[i];
    // An X10 mouse report: ESC [ M and three raw bytes of any value.
    if (final == 'M' && i == 2) {
        if (s.size() < 6)
            return needMore();
        return mouseOf(6, mouseReports::fromX10(s.substr(3, 3)));
    }
    const std::size_t length = i + 1;
    if (length > KeyDecoder::maxSequence)
        return noKey(length);
    if (params.starts_with('<') && paramEnd == i)
        return mouseOf(length, mouseReports::fromSgr(params.substr(1), final));
    return keyOf(length, csiKey(params, s.substr(paramEnd, i - paramEnd), final, added));
}

// ESC O is at the start of `s`; the key it makes is held with `added`. Old
// xterms put the modifier in between (ESC O 5 A).
Step scanSs3(std::string_view s, unsigned added)
{
    std::size_t i = 2;
    while (i < s.size() && isParameter(byteAt(s, i)))
        ++i;
    if (i == s.size())
        return needMore();
    if (!isFinal(byteAt(s, i)))
        return noKey(i);
    const std::size_t length = i + 1;
    if (length > KeyDecoder::maxSequence)
        return noKey(length);
    const char plain[] = {escByte, 'O', s[i]};
    for (const KeypadKey& key : keypadKeys)
        if (key.bytes == std::string_view{plain, 3})
            return keyOf(length, (added & alt) ? altKey(key.typed) : KeyString(key.typed));
    CsiParameters numbers;
    if (!numbers.parse(s.substr(2, i - 2)))
        return noKey(length);
    return keyOf(length, sequenceKey(knownSequence({plain, 3}), modifiersOf(numbers, 0) | added));
}

// A control string (OSC ESC ], DCS ESC P, APC ESC _, SOS ESC X, PM ESC ^)
// is at the start of `s`: a terminal's reply, or a string some program
// echoed, that ends with BEL or ESC \.
Step scanControlString(std::string_view s)
{
    for (std::size_t i = 2; i < s.size(); ++i) {
        if (s[i] == '\a')
            return noKey(i + 1);
        if (s[i] == escByte) {
            if (i + 1 == s.size())
                return needMore();
            return noKey(s[i + 1] == '\\' ? i + 2 : i);
        }
    }
    return needMore();
}

// ESC ESC is at the start of `s`. ESC before a key's sequence is Alt with
// that key, as rxvt and xterm's metaSendsEscape send it, in any form of the
// key. Before anything else (another Esc, a reply, a sequence too long to
// be a key) the first ESC is a lone Esc, and what follows starts afresh.
Step scanAltPrefixed(std::string_view s)
{
    if (s.size() < 3)
        return needMore();
    if (s[2] != '[' && s[2] != 'O')
        return keyOf(1, keys::esc);
    const std::string_view sequence = s.substr(1);
    Step step = s[2] == '[' ? scanCsi(sequence, alt) : scanSs3(sequence, alt);
    if (step.status == Status::needMore)
        return step;
    if (step.key.empty() || step.length + 1 > KeyDecoder::maxSequence)
        return keyOf(1, keys::esc);
    return keyOf(step.length + 1, std::move(step.key));
}

Step scanEscape(std::string_view s)
{
    if (s.size() < 2)
        return needMore();
    const unsigned char next = byteAt(s, 1);
    switch (next) {
    case '[':
        return scanCsi(s, 0);
    case 'O':
        return scanSs3(s, 0);
    case escByte:
        return scanAltPrefixed(s);
    case ']':
    case 'P':
    case '_':
    case 'X':
    case '^':
        return scanControlString(s);
    default:
        break;
    }
    // ESC and a printable character is Alt with that key.
    if (next >= 0x20 && next <= 0x7E)
        return keyOf(2, altKey(next));
    return keyOf(1, keys::esc);
}

// Whether `held` (bytes that need more) has gone past its introducer: the
// ESC, the ESC and the character after it, and either after the ESC that
// makes Alt. A character's UTF-8 bytes have no introducer.
bool isUnderWay(std::string_view held)
{
    if (held.empty() || held[0] != escByte)
        return !held.empty();
    const std::size_t introducer = held.size() > 1 && held[1] == escByte ? 3 : 2;
    return held.size() > introducer;
}

bool startsWithTwoEscs(std::string_view s)
{
    return s.size() >= 2 && s[0] == escByte && s[1] == escByte;
}

struct Utf8Lead {
    unsigned char first;
    unsigned char last;
    std::size_t continuations;
    unsigned char secondLow;   // the second byte's range excludes overlong
    unsigned char secondHigh;  // forms, surrogates and values past U+10FFFF
};

// clang-format off
constexpr Utf8Lead utf8Leads[] = {
    {0xC2, 0xDF, 1, 0x80, 0xBF},
    {0xE0, 0xE0, 2, 0xA0, 0xBF},
    {0xE1, 0xEC, 2, 0x80, 0xBF},
    {0xED, 0xED, 2, 0x80, 0x9F},
    {0xEE, 0xEF, 2, 0x80, 0xBF},
    {0xF0, 0xF0, 3, 0x90, 0xBF},
    {0xF1, 0xF3, 3, 0x80, 0xBF},
    {0xF4, 0xF4, 3, 0x80, 0x8F},
};
// clang-format on

// A byte of 0x80 or more is at the start of `s`.
Step scanUtf8(std::string_view s)
{
    const unsigned char lead = byteAt(s, 0);
    const auto* form = std::find_if(std::begin(utf8Leads), std::end(utf8Leads),
                                    [lead](const Utf8Lead& l) { return lead >= l.first && lead <= l.last; });
    if (form == std::end(utf8Leads))
        return noKey(1);
    char32_t ch = lead & (0x3F >> form->continuations);
    for (std::size_t i = 1; i <= form->continuations; ++i) {
        if (i == s.size())
            return needMore();
        const unsigned char b = byteAt(s, i);
        const unsigned char low = i == 1 ? form->secondLow : 0x80;
        const unsigned char high = i == 1 ? form->secondHigh : 0xBF;
        if (b < low || b > high)
            return noKey(i);  // broken off: the stray byte starts afresh
        ch = (ch << 6) | (b & 0x3F);
    }
    return keyOf(form->continuations + 1, typedCharacter(ch));
}

// What a C0 control byte is on the PC keyboard: LF is Enter too, as some
// terminals send it for Return; NUL and the bytes of Ctrl-\ ] ^ _ are no key
// of interest. ESC starts a sequence and never gets here.
KeyString controlKey(unsigned char b)
{
    if (b == '\n' || b == '\r')
        return keys::enter;
    if (b == 0 || b >= 0x1C)
        return {};
    return KeyString(static_cast<char>(b));
}

Step scan(std::string_view s)
{
    const unsigned char b = byteAt(s, 0);
    if (b == escByte)
        return scanEscape(s);
    if (b < 0x20)
        return keyOf(1, controlKey(b));
    if (b == 0x7F)
        return keyOf(1, keys::backspace);
    if (b < 0x80)
        return keyOf(1, KeyString(s.substr(0, 1)));
    return scanUtf8(s);
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes)
{
    if (eightBitControls_) {
        for (const char byte : bytes) {
            if (byte == '\x9b')
                held_ += "\x1b[";
            else if (byte == '\x8f')
                held_ += "\x1bO";
            else
                held_ += byte;
        }
    } else {
        held_.append(bytes);
    }
    decode(false);
}

void KeyDecoder::elapse(std::chrono::milliseconds quiet)
{
    if (quiet < escTimeout)
        return;
    afterCr_ = false;
    if (!held_.empty() && quiet >= awaitLimit())
        decode(true);
}

std::chrono::milliseconds KeyDecoder::awaitLimit() const
{
    return isUnderWay(held_) ? sequenceTimeout : escTimeout;
}

InputEvent KeyDecoder::takeInput()
{
    if (queue_.empty())
        return {};
    InputEvent input = std::move(queue_.front());
    queue_.pop_front();
    return input;
}

void KeyDecoder::decode(bool timedOut)
{
    const std::string_view bytes = held_;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        if (afterCr_ && bytes[pos] == '\n') {
            afterCr_ = false;
            ++pos;
            continue;
        }
        const std::string_view rest = bytes.substr(pos);
        Step step = scan(rest);
        if (step.status == Status::needMore) {
            // An Esc before an Alt form that never came, or that outgrew
            // any key, is a key of its own; the rest is taken alone.
            if ((timedOut || rest.size() > maxSequence) && startsWithTwoEscs(rest)) {
                queue_.push_back(keys::esc);
                ++pos;
                continue;
            }
            if (timedOut) {
                if (rest.size() == 1 && rest[0] == escByte && !overlong_)
                    queue_.push_back(keys::esc);
                overlong_ = false;
                held_.clear();
                return;
            }
            if (rest.size() > maxSequence) {
                // Keep only what tells where the sequence ends: its
                // introducer, the state its last byte left it in and, for
                // rxvt's $ keys, whether its parameters were all digits.
                std::string kept(rest.substr(0, 2));
                const std::string_view middle = rest.substr(2, rest.size() - 3);
                if (rest[1] == '[' && middle.find_first_not_of("0123456789") != std::string_view::npos)
                    kept += ';';
                held_ = kept + rest.back();
                overlong_ = true;
                return;
            }
            break;
        }
        if (!step.key.empty() && !overlong_)
            queue_.push_back(std::move(step.key));
        else if (step.mouse && !overlong_)
            queue_.push_back(*step.mouse);
        else if (step.key.empty())
            noteReply(rest.substr(0, step.length), replies_);
        overlong_ = false;
        afterCr_ = bytes[pos] == '\r';
        pos += step.length;
    }
    held_.erase(0, pos);
}
