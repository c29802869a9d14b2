#include "console/windows/console_key_translator.h"

#include "console/model/cp437.h"

#include <algorithm>

namespace {

struct NamedKey {
    std::uint16_t virtualKey;
    KeyString key;
};

// Keys known by their virtual key code, whatever character (if any) they
// type: Ctrl-Backspace types DEL and Ctrl-Enter a line feed, but they are
// the same keys to the shell.
constexpr NamedKey namedKeys[] = {
    {0x08, keys::backspace},  // VK_BACK
    {0x09, keys::tab},        // VK_TAB
    {0x0D, keys::enter},      // VK_RETURN
    {0x1B, keys::esc},        // VK_ESCAPE
    {0x21, keys::pageUp},     // VK_PRIOR
    {0x22, keys::pageDown},   // VK_NEXT
    {0x23, keys::end},        // VK_END
    {0x24, keys::home},       // VK_HOME
    {0x25, keys::left},       // VK_LEFT
    {0x26, keys::up},         // VK_UP
    {0x27, keys::right},      // VK_RIGHT
    {0x28, keys::down},       // VK_DOWN
    {0x2D, keys::insert},     // VK_INSERT
    {0x2E, keys::del},        // VK_DELETE
    {0x7A, keys::f11},        // VK_F11
    {0x7B, keys::f12},        // VK_F12
};

// F1 to F10 are VK_F1 onwards, with the PC's scan codes from 0x3B on.
constexpr std::uint16_t virtualF1 = 0x70;
constexpr std::uint16_t virtualF10 = 0x79;
constexpr char scanF1 = 0x3B;

// Alt typed a character on the numeric keypad; it arrives with Alt's release.
constexpr std::uint16_t virtualAlt = 0x12;  // VK_MENU

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

void ConsoleKeyTranslator::translate(const ConsoleKeyEvent& event, std::vector<KeyString>& keys)
{
    KeyString key;
    if (!event.keyDown) {
        if (event.virtualKey != virtualAlt || event.character == 0)
            return;
        key = characterKey(event.character);
    } else if (const auto* named = std::find_if(std::begin(namedKeys), std::end(namedKeys),
                                                [&](const NamedKey& k) { return k.virtualKey == event.virtualKey; });
               named != std::end(namedKeys)) {
        key = named->key;
    } else if (event.virtualKey >= virtualF1 && event.virtualKey <= virtualF10) {
        key = KeyString::extended(static_cast<char>(scanF1 + (event.virtualKey - virtualF1)));
    } else if (event.character != 0) {
        key = characterKey(event.character);
    }
    if (key.empty())
        return;
    for (int i = 0; i < std::max(event.repeatCount, 1); ++i)
        keys.push_back(key);
}

KeyString ConsoleKeyTranslator::characterKey(char16_t unit)
{
    if (isHighSurrogate(unit)) {
        highSurrogate_ = unit;
        return {};
    }
    char32_t ch = unit;
    if (isLowSurrogate(unit)) {
        if (highSurrogate_ == 0)
            return keys::unrepresentable;
        ch = 0x10000 + ((static_cast<char32_t>(highSurrogate_) - 0xD800) << 10) + (unit - 0xDC00);
    }
    highSurrogate_ = 0;
    // Control characters are keys of their own (Ctrl-C is 3); the code page's
    // glyphs for 1-31 are for showing, not typing.
    if (ch < 0x20)
        return KeyString(static_cast<char>(ch));
    const std::optional<unsigned char> glyph = cp437::fromUnicode(ch);
    if (!glyph)
        return keys::unrepresentable;
    return KeyString(static_cast<char>(*glyph));
}
