#include "console/terminal/key_decoder.h"

#include "console/cp437.h"

#include <algorithm>
#include <array>

using namespace std::literals;

namespace {

// The PC's keys as constants a constant table can hold (key_string.h has the
// same values as strings).
constexpr std::string_view up = "\0H"sv;
constexpr std::string_view down = "\0P"sv;
constexpr std::string_view left = "\0K"sv;
constexpr std::string_view right = "\0M"sv;
constexpr std::string_view home = "\0G"sv;
constexpr std::string_view end = "\0O"sv;
constexpr std::string_view pageUp = "\0I"sv;
constexpr std::string_view pageDown = "\0Q"sv;
constexpr std::string_view insert = "\0R"sv;
constexpr std::string_view del = "\0S"sv;
constexpr std::string_view f1 = "\0;"sv;
constexpr std::string_view f2 = "\0<"sv;
constexpr std::string_view f3 = "\0="sv;
constexpr std::string_view f4 = "\0>"sv;
constexpr std::string_view f5 = "\0?"sv;
constexpr std::string_view f6 = "\0@"sv;
constexpr std::string_view f7 = "\0A"sv;
constexpr std::string_view f8 = "\0B"sv;
constexpr std::string_view f9 = "\0C"sv;
constexpr std::string_view f10 = "\0D"sv;
constexpr std::string_view f11 = "\0\x85"sv;
constexpr std::string_view f12 = "\0\x86"sv;
constexpr std::string_view shiftTab = "\0\x0F"sv;
constexpr std::string_view enter = "\r"sv;

constexpr char escByte = '\x1B';

struct Sequence {
    std::string_view bytes;
    std::string_view key;
};

// Every form of a key the supported terminals send without modifiers. A
// modified form (ESC [ 1 ; 5 A, ESC [ 3 ; 2 ~, rxvt's ESC [ 3 ^) is looked up
// here as its plain form, so Ctrl-Up is Up.
constexpr Sequence sequences[] = {
    {"\x1B[A", up},  // normal cursor keys
    {"\x1B[B", down},
    {"\x1B[C", right},
    {"\x1B[D", left},
    {"\x1B[H", home},
    {"\x1B[F", end},
    {"\x1BOA", up},  // application cursor keys
    {"\x1BOB", down},
    {"\x1BOC", right},
    {"\x1BOD", left},
    {"\x1BOH", home},
    {"\x1BOF", end},
    {"\x1B[1~", home},  // Linux console, tmux, screen
    {"\x1B[4~", end},
    {"\x1B[7~", home},  // rxvt
    {"\x1B[8~", end},
    {"\x1B[2~", insert},
    {"\x1B[3~", del},
    {"\x1B[5~", pageUp},
    {"\x1B[6~", pageDown},
    {"\x1B[a", up},  // rxvt Shift-arrows
    {"\x1B[b", down},
    {"\x1B[c", right},
    {"\x1B[d", left},
    {"\x1BOa", up},  // rxvt Ctrl-arrows
    {"\x1BOb", down},
    {"\x1BOc", right},
    {"\x1BOd", left},
    {"\x1BOP", f1},
    {"\x1BOQ", f2},
    {"\x1BOR", f3},
    {"\x1BOS", f4},
    {"\x1B[11~", f1},  // rxvt, old xterm
    {"\x1B[12~", f2},
    {"\x1B[13~", f3},
    {"\x1B[14~", f4},
    {"\x1B[[A", f1},  // Linux console
    {"\x1B[[B", f2},
    {"\x1B[[C", f3},
    {"\x1B[[D", f4},
    {"\x1B[[E", f5},
    {"\x1B[15~", f5},
    {"\x1B[17~", f6},
    {"\x1B[18~", f7},
    {"\x1B[19~", f8},
    {"\x1B[20~", f9},
    {"\x1B[21~", f10},
    {"\x1B[23~", f11},
    {"\x1B[24~", f12},
    {"\x1B[Z", shiftTab},
    {"\x1BOM", enter},  // keypad in application mode
    {"\x1BOj", "*"},
    {"\x1BOk", "+"},
    {"\x1BOl", ","},
    {"\x1BOm", "-"},
    {"\x1BOn", "."},
    {"\x1BOo", "/"},
    {"\x1BOp", "0"},
    {"\x1BOq", "1"},
    {"\x1BOr", "2"},
    {"\x1BOs", "3"},
    {"\x1BOt", "4"},
    {"\x1BOu", "5"},
    {"\x1BOv", "6"},
    {"\x1BOw", "7"},
    {"\x1BOx", "8"},
    {"\x1BOy", "9"},
    {"\x1BOX", "="},
};

// What each C0 control byte is on the PC keyboard; empty for the ones no key
// of interest sends. ESC starts a sequence and never gets here.
constexpr std::array<std::string_view, 32> controlKeys = {
    ""sv,     "\x01"sv, "\x02"sv, "\x03"sv, "\x04"sv, "\x05"sv, "\x06"sv, "\x07"sv,
    "\b"sv,   "\t"sv,   "\r"sv,   "\x0B"sv, "\x0C"sv, "\r"sv,   "\x0E"sv, "\x0F"sv,
    "\x10"sv, "\x11"sv, "\x12"sv, "\x13"sv, "\x14"sv, "\x15"sv, "\x16"sv, "\x17"sv,
    "\x18"sv, "\x19"sv, "\x1A"sv, ""sv,     ""sv,     ""sv,     ""sv,     ""sv,
};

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
};

Step needMore() { return {Status::needMore, 0, {}}; }
Step noKey(std::size_t length) { return {Status::complete, length, {}}; }
Step keyOf(std::size_t length, std::string_view key) { return {Status::complete, length, KeyString(key)}; }

unsigned char byteAt(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }
bool isParameter(unsigned char b) { return b >= 0x30 && b <= 0x3F; }
bool isIntermediate(unsigned char b) { return b >= 0x20 && b <= 0x2F; }
bool isFinal(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

std::string_view knownKey(std::string_view bytes)
{
    for (const Sequence& sequence : sequences)
        if (sequence.bytes == bytes)
            return sequence.key;
    return {};
}

KeyString altKey(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        c = static_cast<unsigned char>(c - 'A' + 'a');
    for (const AltRow& row : altRows) {
        const std::size_t at = row.chars.find(static_cast<char>(c));
        if (at != std::string_view::npos)
            return KeyString{'\0', static_cast<char>(row.firstScan + at)};
    }
    return {};
}

// The key a finished CSI sequence stands for; `params` and `intermediates`
// are the bytes between ESC [ and `final`.
std::string_view csiKey(std::string_view params, std::string_view intermediates, char final)
{
    // Replies and mouse reports carry a private marker (ESC [ ? ... c).
    if (!intermediates.empty() || (!params.empty() && byteAt(params, 0) >= 0x3C))
        return {};
    const std::size_t semicolon = params.find(';');
    const std::string_view first = params.substr(0, semicolon);
    // rxvt marks Shift, Ctrl and both by ending the editing keys with $, ^, @.
    if (final == '~' || final == '^' || final == '@' || final == '$') {
        std::string form = "\x1B[";
        form += first;
        form += '~';
        return knownKey(form);
    }
    if (!(first.empty() || first == "1"))
        return {};
    const char plain[] = {escByte, '[', final};
    std::string_view key = knownKey({plain, 3});
    // Modified F1-F4 come as ESC [ 1 ; m P. A cursor position report on row
    // 1 (ESC [ 1 ; col R) looks like a modified F3, and is taken for a report.
    if (key.empty() && semicolon != std::string_view::npos && final != 'R') {
        const char ss3[] = {escByte, 'O', final};
        key = knownKey({ss3, 3});
    }
    return key;
}

// ESC [ is at the start of `s`.
Step scanCsi(std::string_view s)
{
    if (s.size() < 3)
        return needMore();
    // The Linux console sends F1-F5 as ESC [ [ A ... E.
    if (s[2] == '[') {
        if (s.size() < 4)
            return needMore();
        if (!isFinal(byteAt(s, 3)))
            return noKey(3);
        return keyOf(4, knownKey(s.substr(0, 4)));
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
        return keyOf(length, length > KeyDecoder::maxSequence ? std::string_view{}
                                                              : csiKey(params, {}, '$'));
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
        return noKey(6);
    }
    const std::size_t length = i + 1;
    if (length > KeyDecoder::maxSequence)
        return noKey(length);
    return keyOf(length, csiKey(params, s.substr(paramEnd, i - paramEnd), final));
}

// ESC O is at the start of `s`. Old xterms put the modifier in between
// (ESC O 5 A), so parameters are skipped.
Step scanSs3(std::string_view s)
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
    return keyOf(length, knownKey({plain, 3}));
}

// A control string (ESC ], ESC P, ESC _) is at the start of `s`: a terminal
// reply that ends with BEL or ESC \.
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

Step scanEscape(std::string_view s)
{
    if (s.size() < 2)
        return needMore();
    const unsigned char next = byteAt(s, 1);
    switch (next) {
    case '[':
        return scanCsi(s);
    case 'O':
        return scanSs3(s);
    case ']':
    case 'P':
    case '_':
        return scanControlString(s);
    default:
        break;
    }
    // ESC and a printable character is Alt with that key.
    if (next >= 0x20 && next <= 0x7E)
        return {Status::complete, 2, altKey(next)};
    return keyOf(1, "\x1B");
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
    // Glyphs below 0x80 would read as control keys (a pasted ◘ as
    // Backspace), so only the upper half of the code page is typed this way.
    const std::optional<unsigned char> glyph = cp437::fromUnicode(ch);
    if (!glyph || *glyph < 0x80)
        return keyOf(form->continuations + 1, keys::unrepresentable);
    return keyOf(form->continuations + 1, std::string(1, static_cast<char>(*glyph)));
}

Step scan(std::string_view s)
{
    const unsigned char b = byteAt(s, 0);
    if (b == escByte)
        return scanEscape(s);
    if (b < 0x20)
        return keyOf(1, controlKeys[b]);
    if (b == 0x7F)
        return keyOf(1, "\b");
    if (b < 0x80)
        return keyOf(1, s.substr(0, 1));
    return scanUtf8(s);
}

// ESC [ ? 2026 ; Ps $ y: Ps 1 or 2 (set or reset) is a terminal that has the
// mode, 0 or 4 one that has not.
bool reportsSynchronizedOutput(std::string_view sequence)
{
    return sequence == "\x1B[?2026;1$y" || sequence == "\x1B[?2026;2$y";
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes)
{
    held_.append(bytes);
    decode(false);
}

void KeyDecoder::elapse(std::chrono::milliseconds quiet)
{
    if (quiet < escTimeout)
        return;
    afterCr_ = false;
    if (!held_.empty())
        decode(true);
}

KeyString KeyDecoder::takeKey()
{
    if (queue_.empty())
        return {};
    KeyString key = std::move(queue_.front());
    queue_.pop_front();
    return key;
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
        else if (step.key.empty() && reportsSynchronizedOutput(rest.substr(0, step.length)))
            synchronizedOutput_ = true;
        overlong_ = false;
        afterCr_ = bytes[pos] == '\r';
        pos += step.length;
    }
    held_.erase(0, pos);
}
