#include "console/vt/key_decoder.h"

#include "console/model/cp437.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <optional>
#include <system_error>

using namespace std::literals;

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
    const KeyString& key;
    unsigned modifiers = 0;  // held in this form, as rxvt's Ctrl-arrows
};

// Every form of a key the supported terminals send without a modifier
// parameter. A form with one (ESC [ 1 ; 5 A, ESC [ 3 ; 2 ~, rxvt's ESC [ 3 ^)
// is looked up here by its plain form, and its modifiers applied after.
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

struct Variants {
    const KeyString& key;
    std::string_view withShift;  // empty: Shift leaves the key as it is
    std::string_view withCtrl;
    std::string_view withAlt;
};

// What the PC's keyboard reports for a key held with Shift, Ctrl or Alt.
// When several are held Alt counts first, then Ctrl, as the BIOS tests them.
constexpr Variants variants[] = {
    // key             Shift         Ctrl          Alt
    {keys::up,         {},           "\0\x8D"sv,   "\0\x98"sv},
    {keys::down,       {},           "\0\x91"sv,   "\0\xA0"sv},
    {keys::left,       {},           "\0\x73"sv,   "\0\x9B"sv},
    {keys::right,      {},           "\0\x74"sv,   "\0\x9D"sv},
    {keys::home,       {},           "\0\x77"sv,   "\0\x97"sv},
    {keys::end,        {},           "\0\x75"sv,   "\0\x9F"sv},
    {keys::pageUp,     {},           "\0\x84"sv,   "\0\x99"sv},
    {keys::pageDown,   {},           "\0\x76"sv,   "\0\xA1"sv},
    {keys::insert,     {},           "\0\x92"sv,   "\0\xA2"sv},
    {keys::del,        {},           "\0\x93"sv,   "\0\xA3"sv},
    {keys::f1,         "\0\x54"sv,   "\0\x5E"sv,   "\0\x68"sv},
    {keys::f2,         "\0\x55"sv,   "\0\x5F"sv,   "\0\x69"sv},
    {keys::f3,         "\0\x56"sv,   "\0\x60"sv,   "\0\x6A"sv},
    {keys::f4,         "\0\x57"sv,   "\0\x61"sv,   "\0\x6B"sv},
    {keys::f5,         "\0\x58"sv,   "\0\x62"sv,   "\0\x6C"sv},
    {keys::f6,         "\0\x59"sv,   "\0\x63"sv,   "\0\x6D"sv},
    {keys::f7,         "\0\x5A"sv,   "\0\x64"sv,   "\0\x6E"sv},
    {keys::f8,         "\0\x5B"sv,   "\0\x65"sv,   "\0\x6F"sv},
    {keys::f9,         "\0\x5C"sv,   "\0\x66"sv,   "\0\x70"sv},
    {keys::f10,        "\0\x5D"sv,   "\0\x67"sv,   "\0\x71"sv},
    {keys::f11,        "\0\x87"sv,   "\0\x89"sv,   "\0\x8B"sv},
    {keys::f12,        "\0\x88"sv,   "\0\x8A"sv,   "\0\x8C"sv},
    {keys::tab,        "\0\x0F"sv,   "\0\x94"sv,   "\0\xA5"sv},
    {keys::enter,      {},           "\n"sv,       "\0\x1C"sv},
    {keys::backspace,  {},           "\x7F"sv,     "\0\x0E"sv},
    {keys::esc,        {},           {},           "\0\x01"sv},
};

struct NumberedKey {
    char32_t number;
    const KeyString& key;
};

// The keys the kitty protocol and xterm's modifyOtherKeys report by a number
// that is not a character: C0 codes, and kitty's keypad keys.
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
    complete,     // `length` bytes make `key` (empty: consumed, no key)
    needMore,     // a key may still follow: hold the bytes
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

unsigned char byteAt(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }
bool isParameter(unsigned char b) { return b >= 0x30 && b <= 0x3F; }
bool isIntermediate(unsigned char b) { return b >= 0x20 && b <= 0x2F; }
bool isFinal(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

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
        std::string_view variant;
        if (modifiers & alt)
            variant = row.withAlt;
        else if (modifiers & ctrl)
            variant = row.withCtrl;
        else if (modifiers & shift)
            variant = row.withShift;
        return variant.empty() ? key : KeyString(variant);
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
            return KeyString{'\0', static_cast<char>(row.firstScan + at)};
    }
    return {};
}

KeyString ctrlKey(char32_t c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return KeyString(1, static_cast<char>(c & 0x1F));
    const std::size_t at = indexIn(ctrlPunctuation, c);
    return at == std::string_view::npos ? KeyString{} : KeyString(1, ctrlPunctuationCodes[at]);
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
        return ch >= 0x20 && ch < 0x7F ? KeyString(1, static_cast<char>(ch)) : KeyString{};
    const std::optional<unsigned char> glyph = cp437::fromUnicode(ch);
    if (!glyph || *glyph < 0x80)
        return keys::unrepresentable;
    return KeyString(1, static_cast<char>(*glyph));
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

// The numbers of a CSI sequence: up to four fields split by ';', each of up
// to three sub-fields split by ':' (kitty's key:shifted-key,
// modifiers:event, text). A missing number is 0.
class Parameters {
public:
    static constexpr std::size_t maxFields = 4;
    static constexpr std::size_t maxSubfields = 3;

    // False when `text` holds anything but digits and separators (a private
    // marker) or more fields than any key has.
    bool parse(std::string_view text)
    {
        std::size_t sub = 0;
        for (char c : text) {
            if (c == ';') {
                if (++fields_ == maxFields)
                    return false;
                sub = 0;
            } else if (c == ':') {
                ++sub;  // past the third: more characters of a text, not needed
            } else if (c >= '0' && c <= '9') {
                if (sub < maxSubfields) {
                    char32_t& value = values_[fields_][sub];
                    // Anything past Unicode means the same as Unicode's end.
                    value = std::min<char32_t>(value * 10 + static_cast<char32_t>(c - '0'), 0x110000);
                }
            } else {
                return false;
            }
        }
        ++fields_;
        return true;
    }

    std::size_t fields() const { return fields_; }
    char32_t at(std::size_t field, std::size_t sub = 0) const { return values_[field][sub]; }

    // The PC modifiers of the modifier field, which counts from 1.
    unsigned modifiers(std::size_t field) const
    {
        const char32_t value = at(field);
        return value == 0 ? 0 : static_cast<unsigned>(value - 1) & pcModifiers;
    }

    // kitty reports a key's release as event 3; only presses and repeats
    // are keys.
    bool isRelease() const { return at(1, 1) == 3; }

private:
    std::array<std::array<char32_t, maxSubfields>, maxFields> values_{};
    std::size_t fields_ = 0;
};

// The key a finished CSI sequence stands for, held with `added` besides the
// modifiers it carries; `params` and `intermediates` are the bytes between
// ESC [ and `final`.
KeyString csiKey(std::string_view params, std::string_view intermediates, char final, unsigned added)
{
    Parameters numbers;
    // Replies and mouse reports carry a private marker (ESC [ ? ... c),
    // which parse() refuses, or intermediates. A released key is no key.
    if (!intermediates.empty() || !numbers.parse(params) || numbers.isRelease())
        return {};
    if (final == 'u')
        return numberedKey(numbers.at(0), numbers.at(0, 1), numbers.at(2), numbers.modifiers(1) | added);
    const std::string_view first = params.substr(0, params.find_first_of(";:"));
    if (final == '~' && first == "27" && numbers.fields() == 3)
        return numberedKey(numbers.at(2), 0, 0, numbers.modifiers(1) | added);
    // rxvt marks Shift, Ctrl and both by ending the editing keys with $, ^, @.
    const unsigned rxvtModifiers = final == '$' ? shift : final == '^' ? ctrl : final == '@' ? ctrl | shift : 0;
    if (final == '~' || rxvtModifiers != 0) {
        std::string form = "\x1B[";
        form += first;
        form += '~';
        return sequenceKey(knownSequence(form), rxvtModifiers | numbers.modifiers(1) | added);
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
    return sequenceKey(sequence, numbers.modifiers(1) | added);
}

// A mouse report's button number, the same in xterm's SGR and X10 forms:
// the button in its low two bits, Shift, Meta and Ctrl above them, then
// motion and the wheel. Only what the screens use becomes an event.
struct MouseButton {
    char32_t number;
    MouseEvent::Action action;
};

constexpr MouseButton mouseButtons[] = {
    {0, MouseEvent::Action::press},  // left
    {64, MouseEvent::Action::wheelUp},
    {65, MouseEvent::Action::wheelDown},
};
constexpr char32_t mouseModifierBits = 4 | 8 | 16;
// The X10 form's coordinates are single bytes from 33 up.
constexpr char32_t x10Offset = 32;

// The event a press of `button` at `col`, `row` makes; none for a button
// without a use here or for a place before the first cell.
std::optional<MouseEvent> mouseEvent(char32_t button, char32_t col, char32_t row)
{
    if (col == 0 || row == 0)
        return std::nullopt;
    for (const MouseButton& known : mouseButtons)
        if (known.number == (button & ~mouseModifierBits))
            return MouseEvent{known.action, static_cast<int>(row), static_cast<int>(col)};
    return std::nullopt;
}

// ESC [ < button ; col ; row, then M for a press or m for a release; the
// parameters are what follows the <. A release is no event.
std::optional<MouseEvent> sgrMouse(std::string_view params, char final)
{
    Parameters numbers;
    if (!numbers.parse(params) || numbers.fields() != 3 || final != 'M')
        return std::nullopt;
    return mouseEvent(numbers.at(0), numbers.at(1), numbers.at(2));
}

// ESC [ M and three bytes, each its number plus 32: the button (3 for a
// release), the column and the row, so nothing past column or row 223.
std::optional<MouseEvent> x10Mouse(std::string_view bytes)
{
    const auto number = [bytes](std::size_t at) -> char32_t {
        return byteAt(bytes, at) < x10Offset ? 0 : byteAt(bytes, at) - x10Offset;
    };
    if (byteAt(bytes, 0) < x10Offset)
        return std::nullopt;
    return mouseEvent(number(0), number(1), number(2));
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
    if (i < s.size() && s[i] == '$' && !params.empty()
        && params.find_first_not_of("0123456789") == std::string_view::npos) {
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
        return mouseOf(6, x10Mouse(s.substr(3, 3)));
    }
    const std::size_t length = i + 1;
    if (length > KeyDecoder::maxSequence)
        return noKey(length);
    if (params.starts_with('<') && paramEnd == i)
        return mouseOf(length, sgrMouse(params.substr(1), final));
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
            return keyOf(length, (added & alt) ? altKey(key.typed) : KeyString(1, key.typed));
    Parameters numbers;
    if (!numbers.parse(s.substr(2, i - 2)))
        return noKey(length);
    return keyOf(length, sequenceKey(knownSequence({plain, 3}), numbers.modifiers(0) | added));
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

// A byte of 0x80 or more is at the start of `s`.
Step scanUtf8(std::string_view s)
{
    const unsigned char lead = byteAt(s, 0);
    const auto* form = std::find_if(std::begin(utf8Leads), std::end(utf8Leads), [lead](const Utf8Lead& l) {
        return lead >= l.first && lead <= l.last;
    });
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
    return KeyString(1, static_cast<char>(b));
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

// ESC [ ? 2026 ; Ps $ y: Ps 1 or 2 (set or reset) is a terminal that has the
// mode, 0 or 4 one that has not.
bool reportsSynchronizedOutput(std::string_view sequence)
{
    return sequence == "\x1B[?2026;1$y" || sequence == "\x1B[?2026;2$y";
}

// ESC [ ? 1000 ; Ps $ y, the same answer for mouse reports.
bool reportsMouse(std::string_view sequence)
{
    return sequence == "\x1B[?1000;1$y" || sequence == "\x1B[?1000;2$y";
}

// ESC [ ? ... c (DA1), ESC [ > Pp ; ... c (DA2), ESC P > | text ST (XTVERSION):
// what they say goes into `answers`.
void noteIdentity(std::string_view sequence, TerminalAnswers& answers)
{
    if (sequence.size() >= 4 && sequence.starts_with("\x1B[") && sequence.back() == 'c') {
        if (sequence[2] == '?') {
            answers.primary = true;
        } else if (sequence[2] == '>') {
            int kind = 0;
            const char* begin = sequence.data() + 3;
            const char* end = sequence.data() + sequence.size() - 1;
            if (std::from_chars(begin, end, kind).ec == std::errc())
                answers.secondaryKind = kind;
        }
        return;
    }
    if (sequence.starts_with("\x1BP>|") && sequence.ends_with("\x1B\\"))
        answers.version = sequence.substr(4, sequence.size() - 6);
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

bool KeyDecoder::hasKey() const
{
    return std::any_of(queue_.begin(), queue_.end(), [](const InputEvent& input) { return !input.mouse; });
}

const KeyString& KeyDecoder::peekKey() const
{
    return std::find_if(queue_.begin(), queue_.end(), [](const InputEvent& input) { return !input.mouse; })->key;
}

std::chrono::milliseconds KeyDecoder::awaitLimit() const
{
    return isUnderWay(held_) ? sequenceTimeout : escTimeout;
}

KeyString KeyDecoder::takeKey()
{
    while (!queue_.empty() && queue_.front().mouse)
        queue_.pop_front();
    return takeInput().key;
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
        else if (step.key.empty() && reportsSynchronizedOutput(rest.substr(0, step.length)))
            synchronizedOutput_ = true;
        else if (step.key.empty() && reportsMouse(rest.substr(0, step.length)))
            mouseReports_ = true;
        else if (step.key.empty())
            noteIdentity(rest.substr(0, step.length), answers_);
        overlong_ = false;
        afterCr_ = bytes[pos] == '\r';
        pos += step.length;
    }
    held_.erase(0, pos);
}
