#pragma once

// The PC in real mode as the DOS programs reach it: software interrupts
// with their registers, memory outside the program's own segment (video
// memory, the BIOS data area, the environment) by segment and offset, and
// the I/O ports. The code is GCC's 16-bit x86 (-m16): a pointer is an offset
// in the one data segment, and DS = ES = SS everywhere outside these
// functions, which put back any segment register they change.

#include <cstdint>

namespace realMode {

// DS, which is also ES and SS.
inline std::uint16_t dataSegment()
{
    std::uint16_t segment;
    asm("movw %%ds, %0" : "=r"(segment));
    return segment;
}

// What an interrupt takes and gives back. ES starts as the data segment,
// so that ES:BX or ES:DI can name a buffer of the program's own.
struct Registers {
    std::uint16_t ax = 0;
    std::uint16_t bx = 0;
    std::uint16_t cx = 0;
    std::uint16_t dx = 0;
    std::uint16_t si = 0;
    std::uint16_t di = 0;
    std::uint16_t bp = 0;
    std::uint16_t es = dataSegment();
    std::uint16_t flags = 0;

    bool carry() const { return (flags & 0x0001) != 0; }
    bool zero() const { return (flags & 0x0040) != 0; }
};

// Offsets the interrupt stubs rely on.
static_assert(sizeof(Registers) == 18);

// The interrupts the programs use; each saves and restores BP, which some
// BIOS calls change, and ES.
extern "C" void realModeInterrupt10(Registers& registers);  // BIOS video
extern "C" void realModeInterrupt16(Registers& registers);  // BIOS keyboard
extern "C" void realModeInterrupt21(Registers& registers);  // DOS
extern "C" void realModeInterrupt33(Registers& registers);  // mouse driver

inline void video(Registers& registers)
{
    realModeInterrupt10(registers);
}
inline void keyboard(Registers& registers)
{
    realModeInterrupt16(registers);
}
inline void dos(Registers& registers)
{
    realModeInterrupt21(registers);
}
inline void mouse(Registers& registers)
{
    realModeInterrupt33(registers);
}

// Far memory through FS, which the compiler never uses.
inline std::uint8_t peekByte(std::uint16_t segment, std::uint16_t offset)
{
    std::uint8_t value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%k2), %0"
                 : "=q"(value)
                 : "r"(segment), "r"(static_cast<std::uint32_t>(offset))
                 : "memory");
    return value;
}

inline std::uint16_t peekWord(std::uint16_t segment, std::uint16_t offset)
{
    std::uint16_t value;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%k2), %0"
                 : "=r"(value)
                 : "r"(segment), "r"(static_cast<std::uint32_t>(offset))
                 : "memory");
    return value;
}

inline void pokeByte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value)
{
    asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%k1)"
                 :
                 : "r"(segment), "r"(static_cast<std::uint32_t>(offset)), "q"(value)
                 : "memory");
}

inline void pokeWord(std::uint16_t segment, std::uint16_t offset, std::uint16_t value)
{
    asm volatile("movw %w0, %%fs\n\tmovw %2, %%fs:(%k1)"
                 :
                 : "r"(segment), "r"(static_cast<std::uint32_t>(offset)), "r"(value)
                 : "memory");
}

// `count` bytes between the data segment and segment:offset.
void copyToFar(std::uint16_t segment, std::uint16_t offset, const void* from, std::uint16_t count);
void copyFromFar(void* to, std::uint16_t segment, std::uint16_t offset, std::uint16_t count);

inline std::uint8_t inByte(std::uint16_t port)
{
    std::uint8_t value;
    asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

inline void outByte(std::uint16_t port, std::uint8_t value)
{
    asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port));
}

// Where the BIOS keeps its state.
inline constexpr std::uint16_t biosDataSegment = 0x0040;

}  // namespace realMode
