// What a freestanding C++ program needs of a C library and a C++ runtime
// on DOS, and no more: the start (segments, stack, the arguments, static
// constructors, the end), the memory functions the compiler calls, a small
// heap, 64-bit division, and the hooks the standard library calls where it
// would throw. The stdio subset is in dos_stdio.cpp, the environment in
// dos_process.cpp. Nothing here is specific to the shell or the simulator;
// both link it.

#include "common/dos/dos_process.h"
#include "common/dos/real_mode.h"

#include <bits/functexcept.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// The program's memory, all in one 64 KB data segment: data, bss, then the
// heap growing up towards the stack, which grows down from stackTop. The
// linker script sets these.
extern "C" char __bss_start[];
extern "C" char __bss_end[];
extern "C" char stackTop[];
using Constructor = void (*)();
extern "C" Constructor __init_array_start[];
extern "C" Constructor __init_array_end[];

extern "C" int programArgumentCount;
extern "C" char** programArguments;
extern "C" void startProgram(std::uint32_t programSegment);
extern "C" [[noreturn]] void exitProgram(int status);

// DOS leaves the PSP in DS and ES and, for an .EXE, the data segment in SS
// as the header says (for a .COM all four are the same). The stack starts
// below the end of the segment: the compiler's 16-bit code addresses locals
// through all of ESP, so its upper half must be 0 and ESP plus an offset
// must not pass 64 KB. The bss is cleared before any C++ runs.
asm(".section .startup,\"ax\",@progbits\n"
    ".globl _start\n"
    "_start:\n"
    "  movw %ds, %dx\n"
    "  movw %ss, %ax\n"
    "  movw %ax, %ds\n"
    "  movw %ax, %es\n"
    "  cli\n"
    "  movl $stackTop, %esp\n"
    "  sti\n"
    "  cld\n"
    "  movl $__bss_start, %edi\n"
    "  movl $__bss_end, %ecx\n"
    "  subl %edi, %ecx\n"
    "  xorl %eax, %eax\n"
    "  rep stosb\n"
    "  movzwl %dx, %edx\n"
    "  pushl %edx\n"
    "  calll startProgram\n"
    "  addl $4, %esp\n"
    "  pushl programArguments\n"
    "  pushl programArgumentCount\n"
    "  calll main\n"
    "  pushl %eax\n"
    "  calll exitProgram\n"
    ".previous\n");

// A disk error (a drive not ready, a write-protected disk) fails the call
// that met it, which then reports it, rather than asking the user "Abort,
// Retry, Fail?" in the middle of the screen.
asm(".section .text.failCriticalErrors,\"ax\",@progbits\n"
    "failCriticalErrors:\n"
    "  movb $3, %al\n"
    "  iret\n"
    ".previous\n");

namespace {

using realMode::Registers;

// DOS puts the vector back from the PSP when the program ends.
void installCriticalErrorHandler()
{
    asm volatile(
        "pushw %%ds\n\t"
        "pushw %%cs\n\t"
        "popw %%ds\n\t"
        "movw $failCriticalErrors, %%dx\n\t"
        "movw $0x2524, %%ax\n\t"
        "int $0x21\n\t"
        "popw %%ds"
        :
        :
        : "eax", "edx", "memory");
}

std::uint16_t pspSegment;

// The stack is filled with this at the start, so that what it never
// reached can be told at the end.
constexpr std::uint8_t untouched = 0xA5;
// The heap stops this far below the stack.
constexpr std::uint16_t stackMargin = 1024;

[[gnu::used]] dosProcess::MemoryMarks memoryMarks = {{'L', 'C', 'D', 'M', 'A', 'R', 'K', 'S'}, 0, 0, 0, 0};

std::uint16_t offsetOf(const void* pointer)
{
    return static_cast<std::uint16_t>(reinterpret_cast<std::uint32_t>(pointer));
}

std::uint16_t stackPointer()
{
    std::uint32_t pointer;
    asm volatile("movl %%esp, %0" : "=r"(pointer));
    return static_cast<std::uint16_t>(pointer);
}

// The arguments as main gets them: the program's path, then the command
// tail's words, split at blanks.
char tailCopy[128];
char pathCopy[128];
char* argumentList[64];

void splitTail()
{
    const std::uint8_t length = realMode::peekByte(pspSegment, 0x80);
    std::uint16_t size = length < 127 ? length : 127;
    realMode::copyFromFar(tailCopy, pspSegment, 0x81, size);
    tailCopy[size] = '\0';
    const std::string path = dosProcess::programPath();
    std::size_t pathLength = path.size() < sizeof pathCopy - 1 ? path.size() : sizeof pathCopy - 1;
    std::memcpy(pathCopy, path.data(), pathLength);
    pathCopy[pathLength] = '\0';

    int count = 0;
    argumentList[count++] = pathCopy;
    char* at = tailCopy;
    for (;;) {
        while (*at == ' ' || *at == '\t')
            ++at;
        if (*at == '\0' || *at == '\r')
            break;
        if (count < 63)
            argumentList[count++] = at;
        while (*at != '\0' && *at != '\r' && *at != ' ' && *at != '\t')
            ++at;
        if (*at == '\0')
            break;
        *at++ = '\0';
    }
    argumentList[count] = nullptr;
    programArgumentCount = count;
    programArguments = argumentList;
}

// ---- the heap ----------------------------------------------------------
// First fit over blocks laid end to end from the end of the bss, each with
// a 4-byte header: its size (header included, a multiple of 4) and whether
// it is in use. Adjacent free blocks merge as a search passes them; the
// last block, freed, gives its room back.

struct BlockHeader {
    std::uint16_t size;
    std::uint16_t used;
};

char* heapStart;
char* heapTop;

BlockHeader* headerAt(char* at)
{
    return reinterpret_cast<BlockHeader*>(at);
}

void* allocate(std::size_t bytes)
{
    if (bytes > 0xF000)
        return nullptr;
    const std::uint16_t need = static_cast<std::uint16_t>((bytes + sizeof(BlockHeader) + 3) & ~3u);
    for (char* at = heapStart; at < heapTop; at += headerAt(at)->size) {
        BlockHeader* block = headerAt(at);
        if (block->used)
            continue;
        while (at + block->size < heapTop && !headerAt(at + block->size)->used)
            block->size = static_cast<std::uint16_t>(block->size + headerAt(at + block->size)->size);
        if (at + block->size == heapTop) {
            // A free block at the end: the end moves back to it.
            heapTop = at;
            break;
        }
        if (block->size < need)
            continue;
        if (block->size - need >= 8) {
            BlockHeader* rest = headerAt(at + need);
            rest->size = static_cast<std::uint16_t>(block->size - need);
            rest->used = 0;
            block->size = need;
        }
        block->used = 1;
        return at + sizeof(BlockHeader);
    }
    if (offsetOf(heapTop) + need + stackMargin > stackPointer())
        return nullptr;
    BlockHeader* block = headerAt(heapTop);
    block->size = need;
    block->used = 1;
    heapTop += need;
    if (offsetOf(heapTop) > memoryMarks.heapTop)
        memoryMarks.heapTop = offsetOf(heapTop);
    return reinterpret_cast<char*>(block) + sizeof(BlockHeader);
}

void release(void* pointer)
{
    if (pointer == nullptr)
        return;
    char* at = static_cast<char*>(pointer) - sizeof(BlockHeader);
    headerAt(at)->used = 0;
    if (at + headerAt(at)->size == heapTop)
        heapTop = at;
}

[[noreturn]] void fail(const char* message)
{
    dosProcess::writeText(2, "\nRun-time error: ");
    dosProcess::writeText(2, message);
    dosProcess::writeText(2, "\n");
    dosProcess::exitProcess(255);
}

}  // namespace

extern "C" {

int programArgumentCount;
char** programArguments;
void* __dso_handle;

void startProgram(std::uint32_t programSegment)
{
    pspSegment = static_cast<std::uint16_t>(programSegment);
    heapStart = heapTop = reinterpret_cast<char*>((reinterpret_cast<std::uint32_t>(__bss_end) + 3) & ~3u);
    memoryMarks.heapStart = memoryMarks.heapTop = offsetOf(heapStart);
    memoryMarks.stackTop = offsetOf(stackTop);
    const std::uint16_t fillEnd = static_cast<std::uint16_t>(stackPointer() - 64);
    std::memset(heapStart, untouched, fillEnd - offsetOf(heapStart));

    // A .COM is given all of memory, an .EXE what its header asks for: the
    // program keeps its PSP, its code and one data segment, so that the
    // programs it starts have the rest.
    Registers registers;
    registers.ax = 0x4A00;
    registers.es = pspSegment;
    registers.bx = static_cast<std::uint16_t>(realMode::dataSegment() + 0x1000 - pspSegment);
    realMode::dos(registers);

    installCriticalErrorHandler();
    for (Constructor* constructor = __init_array_start; constructor != __init_array_end; ++constructor)
        (*constructor)();
    splitTail();
}

void exitProgram(int status)
{
    dosProcess::exitProcess(status);
}

void* memcpy(void* to, const void* from, std::size_t count)
{
    std::uint32_t destination = reinterpret_cast<std::uint32_t>(to);
    std::uint32_t source = reinterpret_cast<std::uint32_t>(from);
    asm volatile("cld\n\trep movsb" : "+D"(destination), "+S"(source), "+c"(count) : : "memory");
    return to;
}

void* memmove(void* to, const void* from, std::size_t count)
{
    auto* destination = static_cast<unsigned char*>(to);
    const auto* source = static_cast<const unsigned char*>(from);
    if (destination <= source || destination >= source + count)
        return memcpy(to, from, count);
    while (count-- > 0)
        destination[count] = source[count];
    return to;
}

void* memset(void* to, int value, std::size_t count)
{
    std::uint32_t destination = reinterpret_cast<std::uint32_t>(to);
    asm volatile("cld\n\trep stosb" : "+D"(destination), "+c"(count) : "a"(value) : "memory");
    return to;
}

int memcmp(const void* a, const void* b, std::size_t count) noexcept
{
    if (count == 0)
        return 0;
    std::uint32_t left = reinterpret_cast<std::uint32_t>(a);
    std::uint32_t right = reinterpret_cast<std::uint32_t>(b);
    // The string instruction stops after the first pair that differs.
    asm volatile("cld\n\trepe cmpsb" : "+S"(left), "+D"(right), "+c"(count) : : "memory", "cc");
    const auto last = [](std::uint32_t at) { return *reinterpret_cast<const unsigned char*>(at - 1); };
    return last(left) == last(right) ? 0 : last(left) < last(right) ? -1 : 1;
}

// The C library's header gives memchr C++ overloads in C++; this is the C
// function they stand for.
void* searchMemory(const void* area, int value, std::size_t count) noexcept __asm__("memchr");
void* searchMemory(const void* area, int value, std::size_t count) noexcept
{
    const auto* bytes = static_cast<const unsigned char*>(area);
    for (std::size_t i = 0; i < count; ++i)
        if (bytes[i] == static_cast<unsigned char>(value))
            return const_cast<unsigned char*>(bytes + i);
    return nullptr;
}

std::size_t strlen(const char* text) noexcept
{
    std::size_t length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}

int __cxa_atexit(void (*)(void*), void*, void*) noexcept
{
    // The programs end through exitProcess, never by returning through
    // static destructors.
    return 0;
}

void __cxa_pure_virtual()
{
    fail("pure virtual function called");
}

void abort() noexcept
{
    fail("abnormal program termination");
}

void __assert_fail(const char* assertion, const char* file, unsigned int line, const char*) noexcept
{
    char text[160];
    std::snprintf(text, sizeof text, "assertion %s failed, %s line %u", assertion, file, line);
    fail(text);
}

// ---- 64-bit division, which 32-bit code calls out for ---------------------

unsigned long long __udivmoddi4(unsigned long long dividend, unsigned long long divisor, unsigned long long* remainder)
{
    if (divisor == 0)
        fail("division by zero");
    unsigned long long quotient = 0;
    unsigned long long rest = 0;
    for (int bit = 63; bit >= 0; --bit) {
        rest = (rest << 1) | ((dividend >> bit) & 1);
        if (rest >= divisor) {
            rest -= divisor;
            quotient |= 1ull << bit;
        }
    }
    if (remainder != nullptr)
        *remainder = rest;
    return quotient;
}

unsigned long long __udivdi3(unsigned long long dividend, unsigned long long divisor)
{
    return __udivmoddi4(dividend, divisor, nullptr);
}

unsigned long long __umoddi3(unsigned long long dividend, unsigned long long divisor)
{
    unsigned long long rest;
    __udivmoddi4(dividend, divisor, &rest);
    return rest;
}

long long __divdi3(long long dividend, long long divisor)
{
    const bool negative = (dividend < 0) != (divisor < 0);
    const unsigned long long quotient = __udivdi3(dividend < 0 ? -static_cast<unsigned long long>(dividend) : dividend,
                                                  divisor < 0 ? -static_cast<unsigned long long>(divisor) : divisor);
    return negative ? -static_cast<long long>(quotient) : static_cast<long long>(quotient);
}

long long __moddi3(long long dividend, long long divisor)
{
    return dividend - __divdi3(dividend, divisor) * divisor;
}

}  // extern "C"

// ---- the C++ runtime -------------------------------------------------------

void* operator new(std::size_t bytes)
{
    void* block = allocate(bytes);
    if (block == nullptr)
        std::__throw_bad_alloc();
    return block;
}

void* operator new[](std::size_t bytes)
{
    return operator new(bytes);
}

void operator delete(void* block) noexcept
{
    release(block);
}

void operator delete[](void* block) noexcept
{
    release(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    release(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    release(block);
}

namespace std {

// Where the standard library would throw, the program ends with a message.
void __throw_bad_alloc()
{
    fail("out of memory");
}

void __throw_bad_array_new_length()
{
    fail("bad array length");
}

void __throw_length_error(const char* what)
{
    fail(what);
}

void __throw_logic_error(const char* what)
{
    fail(what);
}

void __throw_out_of_range(const char* what)
{
    fail(what);
}

void __throw_out_of_range_fmt(const char* what, ...)
{
    fail(what);
}

void __throw_invalid_argument(const char* what)
{
    fail(what);
}

void __throw_bad_function_call()
{
    fail("bad function call");
}

}  // namespace std

// ---- the process ------------------------------------------------------------

std::uint16_t dosProcess::programSegment()
{
    return pspSegment;
}

void dosProcess::exitProcess(int status)
{
    // The lowest byte the stack wrote over.
    const std::uint16_t segment = realMode::dataSegment();
    std::uint16_t low = memoryMarks.heapTop;
    while (low < memoryMarks.stackTop && realMode::peekByte(segment, low) == untouched)
        ++low;
    memoryMarks.stackLow = low;
    Registers registers;
    registers.ax = static_cast<std::uint16_t>(0x4C00 | (status & 0xFF));
    realMode::dos(registers);
    for (;;) {
    }
}
