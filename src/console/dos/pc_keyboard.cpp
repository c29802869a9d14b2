#include "console/dos/pc_keyboard.h"

#include "console/dos/real_mode.h"

using realMode::Registers;

bool pcKeyboard::isKeyWaiting()
{
    Registers registers;
    registers.ax = 0x1100;
    realMode::keyboard(registers);
    return !registers.zero();
}

std::string pcKeyboard::takeKey()
{
    if (!isKeyWaiting())
        return {};
    Registers registers;
    registers.ax = 0x1000;
    realMode::keyboard(registers);
    return keyOf(registers.ax);
}

std::string pcKeyboard::keyOf(unsigned word)
{
    const char character = static_cast<char>(word & 0xFF);
    const char scan = static_cast<char>(word >> 8 & 0xFF);
    // E0h with no scan code is the character à typed with Alt and the keypad.
    if (character == '\0' || (character == '\xE0' && scan != '\0'))
        return std::string{'\0', scan};
    return std::string(1, character);
}
