#include "common/dos/dos_process.h"

#include "common/dos/real_mode.h"

using realMode::Registers;

namespace {

std::uint16_t environmentSegment()
{
    return realMode::peekWord(dosProcess::programSegment(), 0x2C);
}

// Calls `visit` with the offset of each NAME=value string; the offset of
// the NUL that ends the list comes back.
template <typename Visit>
std::uint16_t forEachVariable(std::uint16_t segment, Visit visit)
{
    std::uint16_t at = 0;
    while (realMode::peekByte(segment, at) != 0) {
        visit(at);
        while (realMode::peekByte(segment, at) != 0)
            ++at;
        ++at;
    }
    return at;
}

std::string farString(std::uint16_t segment, std::uint16_t at)
{
    std::string text;
    for (char c; (c = static_cast<char>(realMode::peekByte(segment, at))) != '\0'; ++at)
        text += c;
    return text;
}

}  // namespace

std::optional<std::string> dosProcess::environmentVariable(std::string_view name)
{
    const std::uint16_t segment = environmentSegment();
    if (segment == 0)
        return std::nullopt;
    std::optional<std::string> value;
    forEachVariable(segment, [&](std::uint16_t at) {
        if (value)
            return;
        const std::string entry = farString(segment, at);
        if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=')
            value = entry.substr(name.size() + 1);
    });
    return value;
}

std::string dosProcess::programPath()
{
    const std::uint16_t segment = environmentSegment();
    if (segment == 0)
        return {};
    const std::uint16_t end = forEachVariable(segment, [](std::uint16_t) {});
    // After the list's NUL: a word, 1 when the path follows.
    if (realMode::peekWord(segment, end + 1) != 1)
        return {};
    return farString(segment, end + 3);
}

bool dosProcess::writeHandle(int handle, std::string_view text)
{
    while (!text.empty()) {
        Registers registers;
        registers.ax = 0x4000;
        registers.bx = static_cast<std::uint16_t>(handle);
        registers.cx = static_cast<std::uint16_t>(text.size() < 0x8000 ? text.size() : 0x8000);
        registers.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uint32_t>(text.data()));
        realMode::dos(registers);
        if (registers.carry() || registers.ax == 0)
            return false;
        text.remove_prefix(registers.ax);
    }
    return true;
}

bool dosProcess::writeText(int handle, std::string_view text)
{
    for (;;) {
        const std::size_t end = text.find('\n');
        if (!writeHandle(handle, text.substr(0, end)))
            return false;
        if (end == std::string_view::npos)
            return true;
        if (!writeHandle(handle, "\r\n"))
            return false;
        text.remove_prefix(end + 1);
    }
}

namespace {

// What EXEC takes: the environment (0 for a copy of ours), the command
// tail and the two FCBs, each as a far pointer.
struct [[gnu::packed]] ExecBlock {
    std::uint16_t environment;
    std::uint16_t tailOffset;
    std::uint16_t tailSegment;
    std::uint16_t fcb1Offset;
    std::uint16_t fcb1Segment;
    std::uint16_t fcb2Offset;
    std::uint16_t fcb2Segment;
};

// An unopened FCB naming no file, for programs that look there.
const char blankFcb[16] = {0, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0, 0, 0, 0};

}  // namespace

// EXEC may change every register, SS and SP among them: they wait in the
// code segment, which CS still reaches when it returns. DS = ES = SS again
// afterwards. Returns DOS's error code, or 0.
extern "C" std::uint16_t realModeExecute(std::uint32_t path, std::uint32_t block);
asm(".section .text.realModeExecute,\"ax\",@progbits\n"
    ".globl realModeExecute\n"
    "realModeExecute:\n"
    "  pushl %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  movl 20(%esp), %edx\n"
    "  movl 24(%esp), %ebx\n"
    "  movw %ss, %cs:executeStackSegment\n"
    "  movl %esp, %cs:executeStackPointer\n"
    "  movw $0x4B00, %ax\n"
    "  int $0x21\n"
    "  cli\n"
    "  movw %cs:executeStackSegment, %ss\n"
    "  movl %cs:executeStackPointer, %esp\n"
    "  sti\n"
    "  movw %ss, %bx\n"
    "  movw %bx, %ds\n"
    "  movw %bx, %es\n"
    "  jc 1f\n"
    "  xorl %eax, %eax\n"
    "1:\n"
    "  movzwl %ax, %eax\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  retl\n"
    "executeStackSegment: .word 0\n"
    "executeStackPointer: .long 0\n"
    ".previous\n");

int dosProcess::execute(std::string_view path, std::string_view tail)
{
    const std::string file(path);
    char commandTail[maxCommandTail + 2];
    const std::size_t length = tail.size() < maxCommandTail ? tail.size() : maxCommandTail;
    commandTail[0] = static_cast<char>(length);
    tail.copy(commandTail + 1, length);
    commandTail[length + 1] = '\r';
    const std::uint16_t segment = realMode::dataSegment();
    const auto offset = [](const void* pointer) {
        return static_cast<std::uint16_t>(reinterpret_cast<std::uint32_t>(pointer));
    };
    ExecBlock block{0, offset(commandTail), segment, offset(blankFcb), segment, offset(blankFcb), segment};
    return realModeExecute(offset(file.c_str()), offset(&block));
}

int dosProcess::lastExitCode()
{
    Registers registers;
    registers.ax = 0x4D00;
    realMode::dos(registers);
    return registers.ax & 0xFF;
}
