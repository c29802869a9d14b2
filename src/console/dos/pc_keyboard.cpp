#include "console/dos/pc_keyboard.h"

#include "common/dos/real_mode.h"

using realMode::Registers;

KeyString pcKeyboard::takeKey()
{
    Registers registers;
    registers.ax = 0x1100;
    realMode::keyboard(registers);
    if (registers.zero())
        return {};
    registers = {};
    registers.ax = 0x1000;
    realMode::keyboard(registers);
    return keyOf(registers.ax);
}

KeyString pcKeyboard::keyOf(unsigned word)
{
    const auto character = static_cast<char>(word & 0xFF);
    const auto scan = static_cast<char>(word >> 8 & 0xFF);
    // E0h with no scan code is the character α typed with Alt and the keypad.
    if (character == '\0' || (character == '\xE0' && scan != '\0'))
        return KeyString::extended(scan);
    return KeyString(character);
}
