/*
 * Carries the programs across the edge of their one data segment: into the BIOS, DOS and the mouse
 * driver through interrupt stubs, and into far memory through two block copies. A call such as
 * realMode::dos hands a Registers to its stub, which loads the CPU registers from it, raises the
 * interrupt and stores the results, flags included, in the same object. The copies point one
 * segment register at the far side while the other stays on the data segment. Both put back the
 * segment registers they change, because the compiled code around them counts on DS = ES = SS.
 */
#include "common/dos/real_mode.h"

// One stub per interrupt: the registers come from and go back to the
// Registers the caller passes (cdecl, its address at 4(%esp) on entry).
// The interrupt may change any register but the segment ones it is not
// told of, so the pointer waits on the stack meanwhile.
#define REAL_MODE_INTERRUPT(number)                                                                                    \
    asm(".section .text.realModeInterrupt" #number                                                                     \
        ",\"ax\",@progbits\n"                                                                                          \
        ".globl realModeInterrupt" #number                                                                             \
        "\n"                                                                                                           \
        "realModeInterrupt" #number                                                                                    \
        ":\n"                                                                                                          \
        "  pushl %ebp\n"                                                                                               \
        "  pushl %ebx\n"                                                                                               \
        "  pushl %esi\n"                                                                                               \
        "  pushl %edi\n"                                                                                               \
        "  movl 20(%esp), %edi\n"                                                                                      \
        "  pushl %edi\n"                                                                                               \
        "  pushw %es\n"                                                                                                \
        "  movw 14(%edi), %es\n"                                                                                       \
        "  movw 0(%edi), %ax\n"                                                                                        \
        "  movw 2(%edi), %bx\n"                                                                                        \
        "  movw 4(%edi), %cx\n"                                                                                        \
        "  movw 6(%edi), %dx\n"                                                                                        \
        "  movw 8(%edi), %si\n"                                                                                        \
        "  movw 12(%edi), %bp\n"                                                                                       \
        "  movw 10(%edi), %di\n"                                                                                       \
        "  int $0x" #number                                                                                            \
        "\n"                                                                                                           \
        "  pushfw\n"                                                                                                   \
        "  pushw %di\n"                                                                                                \
        "  movl 6(%esp), %edi\n"                                                                                       \
        "  movw %ax, 0(%edi)\n"                                                                                        \
        "  movw %bx, 2(%edi)\n"                                                                                        \
        "  movw %cx, 4(%edi)\n"                                                                                        \
        "  movw %dx, 6(%edi)\n"                                                                                        \
        "  movw %si, 8(%edi)\n"                                                                                        \
        "  movw %bp, 12(%edi)\n"                                                                                       \
        "  movw %es, 14(%edi)\n"                                                                                       \
        "  popw 10(%edi)\n"                                                                                            \
        "  popw 16(%edi)\n"                                                                                            \
        "  popw %es\n"                                                                                                 \
        "  popl %edi\n"                                                                                                \
        "  popl %edi\n"                                                                                                \
        "  popl %esi\n"                                                                                                \
        "  popl %ebx\n"                                                                                                \
        "  popl %ebp\n"                                                                                                \
        "  retl\n"                                                                                                     \
        ".previous\n")

// The argument is pasted after $0x, so it is written as bare hex digits: 10 means interrupt 10h.
// Four pushes and the 32-bit return address put the caller's pointer at 20(%esp). DI is loaded
// last because EDI is the base of the other loads. Afterwards the flags are pushed first, then DI,
// which frees EDI to take the pointer again: DI, flags and ES fill 6 bytes, hence 6(%esp). The
// first popl %edi only drops that pointer; the second restores the caller's EDI. A push added or
// removed here shifts both offsets.
REAL_MODE_INTERRUPT(10);
REAL_MODE_INTERRUPT(16);
// In startProgram's call with AX = 4A00h, for example, BX and ES are loaded from offsets 2 and 14,
// and the flags come back at offset 16, where carry() tests bit 0. Reordering the fields of
// Registers would break this although its size stayed 18.
REAL_MODE_INTERRUPT(21);
REAL_MODE_INTERRUPT(33);

namespace realMode {

// A count of 0 copies nothing. One segment value reaches 64 KB, so the range has to end within it:
// offset 0xFFF0 leaves room for 16 bytes.
void copyToFar(std::uint16_t segment, std::uint16_t offset, const void* from, std::uint16_t count)
{
    // Widened copies, since the string instruction is given full 32-bit registers: the upper
    // halves must be 0. It also changes all three, which the "+" operands below tell the compiler.
    std::uint32_t to = offset;
    std::uint32_t source = reinterpret_cast<std::uint32_t>(from);
    std::uint32_t left = count;
    // movsb writes to ES:EDI and reads from DS:ESI, so only ES has to move. The segment is asked
    // for in a register because the push shifts ESP, which would upset an operand addressed from
    // the stack. The "memory" clobber makes the compiler store pending writes to the source buffer
    // before the copy.
    asm volatile(
        "pushw %%es\n\t"
        "movw %w3, %%es\n\t"
        "cld\n\t"
        "rep movsb\n\t"
        "popw %%es"
        : "+D"(to), "+S"(source), "+c"(left)
        : "r"(segment)
        : "memory");
}

// The mirror of copyToFar, under the same limits. splitTail uses it to fetch the command tail: 5
// bytes from offset 0x81 are those at 0x81 to 0x85, and they land in tailCopy[0] to tailCopy[4].
// No NUL is added; the caller does that.
void copyFromFar(void* to, std::uint16_t segment, std::uint16_t offset, std::uint16_t count)
{
    std::uint32_t destination = reinterpret_cast<std::uint32_t>(to);
    std::uint32_t source = offset;
    std::uint32_t left = count;
    // Here the source is far, so DS moves and ES stays on the data segment. Until the pop, an
    // ordinary access through DS would reach the far segment, so all operands must already be in
    // registers. The pop itself goes through SS and still finds the saved value.
    asm volatile(
        "pushw %%ds\n\t"
        "movw %w3, %%ds\n\t"
        "cld\n\t"
        "rep movsb\n\t"
        "popw %%ds"
        : "+D"(destination), "+S"(source), "+c"(left)
        : "r"(segment)
        : "memory");
}

}  // namespace realMode
